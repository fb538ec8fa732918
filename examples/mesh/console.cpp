/*
 * Writes the messages of a run to standard output and standard error around one progress line that
 * is erased and redrawn in place. Messages, the host's own texts and a ticker thread all change
 * the same state, so the public entry points and the ticker take the lock, and the private drawing
 * functions expect it to be held.
 */
#include "mesh/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace example {
namespace {

constexpr int32_t kPlainText = 0;
constexpr int32_t kProgress = 3009001;

// Between messages, the progress line still counts the seconds, so that a long step shows that the run goes on.
constexpr std::chrono::seconds kTick{1};

// For a blank text, both searches find nothing: the first then removes everything, and the second
// wraps to a length of 0.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n";
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(kBlanks)));
  return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

}  // namespace

console::console(const std::atomic<bool>& stop_asked) : stop_asked_(stop_asked), on_terminal_(isatty(STDERR_FILENO)) {
  if (on_terminal_) ticker_ = std::jthread([this](std::stop_token stop) { tick(stop); });
}

// The ticker is joined before the last cleanup, or it could draw the progress line again.
console::~console() {
  ticker_.request_stop();
  if (ticker_.joinable()) ticker_.join();
  finish();
}

vornix_status console::receive(vornix_message* message, void* self) {
  static_cast<console*>(self)->show(message);
  return VORNIX_OK;
}

void console::say(std::string_view text) {
  const std::lock_guard guard(lock_);
  show_text(text);
}

void console::finish() {
  const std::lock_guard guard(lock_);
  end_line();
  // A negative percentage means no progress yet, so the next one restarts the clock.
  percentage_ = -1;
}

void console::show(const vornix_message* message) {
  int32_t number = 0;
  const char* text = "";
  vornix_message_get_number(message, &number);
  vornix_message_get_text(message, &text);

  const std::lock_guard guard(lock_);
  // From then on, errors and warnings are dropped too.
  if (stop_asked_) return erase_progress();
  if (number == kProgress) {
    const double* percentage = nullptr;
    vornix_message_get_real_data(message, &percentage, nullptr);
    if (percentage) show_progress(*percentage);
    return;
  }
  if (number == kPlainText) return show_text(text);
  end_line();
  std::fflush(stdout);
  const std::string_view line = trimmed(text);
  std::fprintf(stderr, "%s %d: %.*s\n", number < 0 ? "error" : "warning", number, static_cast<int>(line.size()),
               line.data());
  draw_progress();
}

void console::show_text(std::string_view text) {
  if (text.empty()) return;
  erase_progress();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // An open line holds back the progress line, which would otherwise overwrite it.
  line_is_open_ = text.back() != '\n';
  draw_progress();
}

void console::show_progress(double percentage) {
  if (percentage_ < 0) start_ = std::chrono::steady_clock::now();
  percentage_ = percentage;
  draw_progress();
}

// On standard error, below the texts; a text that has not ended its line keeps it.
void console::draw_progress() {
  if (!on_terminal_ || percentage_ < 0 || line_is_open_) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
  std::fprintf(stderr, "\rMeshing: %3.0f%%  %lld s", percentage_, static_cast<long long>(seconds.count()));
  progress_is_shown_ = true;
}

void console::erase_progress() {
  // Returns to the first column and clears to the end of the line.
  if (progress_is_shown_) std::fputs("\r\033[K", stderr);
  progress_is_shown_ = false;
}

void console::end_line() {
  erase_progress();
  if (line_is_open_) std::putchar('\n');
  std::fflush(stdout);
  line_is_open_ = false;
}

void console::tick(std::stop_token stop) {
  std::unique_lock guard(lock_);
  while (!stop.stop_requested()) {
    // Gives up the lock while it waits. The predicate is never true, so only the tick or a stop
    // request ends the wait.
    wake_.wait_for(guard, stop, kTick, [] { return false; });
    if (stop.stop_requested()) break;
    if (stop_asked_) {
      erase_progress();
    } else if (progress_is_shown_) {
      draw_progress();
    }
  }
}

}  // namespace example
