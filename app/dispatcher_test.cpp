/*
 * These tests send single calls through the test harness and compare each reply's success flag and
 * JSON text, covering grant refusals, argument errors, a missing plugin and a missing command. The
 * last test calls invoke_handler directly, because the false return and the untouched invoke can't
 * be seen from a reply.
 */
#include "app/dispatcher.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "app/permissions.h"
#include "app/test_support.h"

namespace vc::app {
namespace {

using Harness = test::CallHarness;

TEST(Dispatcher, RoadOfACall) {
  Harness h;
  // `value` is the reply's JSON dump, so an expected string carries its own quotes and a null
  // reply reads `null`.
  struct Case {
    std::string window, command, args;
    bool ok;
    std::string value;
  };
  // The plugin rows end at different steps: updater has no grant for main, while dialog passes the
  // grant check and fails because no handler is installed.
  const Case cases[] = {
      {"main", "game_tick", R"({"deltaMs":5})", false, R"("Command game_tick not allowed by ACL")"},
      {"game-dev-map", "game_get_world", "{}", true, "null"},
      {"main", "cancel_analyze_folder", R"({"requestId":"x"})", false,
       R"("No active analysis found for that requestId")"},
      {"main", "cancel_analyze_folder", "{}", false,
       R"("invalid args `requestId` for command `cancel_analyze_folder`: command cancel_analyze_folder missing required key requestId")"},
      {"main", "cancel_analyze_folder", R"({"requestId":null})", false,
       R"("invalid args `requestId` for command `cancel_analyze_folder`: invalid type: null, expected a string")"},
      {"main", "git_repo_clone", R"({"provider":"github"})", false, R"("Command git_repo_clone not allowed by ACL")"},
      {"main", "plugin:updater|check", "{}", false, R"("Command plugin:updater|check not allowed by ACL")"},
      {"main", "plugin:dialog|open", "{}", false, R"("plugin dialog not found")"},
  };
  for (const Case &c : cases) {
    Reply r = h.call(c.window, c.command, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.command;
    EXPECT_EQ(r.value.dump(), c.value) << c.command;
  }
}

TEST(Dispatcher, GrantedButUnknownToTheDispatcherIsNotFound) {
  Harness h;
  // A command of a subsystem this build does not serve yet; its grant holds.
  PermissionData p = h.permissions;
  // With this grant the call passes the check, so the refusal can only come from the dispatcher's
  // lookup.
  p.granted["zzz_command_x"].push_back(GrantEntry{true, {"main"}, {}, std::nullopt});
  h.permissions = p;
  Reply r = h.call("main", "zzz_command_x", "{}");
  EXPECT_EQ(r.value.dump(), R"("Command zzz_command_x not found")");
}

TEST(Dispatcher, HandlerReturnsFalseAndLeavesTheInvokeForUnknownNames) {
  // Two names are too short (5 and 8 characters), one differs from a real command only by its
  // capital, and one is too long at 43.
  for (const char *name : {"short", "rss_fetc", "Game_get_world", "a_name_that_is_far_too_long_for_any_command"}) {
    std::atomic<int> replies{0};
    Invoke inv;
    inv.command = name;
    inv.reply = ReplyChannel(name, [&](Reply) { ++replies; });
    EXPECT_FALSE(invoke_handler(inv)) << name;
    EXPECT_FALSE(inv.reply.replied());
    // The caller can still answer through the same channel, and a count of one shows that nothing
    // was sent before.
    inv.reply.reject("handled by the caller");
    EXPECT_EQ(replies.load(), 1);
  }
}

}  // namespace
}  // namespace vc::app
