#include "util/machine.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "util/format.h"
#include "util/status.h"

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The files read here are a few lines long; a longer one is read no further.
constexpr int kMaxFileBytes = 1 << 16;
// A path of a group deeper than this is no group that a process runs in.
constexpr int kMaxGroupDepth = 64;

constexpr std::string_view kBlanks = " \t\n\r";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The next line of `text`, which loses it.
std::string_view next_line(std::string_view& text) {
  const size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// The next field of `line` separated by `separator`, which loses it.
std::string_view next_field(std::string_view& line, char separator) {
  const size_t end = line.find(separator);
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
  return field;
}

bool has_word(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    if (next_field(list, ',') == word) return true;
  }
  return false;
}

// Mount points write a blank, a tab, a line feed and a backslash as three octal digits after a backslash.
vx_string unescaped(std::string_view path) {
  vx_string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool octal = path[i] == '\\' && i + 3 < path.size() &&
                       std::all_of(path.begin() + i + 1, path.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; });
    if (octal) {
      out += static_cast<char>((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
      i += 3;
    } else {
      out += path[i];
    }
  }
  return out;
}

// The control group of the process in one hierarchy, by the line of /proc/self/cgroup that names it: "0::" for the
// unified one, the line whose controllers hold "memory" for the other.
std::string_view group_path(std::string_view cgroup, bool unified) {
  while (!cgroup.empty()) {
    std::string_view line = next_line(cgroup);
    const std::string_view id = next_field(line, ':');
    const std::string_view controllers = next_field(line, ':');
    const bool matches = unified ? id == "0" && controllers.empty() : has_word(controllers, "memory");
    if (matches) return line;
  }
  return {};
}

struct hierarchy {
  std::string_view root;         // the group that the mount shows at its mount point
  std::string_view mount_point;  // escaped
  bool unified = false;
};

// A line of /proc/self/mountinfo: id, parent, device, root, mount point, options, optional fields, "-", the type,
// the source and the options of the file system.
bool read_mount(std::string_view line, hierarchy& mount) {
  std::array<std::string_view, 5> fields;
  for (std::string_view& field : fields) field = next_field(line, ' ');
  while (!line.empty() && next_field(line, ' ') != "-") {
  }
  const std::string_view type = next_field(line, ' ');
  next_field(line, ' ');
  const std::string_view options = line;
  mount = {fields[3], fields[4], type == "cgroup2"};
  return mount.unified || (type == "cgroup" && has_word(options, "memory"));
}

// The least limit of the group and of those above it that the mount shows.
double hierarchy_limit(const hierarchy& mount, std::string_view group, vx_file_reader read_file, void* data) {
  const bool inside = group.starts_with(mount.root) &&
                      (mount.root == "/" || group.size() == mount.root.size() || group[mount.root.size()] == '/');
  if (group.empty() || !inside) return 0;
  std::string_view below = group.substr(mount.root == "/" ? 0 : mount.root.size());
  const vx_string base = unescaped(mount.mount_point);
  const char* file = mount.unified ? "/memory.max" : "/memory.limit_in_bytes";
  double least = 0;
  vx_string contents;
  for (int depth = 0; depth < kMaxGroupDepth; ++depth) {
    while (below.ends_with('/')) below.remove_suffix(1);
    const vx_string path = base + vx_string(below) + file;
    uint64_t bytes = 0;
    contents.clear();
    if (read_file(path.c_str(), contents, data) && vx_parse_memory_limit(contents, bytes) && bytes > 0) {
      least = least == 0 ? static_cast<double>(bytes) : std::min(least, static_cast<double>(bytes));
    }
    if (below.empty()) break;
    below = below.substr(0, below.rfind('/'));
  }
  return least;
}

bool read_proc_file(const char* path, vx_string& contents, void*) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) return false;
  std::array<char, 4096> chunk;
  size_t read = 0;
  while (vx_count(contents) < kMaxFileBytes && (read = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    contents.append(chunk.data(), std::min<size_t>(read, kMaxFileBytes - contents.size()));
  }
  std::fclose(file);
  return true;
}

