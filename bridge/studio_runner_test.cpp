/*
 * Pins down the script search, the tool overrides and the preflight report. The search tests
 * mostly use invented paths and compare whole lists, so order and duplicates count. The preflight
 * tests put a shell-scripted `node` in place of the real one and feed its output through the full
 * path from script lookup to verdict. The last test runs the real runner and is skipped where
 * Node.js is not found. Since the code under test reads environment variables, each test first
 * clears the ones that could disturb it.
 */
#include "bridge/studio_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/fake_tools.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"

namespace vc::bridge {
namespace {

namespace fs = std::filesystem;
using test::FakeTools;

// Clears the four override variables on construction, so settings on the developer's machine
// cannot change a result. Declare it before the first call under test and make further changes
// through `env`.
class StudioToolsEnv {
 public:
  StudioToolsEnv() {
    for (const char *name : {"QEL_NODE_BIN", "QEL_PNPM_BIN", "QEL_NPM_BIN", "QEL_SANDBOX_RUNNER_SCRIPT"}) env.unset(name);
  }
  testing::ScopedEnv env;
};

TEST(StudioNodeTools, DefaultsOverridesAndThePrefixOfNodeAlone) {
  StudioToolsEnv e;
  NodeTools tools = resolve_node_tools();
  EXPECT_EQ(tools.node_bin, "node");
  EXPECT_EQ(tools.pnpm_bin, "pnpm");
  EXPECT_EQ(tools.npm_bin, "npm");

  // Unescaped, the value is \\?\C:\node\node.exe. The same prefix on the pnpm path below must
  // survive, because only the node path is stripped.
  e.env.set("QEL_NODE_BIN", "\\\\?\\C:\\node\\node.exe");
  e.env.set("QEL_PNPM_BIN", "\\\\?\\C:\\pnpm");
  // A blank value counts as unset, so the default name comes back.
  e.env.set("QEL_NPM_BIN", " \t ");
  tools = resolve_node_tools();
  EXPECT_EQ(tools.node_bin, "C:\\node\\node.exe");
  EXPECT_EQ(tools.pnpm_bin, "\\\\?\\C:\\pnpm");
  EXPECT_EQ(tools.npm_bin, "npm");

  e.env.set("QEL_NODE_BIN", " /opt/node/bin/node ");  // taken untrimmed
  e.env.set("QEL_NPM_BIN", std::string("np\xff", 3));  // not UTF-8: unset
  tools = resolve_node_tools();
  EXPECT_EQ(tools.node_bin, " /opt/node/bin/node ");
  EXPECT_EQ(tools.npm_bin, "npm");
}

TEST(StudioRunnerSearch, CandidatesInOrder) {
  StudioToolsEnv e;
  // The newline and outer spaces go, the space inside the file name stays.
  e.env.set("QEL_SANDBOX_RUNNER_SCRIPT", "  /x/my runner.mjs \n");
  const RunnerSearch search{fs::path("/res"), fs::path("/a/b/app/vellumcraft"), fs::path("/w/one/two")};
  // Two paths occur twice on purpose: the /res one, which two resource entries share, and the one
  // under /, where both upward walks end. Removing duplicates while building the list would break
  // this comparison.
  const std::vector<fs::path> expected = {
      "/x/my runner.mjs",
      "/res/scripts/sandbox/runner-server.mjs",
      "/res/_up_/scripts/sandbox/runner-server.mjs",
      "/res/scripts/sandbox/runner-server.mjs",
      "/res/runner-server.mjs",
      "/a/b/app/vellumcraft/scripts/sandbox/runner-server.mjs",
      "/a/b/app/scripts/sandbox/runner-server.mjs",
      "/a/b/scripts/sandbox/runner-server.mjs",
      "/a/scripts/sandbox/runner-server.mjs",
      "/scripts/sandbox/runner-server.mjs",
      "/w/one/scripts/sandbox/runner-server.mjs",  // the working folder itself is no candidate
      "/w/scripts/sandbox/runner-server.mjs",
      "/scripts/sandbox/runner-server.mjs",
  };
  EXPECT_EQ(runner_script_candidates(search), expected);

  // A blank override adds no entry at all, so the resource folder's first place moves to the
  // front.
  e.env.set("QEL_SANDBOX_RUNNER_SCRIPT", "   ");
  EXPECT_EQ(runner_script_candidates(search).front(), fs::path("/res/scripts/sandbox/runner-server.mjs"));
  EXPECT_TRUE(runner_script_candidates(RunnerSearch{}).empty());

  // At most 8 from a deep executable path.
  const RunnerSearch deep{std::nullopt, fs::path("/1/2/3/4/5/6/7/8/9/10/exe"), std::nullopt};
  // The walk counts the executable's own path as its first level: exe, 10, 9, 8, 7, 6, 5 and 4
  // make eight, so it stops before /1/2/3.
  const auto list = runner_script_candidates(deep);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.back(), fs::path("/1/2/3/4/scripts/sandbox/runner-server.mjs"));
}

TEST(StudioRunnerSearch, FindsTheFirstFileAndListsTwelveWhenNone) {
  StudioToolsEnv e;
  testing::TempDir dir;
  // A folder of the script's name does not count; the executable's parent does.
  fs::create_directories(dir / "res/scripts/sandbox/runner-server.mjs");
  dir.write("top/scripts/sandbox/runner-server.mjs", "// runner\n");
  // top/bin/exe is never created, as the walk only needs its path: it tries top/bin/exe, then
  // top/bin, then finds the script under top.
  const RunnerSearch search{fs::path(dir / "res"), fs::path(dir / "top/bin/exe"), std::nullopt};
  auto found = find_runner_script(search);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, fs::path(dir / "top/scripts/sandbox/runner-server.mjs"));

