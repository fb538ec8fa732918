#pragma once

#include <cstdio>
#include <mutex>

// A text file that receives a copy of every message. Worker threads may write to it at any time.
class vx_debug_log {
 public:
  // `label` opens every line, as in "kelvradbg : 9001 - text"; it must outlive the log.
  explicit vx_debug_log(const char* label) : label_(label) {}
  vx_debug_log(const vx_debug_log&) = delete;
  vx_debug_log& operator=(const vx_debug_log&) = delete;
  ~vx_debug_log() { close(); }

  // Creates or truncates the file, unless one is open already. True when a file is open afterwards.
  bool open(const char* path) {
    const std::lock_guard lock(mutex_);
    if (!file_) file_ = std::fopen(path, "w");
    return file_ != nullptr;
  }

  void close() {
    const std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  bool is_open() const {
    const std::lock_guard lock(mutex_);
    return file_ != nullptr;
  }

  // Does nothing while closed. `text` carries its own line end. Flushed, so that it survives a crash.
  void write(int code, const char* text) {
    const std::lock_guard lock(mutex_);
    if (!file_) return;
    std::fprintf(file_, "%s : %d - %s", label_, code, text);
    std::fflush(file_);
  }

 private:
  const char* label_;
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
};
