// Messages that the repair keeps back while it tries what it may undo.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dravel/session.h"

namespace {

struct heard {
  std::vector<std::string> texts;
  std::vector<int32_t> numbers, data;

  static vornix_status note(vornix_message* message, void* self) {
    auto& h = *static_cast<heard*>(self);
    const char* text = nullptr;
    int32_t number = 0, count = 0;
    const int32_t* values = nullptr;
    vornix_message_get_text(message, &text);
    vornix_message_get_number(message, &number);
    vornix_message_get_integer_data(message, &values, &count);
    h.texts.emplace_back(text);
    h.numbers.push_back(number);
    h.data.insert(h.data.end(), values, values + count);
    return VORNIX_OK;
  }
};

// What is discarded is never heard; what is released, or kept by a hold that ends, is heard in order and whole, and an
// inner hold releases into the outer one.
TEST(MessageHold, SendsWhatIsReleasedAndNothingThatIsDiscarded) {
  vx_owned<vornix_context> context{vornix_context_new()};
  heard host;
  vornix_context_set_message_callback(context.get(), heard::note, &host);
  dravel_session session{context.get()};

  dravel_say(session, "before\n");
  {
    dravel_message_hold undone(session);
    dravel_say(session, "undone\n");
    {
      dravel_message_hold inner(session);
      dravel_say(session, "inner\n");
    }
    EXPECT_EQ(host.texts.size(), 1u);
    undone.discard();
    dravel_say(session, "after the discard\n");
  }
  {
    dravel_message_hold kept(session);
    dravel_report(session, 8003, std::array{7}, {}, "face %ld\n", 7);
    dravel_say(session, "kept\n");
    EXPECT_EQ(host.texts.size(), 2u);
  }
  EXPECT_EQ(host.texts, (std::vector<std::string>{"before\n", "after the discard\n", "face 7\n", "kept\n"}));
  EXPECT_EQ(host.numbers, (std::vector<int32_t>{0, 0, 3008003, 0}));
  EXPECT_EQ(host.data, std::vector<int32_t>{7});
}

}  // namespace
