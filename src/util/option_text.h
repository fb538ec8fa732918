// The syntax of option values, which the mesher and the preprocessing engine share.
#pragma once

#include <string_view>

#include "util/memory.h"
#include "util/status.h"

// The size of the buffer that a host passes to read an option.
inline constexpr size_t vx_option_buffer_size = 256;

// Every reader gives VX_ERROR, and leaves the value as it was, for a text that it does not understand.

// "yes", "1", "true" or "no", "0", "false".
vx_status vx_read_option(std::string_view text, bool& value);

// The number must be the whole text, but for blanks around it, with a decimal point whatever the locale: "0,5",
// "2.9" for an integer and "3abc" are refused rather than read as far as they go. So are infinities, NaN and numbers
// that the type cannot hold: no option has a meaning for them.
vx_status vx_read_option(std::string_view text, int& value);
vx_status vx_read_option(std::string_view text, double& value);

// The same, but for infinities, which settings that the library passes itself as text can hold.
vx_status vx_read_unbounded_option(std::string_view text, double& value);

// A length in model units or, when the text ends in "r", as a factor of the model's size. The member of the pair that
// was not given becomes vx_length_not_given.
inline constexpr double vx_length_not_given = -1.0;
vx_status vx_read_length_option(std::string_view text, double& absolute, double& relative);
bool vx_is_relative_length(std::string_view text);

// The first run of non-blank characters; empty when there is none.
std::string_view vx_first_word(std::string_view text);

// Whether `word` is one of the words, separated by single spaces, of `list`.
bool vx_lists_word(std::string_view list, std::string_view word);

// What a value of each syntax is, as a refusal says it: "it takes " and these words.
inline constexpr std::string_view vx_boolean_syntax = "yes, no, true, false, 1 or 0";
inline constexpr std::string_view vx_length_syntax =
    "in model units or, ending in r, as a factor of the model's diagonal (2.5 or 0.05r)";

// Values as texts, each of which fits an option buffer.
vx_string vx_option_text(int value);
vx_string vx_option_text(double value);
vx_string vx_length_option_text(double absolute, double relative);

// Writes a text, cut to fit, and its terminator into a host's option buffer.
void vx_copy_option_text(std::string_view text, char* buffer);

// One value of an option that is a choice among words.
template <class Value>
struct vx_keyword {
  std::string_view word;
  Value value;
};

template <class Value, size_t N>
vx_status vx_read_keyword(std::string_view text, const vx_keyword<Value> (&keywords)[N], Value& value) {
  for (const vx_keyword<Value>& keyword : keywords) {
    if (keyword.word != text) continue;
    value = keyword.value;
    return VX_OK;
  }
  return VX_ERROR;
}

// Empty for a value that has no word.
template <class Value, size_t N>
vx_string vx_keyword_text(const vx_keyword<Value> (&keywords)[N], const Value& value) {
  for (const vx_keyword<Value>& keyword : keywords) {
    if (keyword.value == value) return vx_string(keyword.word);
  }
  return {};
}
