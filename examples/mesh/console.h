// What the host shows of a run: plain texts on standard output, warnings and errors on standard error, and, on a
// terminal, a progress line that the other output never leaves broken.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "vornix/context.h"

namespace example {

class console {
 public:
  // Once the user has asked to stop, what the library says is about the stop, which the host tells itself.
  explicit console(const std::atomic<bool>& stop_asked);
  console(const console&) = delete;
  ~console();

  // The message callback. Worker threads call it too.
  static vornix_status receive(vornix_message* message, void* self);

  // Whether progress can be shown.
  bool on_terminal() const { return on_terminal_; }

  // A plain text of the host's own, such as the start of a line that a later text ends.
  void say(std::string_view text);

  // Leaves the cursor at the start of an empty line, with no progress shown.
  void finish();

 private:
  void show(const vornix_message* message);
  void show_text(std::string_view text);
  void show_progress(double percentage);
  void draw_progress();
  void erase_progress();
  void end_line();
  void tick(std::stop_token stop);

  const std::atomic<bool>& stop_asked_;
  const bool on_terminal_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  bool progress_is_shown_ = false;
  bool line_is_open_ = false;
  double percentage_ = -1;  // none told yet
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::jthread ticker_;  // last, so that it stops before the rest goes
};

}  // namespace example