  // The variable wins when it names a file, and is only listed when not.
  dir.write("mine.mjs", "// mine\n");
  e.env.set("QEL_SANDBOX_RUNNER_SCRIPT", " " + (dir / "mine.mjs") + " ");
  EXPECT_EQ(*find_runner_script(search), fs::path(dir / "mine.mjs"));

  e.env.set("QEL_SANDBOX_RUNNER_SCRIPT", "/nowhere/runner.mjs");
  // One override, four resource places and eight executable levels already make 13 candidates. The
  // message stops at 12, so /a/b/c and everything from /w/x are missing from it, while the
  // repeated /r path uses up two lines.
  const RunnerSearch none{fs::path("/r"), fs::path("/a/b/c/d/e/f/g/h/i/exe"), fs::path("/w/x")};
  auto missing = find_runner_script(none);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "Could not locate scripts/sandbox/runner-server.mjs. Searched:\n"
            "- /nowhere/runner.mjs\n"
            "- /r/scripts/sandbox/runner-server.mjs\n"
            "- /r/_up_/scripts/sandbox/runner-server.mjs\n"
            "- /r/scripts/sandbox/runner-server.mjs\n"
            "- /r/runner-server.mjs\n"
            "- /a/b/c/d/e/f/g/h/i/exe/scripts/sandbox/runner-server.mjs\n"
            "- /a/b/c/d/e/f/g/h/i/scripts/sandbox/runner-server.mjs\n"
            "- /a/b/c/d/e/f/g/h/scripts/sandbox/runner-server.mjs\n"
            "- /a/b/c/d/e/f/g/scripts/sandbox/runner-server.mjs\n"
            "- /a/b/c/d/e/f/scripts/sandbox/runner-server.mjs\n"
            "- /a/b/c/d/e/scripts/sandbox/runner-server.mjs\n"
            "- /a/b/c/d/scripts/sandbox/runner-server.mjs");
  e.env.unset("QEL_SANDBOX_RUNNER_SCRIPT");
  // With no candidates the message is just its heading, line break included.
  EXPECT_EQ(find_runner_script(RunnerSearch{}).error(), "Could not locate scripts/sandbox/runner-server.mjs. Searched:\n");
}

