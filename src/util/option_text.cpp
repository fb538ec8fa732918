/*
 * Turns option texts into values and back. The readers parse into a local or a keyword table and
 * assign only on success, so a refused text leaves the caller's value alone; the real and length
 * readers build on the unbounded one by adding their own conditions.
 */
#include "util/option_text.h"

#include <algorithm>
#include <cmath>

#include "util/format.h"

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

constexpr vx_keyword<bool> kBooleans[] = {{"yes", true}, {"1", true},  {"true", true},
                                          {"no", false}, {"0", false}, {"false", false}};

// A number read by `parse` that is the whole text, but for blanks around it.
template <class Number>
std::optional<Number> whole_number(std::string_view text, std::optional<Number> (*parse)(std::string_view&)) {
  // `parse` takes the view by reference and moves it past the number, so what remains in `text`
  // must be blank.
  const std::optional<Number> number = parse(text);
  if (!number || text.find_first_not_of(kBlanks) != std::string_view::npos) return std::nullopt;
  return number;
}

}  // namespace

vx_status vx_read_option(std::string_view text, bool& value) { return vx_read_keyword(text, kBooleans, value); }

vx_status vx_read_option(std::string_view text, int& value) {
  const std::optional<int> number = whole_number(text, vx_parse_int);
  if (!number) return VX_ERROR;
  value = *number;
  return VX_OK;
}

vx_status vx_read_unbounded_option(std::string_view text, double& value) {
  const std::optional<double> number = whole_number(text, vx_parse_real);
  if (!number || std::isnan(*number)) return VX_ERROR;
  value = *number;
  return VX_OK;
}

vx_status vx_read_option(std::string_view text, double& value) {
  double number = 0;
  if (vx_read_unbounded_option(text, number) != VX_OK || !std::isfinite(number)) return VX_ERROR;
  value = number;
  return VX_OK;
}

bool vx_is_relative_length(std::string_view text) {
  // For a text of blanks only, npos + 1 wraps to 0, and the empty view does not end in r.
  return text.substr(0, text.find_last_not_of(kBlanks) + 1).ends_with('r');
}

vx_status vx_read_length_option(std::string_view text, double& absolute, double& relative) {
  const bool is_relative = vx_is_relative_length(text);
  // Cuts at the r itself, dropping it and the blanks after it: "0.05r " becomes "0.05".
  if (is_relative) text = text.substr(0, text.find_last_not_of(kBlanks));
  // The other member is reset only after this succeeds, so a refusal changes neither.
  VX_TRY(vx_read_option(text, is_relative ? relative : absolute));
  (is_relative ? absolute : relative) = vx_length_not_given;
  return VX_OK;
}

std::string_view vx_first_word(std::string_view text) {
  // The minimum covers a text without a word, where the search gives npos.
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  return text.substr(0, text.find_first_of(kBlanks));
}

bool vx_lists_word(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const std::string_view first = list.substr(0, list.find(' '));
    if (first == word) return true;
    // Skips the word and its space; the last word has no space after it, hence the minimum.
    list.remove_prefix(std::min(first.size() + 1, list.size()));
  }
  return false;
}

vx_string vx_option_text(int value) { return vx_format("%ld", value); }

vx_string vx_option_text(double value) {
  const vx_string fixed = vx_format("%lf", value);
  // Fixed notation of 1e300 needs over 300 characters, so it falls back to an exponent. The strict
  // comparison leaves room for the terminator.
  return fixed.size() < vx_option_buffer_size ? fixed : vx_format("%e", value);
}

vx_string vx_length_option_text(double absolute, double relative) {
  // A positive absolute length wins. The pair (-1, 0.05) is written as a factor, 5.000000e-02r.
  const bool in_model_units = absolute > 0 || relative == vx_length_not_given;
  return in_model_units ? vx_option_text(absolute) : vx_format("%er", relative);
}

void vx_copy_option_text(std::string_view text, char* buffer) {
  // At most 255 characters are copied, and the count returned is the index of the terminator.
  buffer[text.copy(buffer, vx_option_buffer_size - 1)] = '\0';
}
