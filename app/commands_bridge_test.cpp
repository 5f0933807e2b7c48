// The tool-bridge commands through the grant check and the dispatcher: their
// argument reading, their replies, and their place off the main thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test_support.h"
#include "bridge/fake_tools.h"
#include "bridge/process.h"
#include "testing/scoped_env.h"

namespace vc::app {
namespace {

using bridge::test::FakeTools;

constexpr const char *kNoCodex =
    R"({"ok":{"available":false,"loggedIn":false,"provider":null,"message":"Codex CLI unavailable: No such file or directory (os error 2). Tried `codex`. Install Codex CLI or set QEL_CODEX_BIN."}})";

TEST(BridgeCommands, CodexStatusWithoutTheCliThroughVcInvoke) {
  VC_REQUIRE_VC_INVOKE();
  FakeTools fakes;  // PATH is an empty folder, HOME a fresh one
  const auto run = test::run_vc_invoke("codex_login_status '{}'");
  EXPECT_EQ(run.out, std::string(kNoCodex) + "\n");
  EXPECT_EQ(run.status, 0);
}

// The runner ships beside vc-invoke, so the preflight finds it with no
// setting; with QEL_NODE_BIN naming a missing file the runner cannot start.
TEST(BridgeCommands, StudioPreflightThroughVcInvoke) {
  VC_REQUIRE_VC_INVOKE();
  testing::ScopedEnv env;
  for (const char *name : {"QEL_NODE_BIN", "QEL_PNPM_BIN", "QEL_NPM_BIN", "QEL_SANDBOX_RUNNER_SCRIPT"}) env.unset(name);
  if (!bridge::search_path("node", bridge::augmented_path()) || !bridge::search_path("npm", bridge::augmented_path())) {
    GTEST_SKIP() << "no Node.js or npm on this machine";
  }
  auto run = test::run_vc_invoke("studio_preflight '{}'");
  auto line = parse_json(run.out);
  ASSERT_TRUE(line.ok()) << run.out;
  const Json &report = (*line)["ok"];
  EXPECT_EQ(report["ok"], true) << run.out;
  std::vector<std::string> ids;
  for (const Json &c : report["checks"]) {
    ids.push_back(c["id"]);
    EXPECT_EQ(c["ok"], true) << c.dump();
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"runner_script", "node", "package_manager", "build_tools"}));

  env.set("QEL_NODE_BIN", "/nonexistent/node");
  run = test::run_vc_invoke("studio_preflight '{}'");
  EXPECT_EQ(run.out, "{\"error\":\"Failed to run sandbox preflight: No such file or directory (os error 2)\"}\n");
}

// The program waits for its runner's readiness the full time, not a single
// slice of it: a runner that takes a second to start still opens a session.
TEST(BridgeCommands, StudioOpenSessionWaitsForASlowRunnerThroughVcInvoke) {
  VC_REQUIRE_VC_INVOKE();
  FakeTools fakes;
  for (const char *name : {"QEL_NODE_BIN", "XDG_DATA_HOME"}) fakes.env().unset(name);
  fakes.env().set("QEL_SANDBOX_RUNNER_SCRIPT", fakes.tool("runner-server.mjs", ""));
  fakes.tool("node", "/bin/sleep 1\necho 'READY 4321'\n/bin/cat > /dev/null");
  const auto run = test::run_vc_invoke("studio_open_session '{}'");
  EXPECT_THAT(run.out, ::testing::StartsWith(R"({"ok":{"sessionId":"ns_)")) << run.out;
  EXPECT_EQ(run.status, 0);
}

// Replies in the order they arrive on the main loop.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<int> count{0};
  ReplyChannel channel(const std::string &command, const std::string &tag) {
    return ReplyChannel(command, [this, tag](Reply r) {
      post_to_main([this, tag, line = reply_line(r)] {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(tag + " " + line);
        ++count;
      });
    });
  }
};

void route(test::CallHarness &h, Recorder &rec, const std::string &command, const std::string &args,
           const std::string &tag) {
  Invoke inv;
  inv.command = command;
  ASSERT_TRUE(read_args(inv, args).ok()) << args;
  inv.window_label = "main";
  inv.states = &h.states;
  inv.reply = rec.channel(command, tag);
  route_call(h.permissions, CallSource{"main", true}, std::move(inv));
}

TEST(BridgeCommands, ChatsRunOffTheCallingThreadOneAtATimeInCallOrder) {
  FakeTools fakes;
  fakes.tool("codex",
             "prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && reply=\"$a\"; prev=\"$a\"; done\n"
             "for a in \"$@\"; do last=\"$a\"; done\n"
             "[ \"$last\" = slow ] && /bin/sleep 1\n"
             "printf 'answer to %s' \"$last\" > \"$reply\"");
  test::CallHarness h;
  Recorder rec;
  route(h, rec, "codex_exec_chat", R"({"prompt":"slow","model":null,"timeoutMs":180000})", "first");
  route(h, rec, "codex_exec_chat", R"({"prompt":"fast"})", "second");
  // A synchronous command is answered while the chats wait on the CLI.
  route(h, rec, "cancel_analyze_folder", R"({"requestId":"r"})", "sync");
  for (int i = 0; i < 1000 && rec.count < 3; ++i) run_main_queue(10);
  EXPECT_THAT(rec.lines, ::testing::ElementsAre(R"(sync {"error":"No active analysis found for that requestId"})",
                                                R"(first {"ok":{"content":"answer to slow"}})",
                                                R"(second {"ok":{"content":"answer to fast"}})"));
}

