// What the machine that runs the library can hold, and what the process may take of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/memory.h"

// The bound that the memory of a run meets first.
enum class vx_memory_bound : int {
  machine = 0,        // the physical memory
  address_space = 1,  // the process's limit of virtual memory (RLIMIT_AS, `ulimit -v`)
  data = 2,           // the process's limit of data segment and private mappings (RLIMIT_DATA, `ulimit -d`)
  control_group = 3,  // the memory limit of the control group that holds the process, or of one above it
};

struct vx_memory_limit {
  double bytes = 0;  // 0 when nothing says
  vx_memory_bound bound = vx_memory_bound::machine;
};

// Bytes of physical memory, or 0 when the system does not say.
double vx_physical_memory();

// The least of the physical memory, the process's address-space and data limits and the limits of its control groups
// (either version); a bound that says nothing, or says "max", is left out. 0 bytes when none says anything.
vx_memory_limit vx_usable_memory();

// "the memory of this machine", "the address-space limit of this process", ...: what the count is held against.
const char* vx_memory_bound_text(vx_memory_bound bound);

// A run takes about this much memory for each element of its mesh, at its peak.
inline constexpr double vx_peak_bytes_per_element = 600;

// The elements that a run could hold in the memory it may use; 0 when the system does not say.
struct vx_element_capacity_limit {
  double elements = 0;
  vx_memory_bound bound = vx_memory_bound::machine;
};
vx_element_capacity_limit vx_element_capacity_bound();
inline double vx_element_capacity() { return vx_element_capacity_bound().elements; }

// The text that refuses a run whose sizes ask for `count` elements, more than the capacity: both counts, the bound
// that the capacity comes from, and what asks for the sizes, an option's name.
vx_string vx_capacity_refusal(double count, const vx_element_capacity_limit& capacity, const char* asked_by);

// Parsing of the control-group files, exposed to the tests. A limit in bytes, or "max"; anything else, leading and
// trailing blanks aside, is no limit. Digits only, whatever the locale; a value beyond 2^63 is no limit.
bool vx_parse_memory_limit(std::string_view text, uint64_t& bytes);

// The memory limit of a process whose /proc/self/cgroup and /proc/self/mountinfo read as given: the least limit of its
// group and of the groups above it, in each mounted hierarchy that holds the memory controller. `read_file` gives the
// first bytes of a file, or false when there is none. 0 when no group has a limit.
using vx_file_reader = bool (*)(const char* path, vx_string& contents, void* data);
double vx_control_group_memory(std::string_view cgroup, std::string_view mountinfo, vx_file_reader read_file,
                               void* data);

// Gives the system back the whole pages that freed blocks leave, which the runtime would keep for later blocks. Worth
// it once a stage has freed more than the next one takes in again soon; the blocks still held are left as they are.
void vx_give_back_free_memory();
