// The one text formatter, and its counterpart for reading numbers. Neither depends on the locale.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

#include "util/memory.h"

// A value to be formatted. It knows its own type, so the length modifiers of a format ("%ld", "%lf") do not matter.
struct vx_format_argument {
  enum class type { integer, real, text };

  template <class T>
  requires std::integral<T> || std::is_enum_v<T> vx_format_argument(T value)
      : kind(type::integer), integer(static_cast<int64_t>(value)) {}
  vx_format_argument(std::floating_point auto value) : kind(type::real), real(value) {}
  vx_format_argument(std::string_view value) : kind(type::text), text(value) {}
  vx_format_argument(const vx_string& value) : kind(type::text), text(value) {}
  vx_format_argument(const char* value) : kind(type::text), text(value ? value : "") {}

  type kind;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
};

vx_string vx_format_list(const char* format, std::initializer_list<vx_format_argument> arguments);

// printf's syntax: flags "-+0 ", width, precision, and the conversions d i u x X c f e E g G s.
template <class... Args>
vx_string vx_format(const char* format, const Args&... arguments) {
  return vx_format_list(format, {vx_format_argument(arguments)...});
}

// Read the number that `text` starts with, after blanks, and leave in `text` what follows it. Nothing is answered, and
// `text` stays as it is, when there is no number or it is out of range. Reals include "inf" and "nan".
std::optional<double> vx_parse_real(std::string_view& text);
std::optional<int> vx_parse_int(std::string_view& text);
