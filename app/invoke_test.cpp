/*
 * Checks ReplyChannel and reply_line through sinks that store the Reply they get. The cases cover
 * the single reply per handle, the bound on failure messages, and written JSON text that must
 * reach the line unchanged and, from a reply given up, without a copy.
 */
#include "app/invoke.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vc::app {
namespace {

TEST(ReplyChannel, ExactlyOnceAndNeverLost) {
  std::vector<Reply> got;
  {
    ReplyChannel ch("x_command", [&](Reply r) { got.push_back(std::move(r)); });
    ch.resolve(OrderedJson(1));
    ch.reject("second reply is dropped");
  }
  {
    // Nothing answers this handle, so its destructor at the end of the block sends the failure
    // checked below.
    ReplyChannel ch("y_command", [&](Reply r) { got.push_back(std::move(r)); });
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_FALSE(got[1].ok);
  EXPECT_EQ(got[1].value, "Command y_command produced no reply");
}

// However a body builds its message, the reply carries at most a bounded
// excerpt of it.
TEST(ReplyChannel, LongMessagesAreCutToAnExcerpt) {
  Reply got;
  ReplyChannel ch("long_command", [&](Reply r) { got = std::move(r); });
  ch.reject("Failed: " + std::string(1 << 20, 'x'));
  const std::string message = got.value.get<std::string>();
  // "Failed: " takes 8 of the 4096 bytes, which leaves 4088 for the x's; the "..." comes on top of
  // the limit.
  EXPECT_EQ(message, "Failed: " + std::string(kMaxReplyMessageBytes - 8, 'x') + "...");
}

TEST(ReplyChannel, RawTextIsSentAsWritten) {
  Reply got;
  ReplyChannel ch("raw_command", [&](Reply r) { got = std::move(r); });
  // Parsing and printing again could rewrite 1e-7 or 1.50, so these spellings show that the text
  // passes through untouched.
  ch.resolve_raw(R"({"x":1e-7,"y":[1.50]})");
  EXPECT_EQ(reply_line(got), R"({"ok":{"x":1e-7,"y":[1.50]}})");
  Reply failed{false, OrderedJson("bad"), std::nullopt};
  EXPECT_EQ(reply_line(failed), R"({"error":"bad"})");
}

// A reply given up to reply_line makes the same line, a written value's
// text becoming the line in its own buffer.
TEST(ReplyChannel, LineFromAReplyGivenUp) {
  std::string value = written_value([](JsonOut &out) { JsonArr(out).item(std::string(5000, 'x')).item(2u).end(); });
  const Reply replies[] = {
      Reply{true, OrderedJson(), value},
      Reply{true, OrderedJson{{"b", 1}, {"a", "\n"}}, std::nullopt},
      Reply{false, OrderedJson("bad \"one\""), std::nullopt},
  };
  for (const Reply &r : replies) {
    Reply copy = r;
    EXPECT_EQ(reply_line(std::move(copy)), reply_line(r));
  }
  Reply written{true, OrderedJson(), std::move(value)};
  // Taken before the move, to compare with the line's buffer afterwards. The value is over 5000
  // bytes long, so it lies on the heap, where a move can hand it over.
  const void *buffer = written.raw->data();
  const std::string line = reply_line(std::move(written));
  EXPECT_EQ(static_cast<const void *>(line.data()), buffer) << "the value's text was copied";
  EXPECT_EQ(line, "{\"ok\":[\"" + std::string(5000, 'x') + "\",2]}");
}

}  // namespace
}  // namespace vc::app
