/*
 * Runs the lookup and start functions against small shell scripts planted by FakeTools, so that
 * real processes, pipes, signals and process groups are exercised. The tests mostly resolve a fake
 * by name, then check both what the call returned and what the script recorded, such as its
 * arguments, environment or process ids. Work that goes on after a call returns is waited for in
 * bounded polls of 250 rounds of 20 ms, about 5 seconds. main() has to set the desktop variables
 * before the tests run, since the browser test depends on them.
 */
#include "bridge/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/text.h"
#include "bridge/fake_tools.h"

namespace vc::bridge {
namespace {
namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::FakeTools;
using test::process_gone;

// main() sets the variable before the tests run; without it getenv() would return null, which
// std::string cannot take.
std::string opened_file() { return std::string(std::getenv("VC_BRIDGE_TEST_ROOT")) + "/opened.txt"; }

TEST(Resolver, OverrideThenCacheThenPathSearchThenBareName) {
  FakeTools fakes;
  // Nothing anywhere: the bare name, and nothing is cached.
  EXPECT_EQ(resolve_executable("git", kGitBinVar).path, "git");
  // The miss above stored nothing, so the new file is found on the next call.
  const std::string found = fakes.tool("git", "exit 0");
  EXPECT_EQ(resolve_executable("git", kGitBinVar).path, found);

  // An override naming nothing is ignored; one naming a file wins on every
  // call and is never cached.
  fakes.env().set("QEL_GIT_BIN", fakes.dir() / "missing/git");
  EXPECT_EQ(resolve_executable("git", kGitBinVar).path, found);
  // The path in `found` is cached by now, so getting `other` back shows that the override is read
  // ahead of the cache.
  const std::string other = fakes.tool("git", "exit 0", fakes.dir() / "other/git");
  fakes.env().set("QEL_GIT_BIN", other);
  EXPECT_EQ(resolve_executable("git", kGitBinVar).path, other);
  fakes.env().unset("QEL_GIT_BIN");

  // The search's hit is kept for the run, even once the file is gone.
  fs::remove(found);
  EXPECT_EQ(resolve_executable("git", kGitBinVar).path, found);
  // A folder of that name, or a file that cannot be run, is no hit.
  fs::create_directories(fakes.bin() + "/codex");
  // A stream creates the file without execute permission, so the search has to pass it over.
  std::ofstream(fakes.bin() + "/pnpm") << "#!/bin/sh\n";
  EXPECT_EQ(resolve_executable("codex").path, "codex");
  EXPECT_EQ(resolve_executable("pnpm").path, "pnpm");
}

TEST(Resolver, ChildPathAppendsTheExistingToolFoldersOnce) {
  FakeTools fakes;
  const std::string home = fakes.home();
  // The expected order is that of kToolFolders, not of creation. .npm-global/bin and .volta/bin
  // are not made here, so they stay out of each result.
  fs::create_directories(home + "/.local/bin");
  fs::create_directories(home + "/.bun/bin");
  fs::create_directories(home + "/nvm-node/bin");
  struct Case {
    std::string path;
    std::optional<std::string> nvm_bin;
    std::string expected;
  };
  // The one absolute tool folder lies outside the private home, so the expectation has to follow
  // the machine the test runs on.
  const std::string tail = fs::exists("/usr/local/bin") ? ":/usr/local/bin" : "";
  const Case cases[] = {
      {"/a:/b", std::nullopt, "/a:/b:" + home + "/.local/bin:" + home + "/.bun/bin" + tail},
      // Already there (with a trailing slash): not appended again.
      {home + "/.local/bin/:/a", std::nullopt, home + "/.local/bin/:/a:" + home + "/.bun/bin" + tail},
      {"/a", home + "/nvm-node/bin", "/a:" + home + "/.local/bin:" + home + "/.bun/bin:" + home + "/nvm-node/bin" + tail},
      // A missing nvm folder adds nothing.
      {"/a", home + "/nvm-gone/bin", "/a:" + home + "/.local/bin:" + home + "/.bun/bin" + tail},
  };
  for (const Case &c : cases) {
    fakes.env().set("PATH", c.path);
    fakes.env().assign("NVM_BIN", c.nvm_bin);
    EXPECT_EQ(augmented_path(), c.expected) << c.path;
  }
  // The child sees it; our own PATH is unchanged.
  fakes.env().set("PATH", fakes.bin());
  fakes.env().unset("NVM_BIN");
  fakes.tool("show-path", "printf '%s' \"$PATH\"");
  auto run = run_command(resolve_executable("show-path"), {});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, fakes.bin() + ":" + home + "/.local/bin:" + home + "/.bun/bin" + tail);
  EXPECT_EQ(std::string(std::getenv("PATH")), fakes.bin());
}

TEST(RunCommand, ArgumentsReachTheToolAsTheyAreWithoutAShell) {
  FakeTools fakes;
  fakes.tool("tool", "/bin/cat; echo out; echo err >&2; exit 3");
  // Three of the arguments would create this file if a shell ever expanded them.
  const std::string marker = fakes.dir() / "pwned";
  const std::vector<std::string> args = {
      "--help", "-c x", "a b", "\"quoted\"", "$(touch " + marker + ")", "`touch " + marker + "`", "; touch " + marker,
      "line\nbreak", "", "*", "100% ^&|<>"};
  auto run = run_command(resolve_executable("tool"), args, {{"EXTRA", "1"}, {"HOME", "/elsewhere"}});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(fakes.args("tool"), args);
  EXPECT_FALSE(fs::exists(marker));
  // Standard input is empty; both streams are captured; the exit code comes back.
  EXPECT_EQ(run->out, "out\n");
  EXPECT_EQ(run->err, "err\n");
  EXPECT_EQ(run->status, 3u);
  const auto env = fakes.environment("tool");
  EXPECT_EQ(env.at("EXTRA"), "1");
  EXPECT_EQ(env.at("HOME"), "/elsewhere");
}

TEST(RunCommand, ExitCodesSignalsInputAndOutputCap) {
  FakeTools fakes;
  // The shell kills itself with signal 9, which is reported as 128 + 9 = 137.
  fakes.tool("killed", "kill -9 $$");
  auto killed = run_command(resolve_executable("killed"), {});
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_EQ(killed->status, 137u);

  // Input larger than a pipe holds, echoed back while it is written.
  fakes.tool("echo-in", "/bin/cat");
  // 3 MiB and 3 bytes. Were the input written in full before any reading, cat would block on its
  // full output pipe and we on its input, so this needs the loop in run_command() to do both by
  // turns.
  std::string input(3 << 20, 'x');
  input += "end";
  RunOptions with_input;
  with_input.input = input;
  auto echoed = run_command(resolve_executable("echo-in"), {}, {}, with_input);
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(echoed->out.size(), input.size());
  EXPECT_TRUE(echoed->out == input);

  // Output up to the cap is kept whole; a stream that passes it ends the
  // run with a failure that names the cap, and the child with it.
  const std::string pid_file = fakes.dir() / "flood.pid";
  // Writes `$1` bytes to standard output and 5005 to standard error, then stays. exec keeps the
  // process id, so the file names the sleeping process too.
  fakes.tool("flood", "echo $$ > '" + pid_file + "'; /usr/bin/head -c \"$1\" /dev/zero; "
                      "/usr/bin/head -c 5000 /dev/zero >&2; echo done >&2; exec /bin/sleep 300");
  RunOptions capped;
  capped.output_cap = 1 << 20;
  capped.bounds.deadline = Deadline::after(std::chrono::seconds(1));
  // Exactly 1048576 bytes, the cap itself, which drain() lets through. The streams are counted
  // apart: with the 5005 bytes of standard error added, the cap would be passed.
  auto within = run_command(resolve_executable("flood"), {std::to_string(1 << 20)}, {}, capped);
  ASSERT_FALSE(within.ok());
  EXPECT_EQ(within.code(), ErrorCode::kDeadlineExceeded);  // it sleeps: nothing passed the cap
  // With no deadline left, only the cap can end this run before the 300 second sleep does.
  capped.bounds.deadline = Deadline::never();
  const auto started = std::chrono::steady_clock::now();
  auto flood = run_command(resolve_executable("flood"), {"20000000"}, {}, capped);
  ASSERT_FALSE(flood.ok());
  EXPECT_EQ(flood.code(), ErrorCode::kResourceExhausted);
  EXPECT_EQ(flood.error(), "Output reached the limit of 1 MiB");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_TRUE(process_gone(std::stol(testing::read_file(pid_file))));
  EXPECT_EQ(byte_count_text(kDefaultOutputCap), "64 MiB");
  EXPECT_EQ(byte_count_text(1000), "1000 bytes");
}

TEST(RunCommand, StartFailuresCarryTheSystemError) {
  FakeTools fakes;
  std::ofstream(fakes.dir() / "plain") << "not a program\n";
  struct Case {
    ResolvedExecutable exe;
    std::string message;
  };
  // The bare name fails in the lookup of program_file(); the two with a slash skip it and fail
  // when launched. The plain file exists but has no execute permission, hence error 13.
  const Case cases[] = {
      {{"codex"}, "No such file or directory (os error 2)"},
      {{fakes.dir() / "missing"}, "No such file or directory (os error 2)"},
      {{fakes.dir() / "plain"}, "Permission denied (os error 13)"},
  };
  for (const Case &c : cases) {
    auto run = run_command(c.exe, {"x"});
    ASSERT_FALSE(run.ok()) << c.exe.path;
    EXPECT_EQ(run.error(), c.message) << c.exe.path;
  }
}

// A child that starts a grandchild in its own group and then waits: a time-out
// or a cancel kills both, and the call returns promptly.
TEST(RunCommand, TimeOutAndCancelKillTheWholeGroup) {
  for (const bool by_cancel : {false, true}) {
    FakeTools fakes;
    const std::string pids = fakes.dir() / "pids";
    // The grandchild's id is written first, then the shell's own. Renaming the finished file makes
    // it appear whole, so whoever sees `pids` can read both numbers. `wait` keeps the shell alive
    // until it is killed.
    fakes.tool("slow", "/bin/sleep 300 & echo $! > '" + pids + ".tmp'; echo $$ >> '" + pids + ".tmp'; /bin/mv '" + pids +
                           ".tmp' '" + pids + "'; echo partial; wait");
    CancelToken cancel;
    RunOptions options;
    options.bounds.cancel = cancel;
    if (!by_cancel) options.bounds.deadline = Deadline::after(std::chrono::milliseconds(400));
    std::thread canceller([&] {
      if (!by_cancel) return;
      // Cancelling waits until both processes exist, or there would be no group to check. After
      // about 5 seconds it cancels regardless, so that the run still ends.
      for (int i = 0; i < 250 && !fs::exists(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    auto run = run_command(resolve_executable("slow"), {}, {}, options);
    // Joined before any ASSERT can leave the test: destroying a joinable std::thread ends the
    // whole program.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_FALSE(run.ok());
    if (by_cancel) {
      EXPECT_EQ(run.code(), ErrorCode::kCancelled);
    } else {
      EXPECT_EQ(run.code(), ErrorCode::kDeadlineExceeded);
      EXPECT_EQ(run.error(), "timed out after 400 ms");
    }
    std::istringstream in(testing::read_file(pids));
    long grandchild = 0, child = 0;
    in >> grandchild >> child;
    // With the 400 ms deadline a slow machine could stop the shell before it wrote its file; this
    // tells that apart from a process left alive.
    ASSERT_GT(grandchild, 0) << "the fake never started";
    EXPECT_TRUE(process_gone(child));
    EXPECT_TRUE(process_gone(grandchild));
  }
}

TEST(RunCommand, ChildThatLeavesAGrandchildBehindReturnsAndTheGrandchildIsStopped) {
  FakeTools fakes;
  const std::string pid_file = fakes.dir() / "grandchild";
  // One grandchild keeps the output pipe open, one has let go of it.
  fakes.tool("forker", "/bin/sleep 300 & echo $! > '" + pid_file + "'\n/bin/sleep 301 >/dev/null 2>&1 & echo $! >> '" +
                           pid_file + "'\necho done");
  // The first grandchild never closes its copy of the output pipe, so the call returns through
  // kExitGrace, about 250 ms after the shell exits, and not through the end of the stream.
  const auto started = std::chrono::steady_clock::now();
  auto run = run_command(resolve_executable("forker"), {});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(run->out, "done\n");
  EXPECT_EQ(run->status, 0u);
  std::istringstream in(testing::read_file(pid_file));
  long first = 0, second = 0;
  in >> first >> second;
  EXPECT_TRUE(process_gone(first));
  EXPECT_TRUE(process_gone(second));
}

TEST(SpawnDetached, StartsInItsOwnSessionOnNullStreamsAndIsReapedOrStopped) {
  FakeTools fakes;
  const std::string info = fakes.dir() / "info";
  // Records process id, session id and the targets of the three standard streams, again renamed
  // into place when complete. The sleep at the end leaves the tool a short life after the record.
  fakes.tool("bg", "s=$(/bin/ps -o sid= -p $$); a=$(/bin/readlink /proc/$$/fd/0); b=$(/bin/readlink /proc/$$/fd/1); "
                   "c=$(/bin/readlink /proc/$$/fd/2); echo $$ $s $a $b $c > '" + info + ".tmp'; /bin/mv '" + info + ".tmp' '" +
                   info + "'; /bin/sleep 0.3");
  ASSERT_TRUE(spawn_detached(resolve_executable("bg"), {"login", "--device-auth"}, {{"GOOGLE_GENAI_USE_GCA", "true"}}).ok());
  ASSERT_TRUE(fakes.wait_ran("bg"));
  for (int i = 0; i < 250 && !fs::exists(info); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_THAT(fakes.args("bg"), ElementsAre("login", "--device-auth"));
  EXPECT_EQ(fakes.environment("bg").at("GOOGLE_GENAI_USE_GCA"), "true");
  std::istringstream in(testing::read_file(info));
  long pid = 0, sid = 0;
  std::string fd0, fd1, fd2;
  in >> pid >> sid >> fd0 >> fd1 >> fd2;
  EXPECT_EQ(pid, sid);
  EXPECT_EQ(fd0 + fd1 + fd2, "/dev/null/dev/null/dev/null");
  // Reaped by us once it ends: not even a zombie remains.
  bool vanished = false;
  // A zombie still has its folder in /proc, so only reaping makes it go away.
  for (int i = 0; i < 250 && !vanished; ++i) {
    vanished = !fs::exists("/proc/" + std::to_string(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(vanished);

  // One that is still waiting when the program stops is ended with it.
  fakes.tool("waits", "echo $$ > '" + info + ".waits'; exec /bin/sleep 300");
  ASSERT_TRUE(spawn_detached(resolve_executable("waits"), {"login", "--device-auth"}).ok());
  // The shell creates this file before echo fills it, so the loop waits for content and not for
  // existence.
  for (int i = 0; i < 250 && testing::read_file(info + ".waits").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const long waiting = std::stol(testing::read_file(info + ".waits"));
  EXPECT_FALSE(process_gone(waiting, 0));
  stop_background_children(std::chrono::milliseconds(100));
  EXPECT_TRUE(process_gone(waiting));

  Status missing = spawn_detached(ResolvedExecutable{"codex"}, {"login", "--device-auth"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to launch background process: No such file or directory (os error 2)");
}

TEST(OpenInBrowser, HandsHttpAddressesToTheDefaultHandlerOnly) {
  fs::remove(opened_file());
  ASSERT_TRUE(open_in_browser("https://example.org/device?x=1").ok());
  bool seen = false;
  // The handler runs as a separate process, so its line may come after the call has returned.
  for (int i = 0; i < 250 && !seen; ++i) {
    seen = testing::read_file(opened_file()).find("https://example.org/device?x=1") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen) << testing::read_file(opened_file());
  // Each is refused with its text quoted unchanged, whether the scheme is another one or there is
  // none.
  for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "not a url"}) {
    Status refused = open_in_browser(url);
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.error(), "Failed to open browser for `" + std::string(url) + "`: only http and https addresses are opened");
  }
}

// Each block needs a fresh detection, while node_runner() keeps its answer for the whole process;
// the kept answer has to be dropped between the blocks.
TEST(NodeRunner, PnpmThenNpxThenNoneDetectedOncePerRun) {
  {
    FakeTools fakes;
    fakes.tool("pnpm", "exit 1");
    fakes.tool("npx", "exit 0");
    EXPECT_EQ(node_runner().kind, NodeRunnerKind::kPnpm);  // started: its exit code does not matter
    EXPECT_THAT(fakes.args("pnpm"), ElementsAre("--version"));
  }
  {
    FakeTools fakes;
    fakes.tool("npx", "exit 0");
    const NodeRunner runner = node_runner();
    EXPECT_EQ(runner.kind, NodeRunnerKind::kNpx);
    EXPECT_EQ(runner.executable->path, fakes.bin() + "/npx");
    // pnpm installed later is not seen until the next run.
    fakes.tool("pnpm", "exit 0");
    EXPECT_EQ(node_runner().kind, NodeRunnerKind::kNpx);
    EXPECT_FALSE(fakes.ran("pnpm"));
  }
  {
    FakeTools fakes;
    EXPECT_EQ(node_runner().kind, NodeRunnerKind::kNone);
    // This second call is answered from the kept kNone, without another search.
    EXPECT_FALSE(node_runner().executable.has_value());
  }
}

}  // namespace
}  // namespace vc::bridge

// The tests' desktop: a private home whose only handler for web addresses
// writes each address to a file, set before anything reads the XDG folders.
int main(int argc, char **argv) {
  // Static, so it is destroyed only as the program exits, after the last test that uses it.
  static vc::testing::TempDir root;
  namespace fs = std::filesystem;
  const fs::path base(root.path());
  fs::create_directories(base / "data/applications");
  fs::create_directories(base / "config");
  fs::create_directories(base / "system");
  const fs::path script = base / "opener.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (base / "opened.txt").string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(base / "data/applications/vc-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(base / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=vc-test-opener.desktop\n"
         "x-scheme-handler/https=vc-test-opener.desktop\n";
  setenv("VC_BRIDGE_TEST_ROOT", base.c_str(), 1);
  setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  // Both system lists point at an empty folder, so handlers installed on the machine cannot take
  // the address.
  setenv("XDG_DATA_DIRS", (base / "system").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (base / "system").c_str(), 1);
  setenv("GIO_USE_VFS", "local", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