double process_limit(int resource) {
#if __has_include(<sys/resource.h>)
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<double>(limit.rlim_cur);
#else
  return 0;
#endif
}

void take_lower(vx_memory_limit& least, double bytes, vx_memory_bound bound) {
  if (bytes > 0 && (least.bytes == 0 || bytes < least.bytes)) least = {bytes, bound};
}

}  // namespace

double vx_physical_memory() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) return static_cast<double>(pages) * static_cast<double>(page_size);
#endif
  return 0;
}

bool vx_parse_memory_limit(std::string_view text, uint64_t& bytes) {
  text = trimmed(text);
  bytes = 0;
  if (text == "max") return true;
  if (text.empty() || text.size() > 19) return false;
  constexpr uint64_t kLargest = uint64_t{1} << 63;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    bytes = 10 * bytes + static_cast<uint64_t>(c - '0');
  }
  if (bytes > kLargest) bytes = 0;
  return true;
}

double vx_control_group_memory(std::string_view cgroup, std::string_view mountinfo, vx_file_reader read_file,
                               void* data) {
  double least = 0;
  while (!mountinfo.empty()) {
    hierarchy mount;
    if (!read_mount(next_line(mountinfo), mount)) continue;
    const double limit = hierarchy_limit(mount, group_path(cgroup, mount.unified), read_file, data);
    if (limit > 0) least = least == 0 ? limit : std::min(least, limit);
  }
  return least;
}

vx_memory_limit vx_usable_memory() {
  vx_memory_limit least;
  take_lower(least, vx_physical_memory(), vx_memory_bound::machine);
#if __has_include(<sys/resource.h>)
  take_lower(least, process_limit(RLIMIT_AS), vx_memory_bound::address_space);
  take_lower(least, process_limit(RLIMIT_DATA), vx_memory_bound::data);
#endif
  // Memory too short to read two small files leaves the group's limit out; what the others say still holds.
  vx_guard([&] {
    vx_string cgroup, mountinfo;
    if (!read_proc_file("/proc/self/cgroup", cgroup, nullptr)) return;
    if (!read_proc_file("/proc/self/mountinfo", mountinfo, nullptr)) return;
    take_lower(least, vx_control_group_memory(cgroup, mountinfo, read_proc_file, nullptr),
               vx_memory_bound::control_group);
  });
  return least;
}

const char* vx_memory_bound_text(vx_memory_bound bound) {
  switch (bound) {
    case vx_memory_bound::address_space:
      return "the address-space limit of this process";
    case vx_memory_bound::data:
      return "the data-size limit of this process";
    case vx_memory_bound::control_group:
      return "the memory limit of the control group of this process";
    default:
      return "the memory of this machine";
  }
}

vx_element_capacity_limit vx_element_capacity_bound() {
  const vx_memory_limit memory = vx_usable_memory();
  return {memory.bytes / vx_peak_bytes_per_element, memory.bound};
}

vx_string vx_capacity_refusal(double count, const vx_element_capacity_limit& capacity, const char* asked_by) {
  return vx_format("The sizes ask for at least %.3g elements, more than the %.3g that %s can hold: %s asks for them\n",
                   count, capacity.elements, vx_memory_bound_text(capacity.bound), asked_by);
}

// GCC says so by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VX_SANITIZED 1
#endif
#endif
#ifndef VX_SANITIZED
#define VX_SANITIZED 0
#endif

void vx_give_back_free_memory() {
  // Under a sanitizer the blocks come from the sanitizer's own allocator, and the runtime's heap, never used, has nothing
  // to give back. Its first trim also sets it up, and two sessions that trim at once race there: one reads the top of
  // the heap before the other has set it.
#if defined(__GLIBC__) && !VX_SANITIZED
  malloc_trim(0);
#endif
}