// Preflight against a stand-in for Node.js that prints what a case says.
class StudioPreflight : public ::testing::Test {
 protected:
  // Points the override at a file that exists, so the lookup succeeds even with an empty
  // RunnerSearch and each test reaches the `node` step.
  StudioPreflight() {
    for (const char *name : {"QEL_NODE_BIN", "QEL_PNPM_BIN", "QEL_NPM_BIN"}) tools.env().unset(name);
    dir.write("runner-server.mjs", "// stand-in\n");
    tools.env().set("QEL_SANDBOX_RUNNER_SCRIPT", dir / "runner-server.mjs");
  }
  // A fake `node` whose standard output is `out` (printf format), standard
  // error `err` and exit code `code`.
  Result<OrderedJson> run(const std::string &out, const std::string &err = "", int code = 0) {
    // Both texts land inside single quotes in a shell script and are read as printf formats. They
    // must therefore hold no single quote and no stray percent sign, and a backslash followed by n
    // turns into a line break.
    tools.tool("node", "printf '" + out + "'\nprintf '" + err + "' >&2\nexit " + std::to_string(code));
    return studio_preflight(RunnerSearch{});
  }
  FakeTools tools;
  testing::TempDir dir;
};

TEST_F(StudioPreflight, ReadsTheRunnersReport) {
  // Mixes good and malformed entries: a check without an id, a bare 7, an "ok" that is a string, a
  // numeric message and a numeric errorCode. The blank space around the JSON must not hinder
  // parsing.
  auto report = run(
      "  {\"ok\":true,\"checks\":[{\"id\":\"node\",\"ok\":true,\"message\":\"Node found\"},{\"ok\":true},7,"
      "{\"id\":\"pm\",\"ok\":\"yes\",\"message\":3}],\"manager\":\"npm\",\"managerBin\":\"/usr/bin/npm\","
      "\"errorCode\":5}\n\n",
      "  warn: slow disk \n");
  ASSERT_TRUE(report.ok()) << report.error();
  // The runner claims ok, yet the verdict is false because the 7 and the "yes" count as failed
  // checks. Comparing the dumped text also fixes the key order, and the diagnostics are the
  // trimmed standard error, as the runner sent none.
  EXPECT_EQ(report->dump(),
            "{\"ok\":false,\"checks\":[{\"id\":\"runner_script\",\"ok\":true,\"message\":\"Runner script found at " +
                (dir / "runner-server.mjs") +
                "\"},{\"id\":\"node\",\"ok\":true,\"message\":\"Node found\"},{\"id\":\"unknown\",\"ok\":true,"
                "\"message\":\"\"},{\"id\":\"unknown\",\"ok\":false,\"message\":\"\"},{\"id\":\"pm\",\"ok\":false,"
                "\"message\":\"\"}],\"manager\":\"npm\",\"managerBin\":\"/usr/bin/npm\",\"errorCode\":\"\","
                "\"diagnostics\":\"warn: slow disk\"}");
  const auto args = tools.args("node");
  // The script path comes first, and the tool names are the defaults because their variables were
  // cleared.
  EXPECT_EQ(args, (std::vector<std::string>{dir / "runner-server.mjs", "--preflight", "true", "--node-bin", "node",
                                            "--pnpm-bin", "pnpm", "--npm-bin", "npm"}));
}

TEST_F(StudioPreflight, VerdictNeedsEveryCheckTheRunnersOkAndExitZero) {
  // The first case meets every condition. Each later one breaks something: the exit code, a single
  // check, the type of "ok", or the outer value being an array.
  struct Case {
    std::string out;
    int code;
    bool ok;
  } cases[] = {
      {"{\"ok\":true,\"checks\":[{\"id\":\"a\",\"ok\":true}],\"diagnostics\":\"fine\"}", 0, true},
      {"{\"ok\":true,\"checks\":[{\"id\":\"a\",\"ok\":true}]}", 1, false},
      {"{\"ok\":true,\"checks\":[{\"id\":\"a\",\"ok\":false}]}", 0, false},
      {"{\"ok\":\"true\",\"checks\":[]}", 0, false},
      {"[1,2]", 0, false},
  };
  for (const Case &c : cases) {
    auto report = run(c.out, "from stderr", c.code);
    // Every case must still give a report; a negative verdict is not a failed Result.
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ((*report)["ok"], c.ok) << c.out;
  }
  // Diagnostics kept when given, else standard error; an array keeps only
  // the script check.
  EXPECT_EQ((*run(cases[0].out, "ignored"))["diagnostics"], "fine");
  auto array = run("[1,2]", " err text ");
  // The one check left is runner_script, which is added before the runner is started.
  EXPECT_EQ((*array)["checks"].size(), 1u);
  EXPECT_EQ((*array)["diagnostics"], "err text");
  EXPECT_EQ((*array)["manager"], "");
}

