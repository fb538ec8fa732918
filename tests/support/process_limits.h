// Limits that a test sets on its own process, so that a run which breaks the library's bounds fails the test rather than
// taking the machine.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// The sanitizers reserve more address space than a limit of it would leave; GCC and Clang say so differently.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORNIX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORNIX_TEST_SANITIZED 1
#endif
#endif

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

// Bytes of address space, or of resident memory, that the process holds now; 0 when the system does not say.
inline double bytes_in_use(bool resident) {
  long pages[2] = {0, 0};
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  const bool read = std::fscanf(statm, "%ld %ld", &pages[0], &pages[1]) == 2;
  std::fclose(statm);
  return read ? static_cast<double>(pages[resident]) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

inline double address_space_in_use() { return bytes_in_use(false); }

// For the life of the value, ends the process with a failure once its resident memory exceeds the bound; it looks ten
// times a second. For the builds whose sanitizers reserve more address space than any limit of it would leave.
class resident_memory_guard {
 public:
  explicit resident_memory_guard(double most_bytes)
      : watcher_([this, most_bytes] {
          while (!done_.load()) {
            if (bytes_in_use(true) > most_bytes) {
              std::fprintf(stderr, "more than %.3g bytes of resident memory: a bound on memory is lost\n", most_bytes);
              std::_Exit(EXIT_FAILURE);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~resident_memory_guard() {
    done_.store(true);
    watcher_.join();
  }
  resident_memory_guard(const resident_memory_guard&) = delete;
  resident_memory_guard& operator=(const resident_memory_guard&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread watcher_;
};