// A status check that never answers holds up only the chats' queue, and only
// until its deadline: the studio's preflight, called after it, answers first,
// and the check then answers with what happened.
TEST(BridgeCommands, AHangingStatusCheckTimesOutAndHoldsUpNoOtherQueue) {
  FakeTools fakes;
  const std::string codex = fakes.tool("codex", "exec /bin/sleep 300");
  fakes.env().set("QEL_SANDBOX_RUNNER_SCRIPT", fakes.tool("runner-server.mjs", ""));
  fakes.env().set("QEL_NODE_BIN", fakes.tool("node", R"(echo '{"ok":true,"checks":[]}')"));
  set_queued_deadline_for_tests("codex_login_status", std::chrono::milliseconds(1500));
  test::CallHarness h;
  Recorder rec;
  route(h, rec, "codex_login_status", "{}", "status");
  route(h, rec, "studio_preflight", "{}", "preflight");
  for (int i = 0; i < 1000 && rec.count < 2; ++i) run_main_queue(10);
  set_queued_deadline_for_tests("codex_login_status", std::nullopt);
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_THAT(rec.lines[0], ::testing::StartsWith(R"(preflight {"ok":{"ok":true,"checks":[{"id":"runner_script")"));
  EXPECT_EQ(rec.lines[1], R"(status {"ok":{"available":false,"loggedIn":false,"provider":null,"message":)"
                          R"("Codex CLI unavailable: `codex login status` gave no answer within 1500 ms. Tried `)" +
                              codex + R"(`. Install Codex CLI or set QEL_CODEX_BIN."}})");
}

TEST(BridgeCommands, ArgumentsAreReadInTheirOrder) {
  FakeTools fakes;
  test::CallHarness h;
  struct Case {
    std::string command, args, reply;
  };
  const Case cases[] = {
      {"codex_exec_chat", R"({"model":"x"})",
       R"({"error":"invalid args `prompt` for command `codex_exec_chat`: command codex_exec_chat missing required key prompt"})"},
      {"gemini_exec_chat", R"({"prompt":"p","timeoutMs":-1})",
       R"({"error":"Gemini CLI launcher unavailable. Install pnpm or npx, or set QEL_PNPM_BIN / QEL_NPX_BIN."})"},
      {"gemini_logout", "{}", R"({"ok":null})"},
      {"codex_logout", "{}",
       R"j({"error":"Failed to run codex logout via codex: No such file or directory (os error 2)"})j"},
  };
  for (const Case &c : cases) {
    const std::string got = reply_line(h.call("main", c.command, c.args));
    if (c.command == "gemini_exec_chat") {
      // A negative time-out is refused before the body runs.
      EXPECT_THAT(got, ::testing::HasSubstr("invalid args `timeoutMs` for command `gemini_exec_chat`")) << got;
    } else {
      EXPECT_EQ(got, c.reply) << c.command;
    }
  }
}

// git_repo_clone is in no permission, so only a direct dispatch reaches it.
TEST(BridgeCommands, CloneReadsProviderOwnerRepoDestination) {
  FakeTools fakes;
  test::CallHarness h;
  EXPECT_EQ(reply_line(h.call("main", "git_repo_clone", R"({"provider":"github"})")),
            R"({"error":"Command git_repo_clone not allowed by ACL"})");
  struct Case {
    std::string args, reply;
  };
  const Case cases[] = {
      {R"({"provider":"bitbucket","owner":"a","repo":"b","destination":"/tmp"})",
       R"({"error":"invalid args `provider` for command `git_repo_clone`: unknown variant `bitbucket`, expected `github` or `gitlab`"})"},
      {R"({"provider":"gitlab","repo":"b","destination":"/tmp"})",
       R"({"error":"invalid args `owner` for command `git_repo_clone`: command git_repo_clone missing required key owner"})"},
      {R"({"provider":"github","owner":"a/b","repo":"c","destination":7})",
       R"({"error":"invalid args `destination` for command `git_repo_clone`: invalid type: integer `7`, expected a string"})"},
      {R"({"provider":"github","owner":"a/b","repo":"c","destination":"/tmp"})",
       R"({"error":"GitHub owner must not include `/`"})"},
  };
  for (const Case &c : cases) {
    Recorder rec;
    Invoke inv;
    inv.command = "git_repo_clone";
    ASSERT_TRUE(read_args(inv, c.args).ok()) << c.args;
    inv.states = &h.states;
    inv.reply = rec.channel("git_repo_clone", "clone");
    ASSERT_TRUE(invoke_handler(inv));
    for (int i = 0; i < 500 && rec.count < 1; ++i) run_main_queue(10);
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0], "clone " + c.reply) << c.args;
  }
}

}  // namespace
}  // namespace vc::app
