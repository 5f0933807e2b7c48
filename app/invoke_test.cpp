#include "app/invoke.h"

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
    ReplyChannel ch("y_command", [&](Reply r) { got.push_back(std::move(r)); });
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_FALSE(got[1].ok);
  EXPECT_EQ(got[1].value, "Command y_command produced no reply");
}

TEST(ReplyChannel, RawTextIsSentAsWritten) {
  Reply got;
  ReplyChannel ch("raw_command", [&](Reply r) { got = std::move(r); });
  ch.resolve_raw(R"({"x":1e-7,"y":[1.50]})");
  EXPECT_EQ(reply_line(got), R"({"ok":{"x":1e-7,"y":[1.50]}})");
  Reply failed{false, OrderedJson("bad"), std::nullopt};
  EXPECT_EQ(reply_line(failed), R"({"error":"bad"})");
}

}  // namespace
}  // namespace vc::app
