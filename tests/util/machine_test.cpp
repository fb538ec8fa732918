#include "util/machine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>

namespace {

TEST(Machine, ReadsAMemoryLimitAsDigitsOrMax) {
  const struct {
    const char* text;
    bool read;
    uint64_t bytes;  // 0 for no limit
  } cases[] = {
      {"4294967296\n", true, 4294967296},
      {"  123 \n", true, 123},
      {"max\n", true, 0},
      {"9223372036854771712\n", true, 9223372036854771712u},  // what the first version writes for none
      {"9223372036854775809", true, 0},                       // beyond 2^63
      {"99999999999999999999", false, 0},                     // twenty digits
      {"1,024", false, 0},
      {"1.5e9", false, 0},
      {"-1", false, 0},
      {"", false, 0},
      {"12 34", false, 0},
  };
  // A locale that groups digits with a comma reads them all the same.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  for (const auto& c : cases) {
    uint64_t bytes = 7;
    EXPECT_EQ(vx_parse_memory_limit(c.text, bytes), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  std::setlocale(LC_ALL, "C");
}

using file_map = std::map<std::string, std::string>;

bool read_from_map(const char* path, vx_string& contents, void* data) {
  const file_map& files = *static_cast<const file_map*>(data);
  const auto found = files.find(path);
  if (found == files.end()) return false;
  contents = found->second.c_str();
  return true;
}

constexpr const char* kUnifiedMount =
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
constexpr const char* kSplitMounts =
    "25 20 0:22 / /sys/fs/cgroup ro,nosuid - tmpfs tmpfs ro,mode=755\n"
    "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
    "32 25 0:28 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n";

// The limit of the process's group, or of a group above it, whichever is less; in either version of the groups, as
// the process sees them mounted.
TEST(Machine, TakesTheLeastLimitOfTheGroupAndThoseAboveIt) {
  const struct {
    const char* label;
    const char* cgroup;
    const char* mountinfo;
    file_map files;
    double bytes;
  } cases[] = {
      {"unified, own limit",
       "0::/user.slice/job\n",
       kUnifiedMount,
       {{"/sys/fs/cgroup/user.slice/job/memory.max", "3000000000\n"}, {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
       3e9},
      {"unified, the parent's limit is less",
       "0::/user.slice/job\n",
       kUnifiedMount,
       {{"/sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "2000000000\n"}},
       2e9},
      {"unified, no limit", "0::/job\n", kUnifiedMount, {{"/sys/fs/cgroup/job/memory.max", "max\n"}}, 0},
      {"first version, memory among other controllers",
       "12:pids:/job\n4:memory:/batch/job\n1:name=systemd:/job\n",
       kSplitMounts,
       {{"/sys/fs/cgroup/memory/batch/job/memory.limit_in_bytes", "1073741824\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/batch/job/memory.limit_in_bytes", "1\n"}},
       1073741824},
      // In a namespace the group's own directory may not be mounted: the mount point still holds a limit.
      {"first version, own directory absent",
       "4:memory:/process_api/abc\n",
       kSplitMounts,
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "5000000000\n"}},
       5e9},
      {"a mount of a group below the root",
       "0::/outer/inner\n",
       "30 25 0:26 /outer /mnt/my\\040groups rw - cgroup2 cgroup2 rw\n",
       {{"/mnt/my groups/inner/memory.max", "4000\n"}, {"/mnt/my groups/memory.max", "6000\n"}},
       4000},
      {"a group outside the mounted one", "0::/other\n", "30 25 0:26 /outer /mnt rw - cgroup2 cgroup2 rw\n",
       {{"/mnt/memory.max", "4000\n"}}, 0},
      {"unreadable junk",
       "0::/job\n",
       kUnifiedMount,
       {{"/sys/fs/cgroup/job/memory.max", "lots\n"}, {"/sys/fs/cgroup/memory.max", "\n"}},
       0},
      {"no groups at all", "", "", {}, 0},
  };
  for (const auto& c : cases) {
    file_map files = c.files;
    EXPECT_EQ(vx_control_group_memory(c.cgroup, c.mountinfo, read_from_map, &files), c.bytes) << c.label;
  }
}

// Whatever bounds it, the usable memory is no more than the machine's.
TEST(Machine, UsableMemoryIsNoMoreThanTheMachines) {
  const vx_memory_limit usable = vx_usable_memory();
  if (vx_physical_memory() == 0) GTEST_SKIP() << "the system does not tell its memory";
  EXPECT_GT(usable.bytes, 0);
  EXPECT_LE(usable.bytes, vx_physical_memory());
}

}  // namespace
