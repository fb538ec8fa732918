/*
 * Compares the formatter with the C library's own output, and checks what the number parsers
 * consume and refuse.
 */
#include "util/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

template <class Value>
void expect_as_printf(const char* format, Value value) {
  // Large enough for 1e300 under %lf, which prints over 300 characters.
  char expected[400];
  std::snprintf(expected, sizeof expected, format, value);
  EXPECT_STREQ(vx_format(format, value).c_str(), expected);
}

TEST(Format, AgreesWithPrintf) {
  for (const char* format : {"%lf", "%12.6f : x", "%.2lf%%", "%e", "%+.3E", "%g", "%-9.1f|", "%.17g"}) {
    for (const double value : {0.0, -0.1, 12345.678, 1e-300, 1e300, HUGE_VAL}) expect_as_printf(format, value);
  }
  for (const char* format : {"%d", "%05d.mesh", "%-4i|", "% d", "%x"}) {
    for (const int value : {0, -42, INT32_MAX, INT32_MIN}) expect_as_printf(format, value);
  }
  // The percent sign in the argument must come out as plain text.
  for (const char* format : {"%s", "%8s|", "%.3s"}) expect_as_printf(format, "100%d");
}

TEST(Format, ParsesALeadingNumberAndLeavesTheRest) {
  std::string_view text = " +1.5e-1r";
  EXPECT_EQ(vx_parse_real(text), 0.15);
  EXPECT_EQ(text, "r");
  EXPECT_FALSE(vx_parse_real(text));
  // Beyond the 32-bit range, so refused rather than wrapped.
  text = "99999999999";
  EXPECT_FALSE(vx_parse_int(text));
}

}  // namespace
