/*
 * Composes the opening and closing texts of a session as strings and leaves the sending to the
 * caller. Small helpers format the title, the date and the system, and others add indented or
 * centred lines to a growing text. Both public functions return an empty string below level 1 and
 * cut their result at the same length.
 */
#include "api/banner.h"

#include <sys/utsname.h>

#include <ctime>

#include "util/format.h"
#include "vornix/core.h"

namespace {

// The cut is made on the finished text, so overlong product, version or rights texts cost the last
// lines, closing newline included.
constexpr size_t kLongestBanner = 1023;
constexpr size_t kEndBannerWidth = 84;
constexpr const char* kTrademarkNotice = "Vornix and Kelvra are trademarks of their owners.";

#if defined(__linux__)
constexpr const char* kTargetSystem = "Linux";
#elif defined(__APPLE__)
constexpr const char* kTargetSystem = "macOS";
#else
constexpr const char* kTargetSystem = "Unix";
#endif

#if defined(__clang__)
constexpr const char* kToolset = "clang";
#else
// Stands for whatever compiler does not define __clang__.
constexpr const char* kToolset = "gcc";
#endif

vx_string title(const kelvra_banner& banner) { return vx_format("%s -- %s", banner.product, banner.version); }

vx_string product_and_rights(const kelvra_banner& banner) {
  return banner.rights.empty() ? vx_string(banner.product) : vx_format("%s (%s)", banner.product, banner.rights);
}

// tm_mon runs from 0 to 11 and indexes the names directly, while tm_year counts from 1900, so 100
// is printed as 2000. When the clock or the conversion fails, the bare " AT " keeps the line in
// shape.
vx_string date_of_run() {
  constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == -1 || !localtime_r(&now, &local)) return " AT ";
  return vx_format("%02d-%s-%04d AT %02d:%02d:%02d", local.tm_mday, kMonths[local.tm_mon], 1900 + local.tm_year,
                   local.tm_hour, local.tm_min, local.tm_sec);
}

vx_string os_description() {
  utsname system{};
  if (uname(&system) < 0) return {};
  return vx_format("%s %s, %s", system.sysname, system.release, system.machine);
}

void add_line(vx_string& text, size_t indent, std::string_view line) {
  text.append(indent, ' ').append(line).push_back('\n');
}

// A 49-character line gets (84 - 49) / 2 = 17 spaces, the odd one being left on the right. The
// comparison comes first because the subtraction is unsigned and would wrap for a longer line,
// which starts at column 0 instead.
void add_centred_line(vx_string& text, std::string_view line) {
  add_line(text, line.size() < kEndBannerWidth ? (kEndBannerWidth - line.size()) / 2 : 0, line);
}

}  // namespace

vx_string kelvra_banner_begin_text(const kelvra_banner& banner) {
  if (banner.level < 1) return {};
  const vx_string heading = title(banner);
  // As long as the heading, so that the frame fits whatever product and version are given.
  const vx_string rule(heading.size(), '=');

  vx_string text = "\n";
  add_line(text, 4, rule);
  add_line(text, 4, heading);
  add_line(text, 4, rule);
  text += '\n';
  if (!banner.product.empty()) {
    text += '\n';
    add_line(text, 8, "Running " + product_and_rights(banner));
  }
  add_line(text, 11, "date of run: " + date_of_run());
  add_line(text, 11, "running on : " + os_description());
  add_line(text, 11, "using modules: ");
  add_line(text, 16, vornix_core_get_version_string());
  text += '\n';
  add_line(text, 8, kTrademarkNotice);
  text += '\n';
  return text.substr(0, kLongestBanner);
}

vx_string kelvra_banner_end_text(const kelvra_banner& banner) {
  if (banner.level < 1) return {};
  const vx_string rule(kEndBannerWidth, '=');
  const vx_string platform = vx_format("%s %d-bit, %s", kTargetSystem, 8 * sizeof(void*), kToolset);

  vx_string text = "\n";
  add_line(text, 0, rule);
  add_centred_line(text, title(banner));
  add_centred_line(text, "END OF SESSION - " + product_and_rights(banner));
  add_centred_line(text, vx_format("compiled %s on %s", banner.build_date, platform));
  add_centred_line(text, kTrademarkNotice);
  add_line(text, 0, rule);
  return text.substr(0, kLongestBanner);
}
