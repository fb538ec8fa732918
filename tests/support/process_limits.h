// Limits that a test sets on its own process, so that a run which breaks the library's bounds fails the test rather than
// taking the machine.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// The soft limit of a resource lowered for the life of the value, and restored after.
class lowered_limit {
 public:
  lowered_limit(int resource, rlim_t soft) : resource_(resource) {
    getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    lowered_ = setrlimit(resource_, &lowered) == 0;
  }
  ~lowered_limit() { setrlimit(resource_, &saved_); }
  lowered_limit(const lowered_limit&) = delete;
  lowered_limit& operator=(const lowered_limit&) = delete;
  bool lowered() const { return lowered_; }

 private:
  int resource_;
  rlimit saved_{};
  bool lowered_ = false;
};

// Bytes of address space that the process holds now; 0 when the system does not say.
inline double address_space_in_use() {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  const bool read = std::fscanf(statm, "%ld", &pages) == 1;
  std::fclose(statm);
  return read ? static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}
