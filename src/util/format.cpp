#include "util/format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "util/vec.h"

namespace {

using argument_type = vx_format_argument::type;

constexpr int kDefaultPrecision = 6;
constexpr int kMaxPrecision = 100;
// Room for the 309 digits of the largest double and the longest fraction.
constexpr size_t kMaxNumberLength = 512;

struct directive {
  std::string_view flags;
  int width = 0;
  int precision = -1;
  char conversion = 's';

  bool has(char flag) const { return flags.find(flag) != std::string_view::npos; }
};

std::string_view take_any_of(std::string_view& text, std::string_view characters) {
  const std::string_view taken = text.substr(0, text.find_first_not_of(characters));
  text.remove_prefix(taken.size());
  return taken;
}

// Reads what follows a percent sign.
directive take_directive(std::string_view& text) {
  directive d;
  d.flags = take_any_of(text, "-+0 #");
  d.width = vx_parse_int(text).value_or(0);
  if (!take_any_of(text, ".").empty()) d.precision = vx_parse_int(text).value_or(0);
  take_any_of(text, "lhz");
  if (!text.empty()) {
    d.conversion = text.front();
    text.remove_prefix(1);
  }
  return d;
}

char* write_number(char* first, char* last, const directive& d, const vx_format_argument& value) {
  const bool is_real = value.kind == argument_type::real;
  const int64_t integer = is_real ? vx_to_int(value.real) : value.integer;
  const auto write_real = [&](std::chars_format style) {
    const int precision = d.precision < 0 ? kDefaultPrecision : std::min(d.precision, kMaxPrecision);
    return std::to_chars(first, last, is_real ? value.real : static_cast<double>(integer), style, precision).ptr;
  };
  switch (d.conversion) {
    case 'f':
      return write_real(std::chars_format::fixed);
    case 'e':
    case 'E':
      return write_real(std::chars_format::scientific);
    case 'g':
    case 'G':
      return write_real(std::chars_format::general);
    case 'x':
    case 'X':
      return std::to_chars(first, last, static_cast<uint32_t>(integer), 16).ptr;
    case 'c':
      *first = static_cast<char>(integer);
      return first + 1;
    default:
      return std::to_chars(first, last, integer).ptr;
  }
}

void append_padded(vx_string& out, const directive& d, std::string_view sign, std::string_view body) {
  const size_t padding = std::max(d.width - vx_count(sign) - vx_count(body), 0);
  if (d.has('-')) {
    out.append(sign).append(body).append(padding, ' ');
  } else if (d.has('0')) {
    out.append(sign).append(padding, '0').append(body);
  } else {
    out.append(padding, ' ').append(sign).append(body);
  }
}

void append_number(vx_string& out, const directive& d, const vx_format_argument& value) {
  char buffer[kMaxNumberLength];
  char* end = write_number(buffer, buffer + kMaxNumberLength, d, value);
  if (d.conversion >= 'A' && d.conversion <= 'Z') {
    std::transform(buffer, end, buffer, [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  std::string_view digits(buffer, end);
  std::string_view sign = take_any_of(digits, "-");
  if (sign.empty()) sign = d.has('+') ? "+" : d.has(' ') ? " " : "";
  append_padded(out, d, sign, digits);
}

template <class Number>
std::optional<Number> parse_number(std::string_view& text) {
  std::string_view rest = text;
  take_any_of(rest, " \t\n\v\f\r");
  if (rest.starts_with('+') && !rest.starts_with("+-")) rest.remove_prefix(1);
  Number value{};
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(end - text.data());
  return value;
}

}  // namespace

vx_string vx_format_list(const char* format, std::initializer_list<vx_format_argument> arguments) {
  vx_string out;
  std::string_view rest = format;
  const vx_format_argument* next = arguments.begin();
  for (size_t percent; (percent = rest.find('%')) != std::string_view::npos;) {
    out.append(rest.substr(0, percent));
    rest.remove_prefix(percent + 1);
    const directive d = take_directive(rest);
    if (d.conversion == '%' || next == arguments.end()) {
      out.push_back('%');
    } else if (next->kind == argument_type::text) {
      append_padded(out, d, "", (next++)->text.substr(0, static_cast<size_t>(d.precision)));
    } else {
      append_number(out, d, *next++);
    }
  }
  out.append(rest);
  return out;
}

std::optional<double> vx_parse_real(std::string_view& text) { return parse_number<double>(text); }

std::optional<int> vx_parse_int(std::string_view& text) { return parse_number<int>(text); }