TEST_F(StudioPreflight, OutputThatIsNoSingleJsonValueFails) {
  // Nothing at all, two values in a row, and a log line ahead of the JSON. The doubled backslash
  // reaches printf, which prints the line break.
  for (const char *out : {"", "{}{}", "starting\\n{\"ok\":true}"}) {
    auto report = run(out, " boom \\n");
    ASSERT_FALSE(report.ok()) << out;
    EXPECT_TRUE(report.error().starts_with("Sandbox preflight produced invalid JSON: ")) << report.error();
    EXPECT_TRUE(report.error().ends_with(". stderr: boom")) << report.error();
  }
}

TEST_F(StudioPreflight, MissingNodeFailsAndMissingScriptIsAReport) {
  // The script exists here, so the failure comes from starting the program, not from the lookup.
  tools.env().set("QEL_NODE_BIN", dir / "no-such-node");
  auto failed = studio_preflight(RunnerSearch{});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to run sandbox preflight: No such file or directory (os error 2)");

  // QEL_NODE_BIN still names a missing program, yet a report comes back: the script lookup returns
  // before the node program is started.
  tools.env().set("QEL_SANDBOX_RUNNER_SCRIPT", dir / "gone.mjs");
  auto report = studio_preflight(RunnerSearch{});
  ASSERT_TRUE(report.ok());
  const std::string m = "Could not locate scripts/sandbox/runner-server.mjs. Searched:\n- " + (dir / "gone.mjs");
  OrderedJson expected = {{"ok", false},
                          {"checks", OrderedJson::array({{{"id", "runner_script"}, {"ok", false}, {"message", m}}})},
                          {"manager", ""},
                          {"managerBin", ""},
                          {"errorCode", "runner_not_found"},
                          {"diagnostics", m}};
  EXPECT_EQ(*report, expected);
}

// Our own runner in preflight mode, with the machine's Node.js and npm.
TEST(StudioRunnerPreflight, OurRunnerReportsEveryCheck) {
  StudioToolsEnv e;
  e.env.set("QEL_SANDBOX_RUNNER_SCRIPT", testing::source_dir() / "scripts/sandbox/runner-server.mjs");
  // Without this, a machine lacking Node.js would get a failed Result instead of a report. The
  // name "node" is what the preflight uses too, since the override is cleared.
  if (!search_path("node", augmented_path())) GTEST_SKIP() << "no Node.js on this machine";
  auto report = studio_preflight(RunnerSearch{});
  ASSERT_TRUE(report.ok()) << report.error();
  // Holds only if every check the runner makes passes on this machine.
  EXPECT_TRUE((*report)["ok"].get<bool>()) << report->dump();
  std::vector<std::string> ids;
  for (const auto &c : (*report)["checks"]) ids.push_back(c["id"]);
  // runner_script comes from the C++ side and stands first; the other three follow in the order
  // the runner lists them.
  EXPECT_EQ(ids, (std::vector<std::string>{"runner_script", "node", "package_manager", "build_tools"}));

  // No package manager: the runner says which check failed and exits non-zero.
  e.env.set("QEL_PNPM_BIN", "/nonexistent/pnpm");
  e.env.set("QEL_NPM_BIN", "/nonexistent/npm");
  report = studio_preflight(RunnerSearch{});
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_FALSE((*report)["ok"].get<bool>());
  EXPECT_EQ((*report)["errorCode"], "package_manager_missing");
  // Index 2 is package_manager, by the order of ids checked above.
  EXPECT_EQ((*report)["checks"][2]["ok"], false);
  EXPECT_EQ((*report)["manager"], "");
}

}  // namespace
}  // namespace vc::bridge
