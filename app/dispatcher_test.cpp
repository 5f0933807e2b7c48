#include "app/dispatcher.h"
#include "app/test_support.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "analyzer/analyze_state.h"
#include "app/command_table.h"
#include "app/context.h"
#include "app/permissions.h"
#include "app/state_registry.h"
#include "base/task_pool.h"
#include "game/runtime_state.h"

namespace vc::app {
namespace {

using Harness = test::CallHarness;

TEST(Dispatcher, RoadOfACall) {
  Harness h;
  struct Case {
    std::string window, command, args;
    bool ok;
    std::string value;
  };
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
  p.granted["zzz_command_x"].push_back(GrantEntry{true, {"main"}, {}, std::nullopt});
  h.permissions = p;
  Reply r = h.call("main", "zzz_command_x", "{}");
  EXPECT_EQ(r.value.dump(), R"("Command zzz_command_x not found")");
}

TEST(Dispatcher, HandlerReturnsFalseAndLeavesTheInvokeForUnknownNames) {
  for (const char *name : {"short", "rss_fetc", "Game_get_world", "a_name_that_is_far_too_long_for_any_command"}) {
    std::atomic<int> replies{0};
    Invoke inv;
    inv.command = name;
    inv.reply = ReplyChannel(name, [&](Reply) { ++replies; });
    EXPECT_FALSE(invoke_handler(inv)) << name;
    EXPECT_FALSE(inv.reply.replied());
    inv.reply.reject("handled by the caller");
    EXPECT_EQ(replies.load(), 1);
  }
}

TEST(CancelAnalyzeFolder, UnknownActiveAndRepeated) {
  Harness h;
  auto &state = h.states.get<analyzer::RepoAnalyzeState>();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    auto lock = state.cancels.lock();
    ASSERT_TRUE(lock.ok());
    (**lock)["run-1"] = flag;
  }
  EXPECT_EQ(h.call("main", "cancel_analyze_folder", R"({"requestId":"run-2"})").value,
            "No active analysis found for that requestId");
  EXPECT_FALSE(flag->load());
  for (int i = 0; i < 2; ++i) {
    Reply r = h.call("main", "cancel_analyze_folder", R"({"requestId":"run-1"})");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    EXPECT_TRUE(flag->load());
  }
  auto lock = state.cancels.lock();
  EXPECT_EQ((*lock)->count("run-1"), 1u);  // the analysis removes its own entry
}

TEST(CancelAnalyzeFolder, PoisonedLock) {
  Harness h;
  h.states.get<analyzer::RepoAnalyzeState>().cancels.poison_for_test();
  EXPECT_EQ(h.call("main", "cancel_analyze_folder", R"({"requestId":"x"})").value, "Cancel state lock poisoned");
  h.states.get<game::GameRuntimeState>().data.poison_for_test();
  EXPECT_EQ(h.call("game-dev-map", "game_get_world", "{}").value, "Game runtime state lock poisoned");
}

TEST(StateRegistry, SecondRegistrationOfATypeFails) {
  StateRegistry states;
  ASSERT_TRUE(register_app_states(states).ok());
  Status again = states.manage(std::make_unique<analyzer::RepoAnalyzeState>());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.code(), ErrorCode::kAlreadyExists) << again.error();
}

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

TEST(Context, ConstantsOfTheEmbeddedConfiguration) {
  auto ctx = generated_context(nullptr);
  ASSERT_TRUE(ctx.ok());
  const AppContext &c = **ctx;
  EXPECT_EQ(c.config.product_name, "vellumcraft");
  EXPECT_EQ(c.config.version, "1.0.0");
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowConfig &w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "vellumcraft");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_FALSE(w.decorations);
  const OrderedJson &updater = c.config.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.begin().key(), "endpoints");
  EXPECT_EQ(updater.at("endpoints").size(), 1u);
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(c.config.plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["vellumcraft"]}})");
  EXPECT_EQ(c.package.description, "vellumcraft desktop app");
  EXPECT_EQ(c.default_window_icon.size(), 4096u);
}

// vc-invoke prints exactly one line, as a page would see the reply.
TEST(VcInvoke, PrintsOneLineOfJson) {
  VC_REQUIRE_VC_INVOKE();
  struct Case {
    std::string args, out;
  };
  const Case cases[] = {
      {"--window main game_tick '{\"deltaMs\":5}'", R"({"error":"Command game_tick not allowed by ACL"})"},
      {"--window game-dev-map game_get_world '{}'", R"({"ok":null})"},
      {"cancel_analyze_folder '{\"requestId\":\"x\"}'", R"({"error":"No active analysis found for that requestId"})"},
      {"cancel_analyze_folder '{}'",
       R"({"error":"invalid args `requestId` for command `cancel_analyze_folder`: command cancel_analyze_folder missing required key requestId"})"},
  };
  for (const Case &c : cases) {
    const auto run = test::run_vc_invoke(c.args);
    EXPECT_EQ(run.out, c.out + "\n") << c.args;
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(test::run_vc_invoke("2>/dev/null").status, 2);
}

}  // namespace
}  // namespace vc::app
