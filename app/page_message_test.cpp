/*
 * Checks how page messages are read, first alone and then through the dispatcher. The first two
 * tests compare what read_page_message returns or refuses; the last completes the call with
 * window, states and reply channel, as a caller must, and compares the reply line.
 */
#include "app/page_message.h"

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "app/test_support.h"

namespace vc::app {
namespace {

TEST(PageMessage, Forms) {
  struct Case {
    const char *text;
    const char *want;  // "invalid", "internal <request>" or "<command> <args>"
  };
  // Among these, a missing or null "args" gives an empty object, an array is passed on as it is,
  // the later of two "args" wins, and "internal" wins over "cmd".
  const Case cases[] = {
      {R"({"cmd":"game_tick","args":{"deltaMs":5}})", R"(game_tick {"deltaMs":5})"},
      {R"({"cmd":"game_get_world"})", "game_get_world {}"},
      {R"({"cmd":"game_get_world","args":null})", "game_get_world {}"},
      {R"({"cmd":"x_command","args":[1]})", "x_command [1]"},
      {R"({"args":{"a":1},"cmd":"x_command","args":{"b":2}})", R"(x_command {"b":2})"},
      {R"({"internal":"start_drag","cmd":"game_tick"})", R"(internal "start_drag")"},
      {R"({"internal":null})", "internal null"},
      {R"({"cmd":5})", "invalid"},
      {R"({"args":{}})", "invalid"},
      {R"(["cmd","x"])", "invalid"},
      {R"({"cmd":"x_command","args":{})", "invalid"},
      {"", "invalid"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto message = read_page_message(c.text);
    std::string got;
    if (!message.ok()) {
      // Compared whole: a refusal other than for depth carries no reason after the fixed text.
      EXPECT_EQ(message.error(), kInvalidPageMessage);
      got = "invalid";
    } else if (message->internal) {
      got = "internal " + dump_json(*message->internal);
    } else {
      got = message->call.command + " " + dump_json(message->call.args);
    }
    EXPECT_EQ(got, c.want);
  }
}

// A message nested past the JSON nesting limit (a page can send one of any
// depth) is refused with the reason, in the arguments or anywhere else.
TEST(PageMessage, NestingPastTheLimitIsRefused) {
  // 100000 levels are far past the limit of 512, and the brackets are balanced, so depth is what
  // the message is refused for.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string &text : {R"({"cmd":"x_command","args":{"a":)" + deep + "}}", R"({"internal":)" + deep + "}"}) {
    const auto message = read_page_message(text);
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.error(), "invalid message: JSON nests deeper than 512 levels");
  }
}

// A page's call goes through the same argument checks as every other:
// repeated keys in the arguments are refused, repeats elsewhere in the
// message are not theirs, and integers come only from integer literals.
TEST(PageMessage, ArgumentsAreCheckedAsTheyWereWritten) {
  test::CallHarness h;
  const std::string mask = R"({"cols":1,"rows":1,"rows":1,"tiles":["land"]})";
  struct Case {
    std::string text;
    std::string line;
  };
  const std::string prefix = "invalid args `terrainMask` for command `game_new_world`: ";
  // The third case shows that 1e3 is refused for a u32 although its value is whole. The last
  // repeats "cmd" outside the arguments and "a" under an argument named "x", and is still answered
  // with null.
  const Case cases[] = {
      {R"({"cmd":"game_new_world","args":{"seed":1,"terrainMask":)" + mask + "}}",
       R"({"error":")" + prefix + "duplicate field `rows`\"}"},
      {R"({"cmd":"game_new_world","args":{"terrainMask":null,"seed":1,"terrainMask":null}})",
       R"({"error":")" + prefix + "duplicate field `terrainMask`\"}"},
      {R"({"cmd":"game_tick","args":{"deltaMs":1e3}})",
       R"({"error":"invalid args `deltaMs` for command `game_tick`: invalid type: floating point `1000.0`, expected u32"})"},
      {R"({"cmd":"game_get_world","cmd":"game_get_world","args":{"x":{"a":1,"a":2}}})", R"({"ok":null})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto message = read_page_message(c.text);
    ASSERT_TRUE(message.ok());
    // The counter and the line are shared with the sink by value, so they live as long as the sink
    // does, even if the reply comes after this loop round has ended.
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto line = std::make_shared<std::string>();
    Invoke invoke = std::move(message->call);
    invoke.window_label = "game-dev-map";
    invoke.states = &h.states;
    // The command is copied into the channel here, before the whole invoke is moved into
    // route_call.
    invoke.reply = ReplyChannel(invoke.command, [replies, line](Reply r) {
      *line = reply_line(std::move(r));
      // Raised after the line is written, so whoever sees the count at 1 finds the finished line.
      ++*replies;
    });
    route_call(h.permissions, CallSource{"game-dev-map", true}, std::move(invoke));
    // The reply may need work from the main queue, so the queue is run until the count rises. The
    // 500 rounds bound the wait, and a call that stays unanswered fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 500 && replies->load() == 0; ++i) run_main_queue(10);
    ASSERT_EQ(replies->load(), 1);
    EXPECT_EQ(*line, c.line);
  }
}

}  // namespace
}  // namespace vc::app
