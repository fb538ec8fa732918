// A host of the public interface: a context, a session on it, and the messages that it heard.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "util/handles.h"
#include "vornix/kelvra.h"

using option_list = std::vector<std::pair<const char*, const char*>>;

// Keeps a copy of each message. Only receive takes the lock; numbered and heard read the entries
// without it, so call them when no run is sending messages.
struct inbox {
  struct entry {
    int number;
    std::string text;
    std::vector<int> integers;
    std::vector<double> reals;
  };

  // Static, to fit a C callback; the inbox itself comes back through data.
  static vornix_status receive(vornix_message* message, void* data) {
    int32_t number, integer_count, real_count;
    const char* text;
    const int32_t* integers;
    const double* reals;
    vornix_message_get_number(message, &number);
    vornix_message_get_text(message, &text);
    vornix_message_get_integer_data(message, &integers, &integer_count);
    vornix_message_get_real_data(message, &reals, &real_count);
    inbox& self = *static_cast<inbox*>(data);
    const std::lock_guard lock(self.mutex);
    // Text and arrays are copied here, so an entry does not depend on the message after the
    // callback returns.
    self.entries.push_back({number, text, {integers, integers + integer_count}, {reals, reals + real_count}});
    return VORNIX_OK;
  }

  std::vector<entry> numbered(int number) const {
    std::vector<entry> found;
    std::ranges::copy_if(entries, std::back_inserter(found), [&](const entry& e) { return e.number == number; });
    return found;
  }
  bool heard(const std::string& part) const {
    return std::ranges::any_of(entries, [&](const entry& e) { return e.text.find(part) != std::string::npos; });
  }

  std::mutex mutex;
  std::vector<entry> entries;
};

struct api_host {
  // The callback is set before the session is made, so that messages from its creation are heard
  // too. It holds the address of messages, so a host must stay where it was built. A refused
  // option fails the test, but the ones after it are still set.
  explicit api_host(const option_list& options = {}) {
    vornix_context_set_message_callback(context.get(), inbox::receive, &messages);
    session = vornix_kelvra_session_new(context.get());
    for (const auto& [name, value] : options) EXPECT_EQ(set(name, value), VORNIX_OK) << name;
  }

  vornix_status set(const char* name, const char* value) { return vornix_kelvra_set_param(session, name, value); }

  // "refused" when the option cannot be read.
  std::string get(const char* name) {
    char* buffer = vornix_kelvra_calloc_generic_buffer(session);
    // The value is copied into the string before the buffer is freed.
    const std::string value = vornix_kelvra_get_param(session, name, buffer) == VORNIX_OK ? buffer : "refused";
    vornix_kelvra_free_generic_buffer(buffer);
    return value;
  }

  // Declared before the context and so destroyed after it: the callback's target outlives the
  // context.
  inbox messages;
  vx_owned<vornix_context> context{vornix_context_new()};
  vornix_kelvra_session* session = nullptr;
};

// An empty directory that lasts for one test.
struct scratch_directory {
  // mkdtemp writes the final name over the X's in path itself.
  scratch_directory() : path(testing::TempDir() + "kelvra-XXXXXX") { EXPECT_NE(mkdtemp(path.data()), nullptr); }
  ~scratch_directory() { std::filesystem::remove_all(path); }

  std::string read(const std::string& name) const {
    std::ostringstream content;
    // A file that cannot be opened reads as an empty string, just as an empty file does.
    content << std::ifstream(path + "/" + name).rdbuf();
    return content.str();
  }

  std::string path;
};
