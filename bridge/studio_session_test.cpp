/*
 * Checks the line parsers, the event payload, the settings and the session life cycle without a
 * real runner. The pure functions are tested with tables of input and result. The session cases
 * put a shell script in place of `node`, open a session against it and then look at the processes,
 * folders and events that result. Events arrive from the runner's reader threads, so they are
 * collected under a mutex and waited for by polling. Time limits in the cases are chosen below the
 * time-out or grace that a wrong path would use up.
 */
#include "bridge/studio_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/events.h"
#include "bridge/fake_tools.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vc::bridge {
namespace {

namespace fs = std::filesystem;
using test::FakeTools;

TEST(StudioStatusLine, ParsesStatusAndReadyLines) {
  // The blanks around the line show that the parser trims before it looks for the prefix.
  auto full = parse_status_line("  STATUS {\"phase\":\"installing\",\"message\":\"m\",\"errorCode\":\"e\",\"progress\":7} ");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->phase, "installing");
  EXPECT_EQ(full->message, "m");
  EXPECT_EQ(full->error_code, "e");
  EXPECT_EQ(full->progress, 7.0);
  // All of these are valid JSON after the prefix, so they give a status; what is missing or of the
  // wrong type keeps its default.
  for (const char *defaults : {"STATUS {}", "STATUS [1]", "STATUS 3", "STATUS {\"phase\":1,\"progress\":\"5\"}"}) {
    auto s = parse_status_line(defaults);
    ASSERT_TRUE(s) << defaults;
    EXPECT_EQ(s->phase, "resolving");
    EXPECT_EQ(s->message, "");
    EXPECT_FALSE(s->progress);
  }
  // Here the text is empty, no JSON or more than one JSON value, or the prefix is not exactly
  // "STATUS " in capitals.
  for (const char *none : {"STATUS", "STATUS ", "STATUS not json", "STATUS {} {}", "status {}", "READY 1"}) {
    EXPECT_FALSE(parse_status_line(none)) << none;
  }
  // An empty optional stands for a refused line. 65535 and 65536 sit on both sides of the port
  // limit, and "READY 8o" ends in a letter.
  struct {
    const char *line;
    std::optional<std::uint16_t> port;
  } ready[] = {{"READY 0", 0},          {"READY 65535", 65535}, {"READY +80", 80},   {"READY   81", 81},
               {"READY 65536", {}},     {"READY -1", {}},       {"READY 80 x", {}},  {"READY ", {}},
               {"READY 8o", {}},        {"READY", {}}};
  for (const auto &c : ready) EXPECT_EQ(parse_ready_line(c.line), c.port) << c.line;
}

TEST(StudioStatusLine, PayloadClampsAndRoundsProgress) {
  // `out` is the JSON text of the number. Progress stays floating point after rounding, hence
  // "100.0" and not "100". NaN has to come out as null, just like an absent value.
  struct {
    std::optional<double> in;
    const char *out;
  } cases[] = {{150.0, "100.0"}, {-3.0, "0.0"},   {42.5, "43.0"}, {6.0, "6.0"},
               {std::nullopt, "null"}, {std::numeric_limits<double>::quiet_NaN(), "null"}};
  for (const auto &c : cases) {
    const OrderedJson payload = studio_status_payload("ns_1", "installing", std::nullopt, std::nullopt, c.in);
    // Comparing the whole text also pins the order of the keys and the empty strings for an absent
    // message and error code.
    EXPECT_EQ(payload.dump(), std::string("{\"sessionId\":\"ns_1\",\"phase\":\"installing\",\"message\":\"\","
                                          "\"errorCode\":\"\",\"progress\":") + c.out + "}");
  }
}

TEST(StudioSettingsTest, TimeoutsAndHosts) {
  testing::ScopedEnv env;
  // Cleared first, so that values from the environment the tests run in cannot stand in for the
  // defaults.
  env.unset("QEL_SANDBOX_INSTALL_TIMEOUT_MS");
  env.unset("QEL_SANDBOX_BUILD_TIMEOUT_MS");
  env.unset("QEL_SANDBOX_ALLOWED_GIT_HOSTS");
  StudioSettings s = read_studio_settings();
  EXPECT_EQ(s.install_timeout_ms, 90000u);
  EXPECT_EQ(s.build_timeout_ms, 60000u);
  EXPECT_EQ(s.allowed_git_hosts, "github.com,gitlab.com");

  // Blanks are not trimmed for numbers, so " 5" gives the default. 18446744073709551616 is 2^64,
  // one more than fits. "0" is kept, which shows that only unreadable text falls back.
  struct {
    const char *value;
    std::uint64_t install;
  } timeouts[] = {{" 5", 90000}, {"-5", 90000}, {"+5", 5}, {"0", 0}, {"18446744073709551616", 90000}, {"", 90000}};
  for (const auto &t : timeouts) {
    env.set("QEL_SANDBOX_INSTALL_TIMEOUT_MS", t.value);
    EXPECT_EQ(read_studio_settings().install_timeout_ms, t.install) << t.value;
  }
  env.set("QEL_SANDBOX_ALLOWED_GIT_HOSTS", " GitHub.com ,, git.Example.org ");
  EXPECT_EQ(read_studio_settings().allowed_git_hosts, "github.com,git.example.org");
  // Set but empty is not the same as unset: no host is listed, and the defaults do not come back.
  env.set("QEL_SANDBOX_ALLOWED_GIT_HOSTS", "");
  EXPECT_EQ(read_studio_settings().allowed_git_hosts, "");
}

TEST(StudioIds, ShapesOfIdsAndTokens) {
  const std::string id = make_studio_id("ns");
  EXPECT_TRUE(id.starts_with("ns_"));
  // The part between prefix and process id is a clock reading, so only the two ends can be
  // compared.
  EXPECT_TRUE(id.ends_with("_" + std::to_string(::getpid())));
  const std::string a = make_bridge_token(), b = make_bridge_token();
  EXPECT_NE(a, b);
  // 4 characters of prefix and 40 random ones.
  ASSERT_EQ(a.size(), 44u);
  EXPECT_TRUE(a.starts_with("tok_"));
  for (char c : a.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << a;
}

// Events of the studio, collected.
class StudioEvents {
 public:
  StudioEvents() {
    // The sink is called from the runners' reader threads as well as from the thread that opens a
    // session, so the list is touched only under the mutex.
    set_event_sink([this](const std::string &name, const OrderedJson &payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (name == kStudioStatusEvent) events_.push_back(payload);
    });
  }
  // The sink holds `this`, so it is taken out before the list and the mutex go.
  ~StudioEvents() { set_event_sink(nullptr); }
  // Returns a copy, so that callers can walk the events while more arrive.
  std::vector<OrderedJson> all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits until an event with that message arrived.
  bool wait_for_message(const std::string &message, int seconds = 5) {
    // 50 rounds of 20 ms make one second, so the default waits about five seconds before it gives
    // up.
    for (int i = 0; i < seconds * 50; ++i) {
      for (const auto &e : all()) {
        if (e["message"] == message) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<OrderedJson> events_;
};

// Sessions against a stand-in runner: a fake `node` whose script the case
// gives.
class StudioSessionFake : public ::testing::Test {
 protected:
  StudioSessionFake() {
    // Each of these would change the arguments that the cases expect.
    for (const char *name : {"QEL_NODE_BIN", "QEL_PNPM_BIN", "QEL_NPM_BIN", "QEL_SANDBOX_INSTALL_TIMEOUT_MS",
                             "QEL_SANDBOX_BUILD_TIMEOUT_MS", "QEL_SANDBOX_ALLOWED_GIT_HOSTS"}) {
      tools.env().unset(name);
    }
    // The file only has to be found: the fake `node` gets its path as first argument and runs the
    // case's shell script.
    dir.write("runner-server.mjs", "// stand-in\n");
    tools.env().set("QEL_SANDBOX_RUNNER_SCRIPT", dir / "runner-server.mjs");
    places.local_data_dir = [this]() -> Result<fs::path> { return fs::path(dir / "data"); };
    // Far below the normal 20 seconds, so that the case which is never ready ends soon, yet long
    // enough for a shell to start.
    places.ready_timeout = std::chrono::milliseconds(1500);
  }
  // Members are destroyed from the last to the first: the event sink is taken out, then `state`
  // stops any runner that a failed case left open, and only after that does the temporary folder
  // go.
  FakeTools tools;
  testing::TempDir dir;
  StudioPlaces places;
  StudioRuntimeState state;
  StudioEvents events;
};

TEST_F(StudioSessionFake, OpensWithTheTokenOnStandardInputAndClosesTheWholeGroup) {
  // The runner reads the token, says where it listens, reports on both
  // streams, starts a helper of its own and waits for its input to end.
  tools.tool("node",
             "read token\nprintf '%s' \"$token\" > '" + dir / "token" +
                 "'\n/bin/sleep 600 &\necho $! > '" + dir / "helper" +
                 "'\necho 'READY 0x'\necho 'READY 0'\necho 'STATUS {\"phase\":\"installing\",\"progress\":150}'\n"
                 "echo 'STATUS {\"message\":\"on stderr\"}' >&2\necho 'READY 5' >&2\n/bin/cat > /dev/null\nwait");
  auto opened = studio_open_session(state, places);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string id = (*opened)["sessionId"];
  EXPECT_TRUE(id.starts_with("ns_"));
  const fs::path session_dir = fs::path(dir / "data") / "qel-studio" / id;
  EXPECT_TRUE(fs::is_directory(session_dir));
  EXPECT_TRUE(fs::is_directory(fs::path(dir / "data") / "qel-studio-cache"));
  // Only the owner may enter; the mask leaves out everything but the permission bits.
  EXPECT_EQ(fs::status(fs::path(dir / "data") / "qel-studio").permissions() & fs::perms::all, fs::perms::owner_all);

  std::string token;
  int pid = -1;
  {
    auto held = state.sessions.lock();
    ASSERT_TRUE(held.ok());
    const StudioSession &s = (**held).at(id);
    // Port 0 shows three things: the bad "READY 0x" was skipped, 0 is accepted as a port, and the
    // "READY 5" on standard error was not used.
    EXPECT_EQ(s.port, 0);
    token = s.token;
    pid = s.runner_pid;
  }
  // The arguments can be read only once the fake has run.
  ASSERT_TRUE(tools.wait_ran("node"));
  const auto args = tools.args("node");
  const std::vector<std::string> expected = {dir / "runner-server.mjs", "--node-bin", "node", "--session-id", id,
                                             "--root", session_dir.string(), "--cache-root",
                                             (fs::path(dir / "data") / "qel-studio-cache").string(), "--token", "",
                                             "--allowed-git-hosts", "github.com,gitlab.com", "--install-timeout-ms",
                                             "90000", "--build-timeout-ms", "60000", "--pnpm-bin", "pnpm", "--npm-bin",
                                             "npm"};
  // The whole list is compared, so a changed order or a new option fails here. The tools appear
  // under their bare names because no variable overrides them.
  EXPECT_EQ(args, expected);
  // The token must not show up in any argument, since other users can read a command line.
  for (const auto &a : args) EXPECT_EQ(a.find("tok_"), std::string::npos);
  for (int i = 0; i < 250 && testing::read_file(dir / "token").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The runner read the same token from its input that the state holds for the session.
  EXPECT_EQ(testing::read_file(dir / "token"), token);

  // The two streams are read apart, so either may come first.
  ASSERT_TRUE(events.wait_for_message("on stderr"));
  std::vector<OrderedJson> all;
  // Polls for up to five seconds; the open may return before the line after READY has been read.
  for (int i = 0; i < 250; ++i) {
    all = events.all();
    if (std::any_of(all.begin(), all.end(), [](const OrderedJson &e) { return e["phase"] == "installing"; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Two events come from the open itself, "resolving" and "ready", and one from each of the
  // runner's streams.
  ASSERT_GE(all.size(), 4u);
  // The first event is known for certain, since it is sent before the child starts.
  EXPECT_EQ(all[0].dump(), "{\"sessionId\":\"" + id +
                               "\",\"phase\":\"resolving\",\"message\":\"Starting sandbox runner\",\"errorCode\":\"\","
                               "\"progress\":0.0}");
  bool saw_ready = false, saw_clamped = false;
  for (const auto &e : all) {
    // The "ready" event and the "installing" line come from different threads, so they are
    // searched for and not expected at fixed places.
    saw_ready = saw_ready || (e["phase"] == "ready" && e["message"] == "Sandbox runner ready" && e["progress"] == 2.0);
    // The runner reported 150; the payload limits it to 100.
    saw_clamped = saw_clamped || (e["phase"] == "installing" && e["progress"] == 100.0);
    EXPECT_NE(e["phase"], "READY");
  }
  EXPECT_TRUE(saw_ready);
  EXPECT_TRUE(saw_clamped);

  const long helper = std::stol(testing::read_file(dir / "helper"));
  // The blanks and the line feed around the id have to be trimmed away before the look-up.
  auto closed = studio_close_session(state, "  " + id + "\n");
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed->dump(), "{\"ok\":true}");
  EXPECT_TRUE(test::process_gone(pid));
  // The helper is a process the runner started itself, so this shows that the whole group was
  // stopped and not just the child.
  EXPECT_TRUE(test::process_gone(helper));
  EXPECT_FALSE(fs::exists(session_dir));
  // The cache is shared between sessions and stays when one of them closes.
  EXPECT_TRUE(fs::exists(fs::path(dir / "data") / "qel-studio-cache"));
  // Closing the same session again, an unknown one or a blank id is a success as well.
  for (const std::string &again : {id, std::string("unknown"), std::string("   ")}) {
    EXPECT_EQ(studio_close_session(state, again)->dump(), "{\"ok\":true}");
  }
}

// A failed open leaves neither a runner nor a session folder behind.
TEST_F(StudioSessionFake, ReadinessFailures) {
  const fs::path sessions = fs::path(dir / "data") / "qel-studio";
  // Ends without READY: fails at once, not after the time-out.
  tools.tool("node", "echo 'READY nope'\nexit 3");
  const auto start = std::chrono::steady_clock::now();
  auto ended = studio_open_session(state, places);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), "Sandbox runner terminated before reporting readiness");
  // The limit is below the ready time-out of 1500 ms, so this passes only if the end of the output
  // broke off the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
  EXPECT_TRUE(fs::is_empty(sessions));

  // Never ready: times out, and the runner is stopped rather than left.
  tools.tool("node", "echo $$ > '" + dir / "pid" + "'\necho 'READY 99999'\n/bin/sleep 600");
  auto timed_out = studio_open_session(state, places);
  ASSERT_FALSE(timed_out.ok());
  // "READY 99999" is above the port range, so it counts as no port and the wait runs to its end.
  EXPECT_EQ(timed_out.error(), "Timed out waiting for sandbox runner readiness");
  // The script wrote the shell's own process id, which is the child that had to be stopped.
  EXPECT_TRUE(test::process_gone(std::stol(testing::read_file(dir / "pid"))));
  EXPECT_TRUE(fs::is_empty(sessions));

  // The program's stop ends the wait at once.
  CancelToken stop;
  // Cancelled before the open begins, so studio_open_session returns at its check ahead of
  // start_child and no runner is started.
  stop.cancel();
  const auto cancelled_at = std::chrono::steady_clock::now();
  auto cancelled = studio_open_session(state, places, {Deadline::never(), stop});
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.code(), ErrorCode::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::milliseconds(1400));
  EXPECT_TRUE(fs::is_empty(sessions));

  // The child cannot be started, so no runner takes over the folder; `folder` itself has to remove
  // it.
  tools.env().set("QEL_NODE_BIN", dir / "missing-node");
  auto missing = studio_open_session(state, places);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to start sandbox runner: No such file or directory (os error 2)");
  // No failed open so far may have left an entry in the map.
  EXPECT_TRUE(state.sessions.lock().value()->empty());
  EXPECT_TRUE(fs::is_empty(sessions));

  // The script is looked up before the child is started, so this error comes first although `node`
  // is still missing.
  tools.env().set("QEL_SANDBOX_RUNNER_SCRIPT", dir / "gone.mjs");
  auto no_script = studio_open_session(state, places);
  ASSERT_FALSE(no_script.ok());
  EXPECT_TRUE(no_script.error().starts_with("Could not locate scripts/sandbox/runner-server.mjs. Searched:\n- " +
                                            (dir / "gone.mjs")));

  places.local_data_dir = []() -> Result<fs::path> { return Error::not_found("no home"); };
  EXPECT_EQ(studio_open_session(state, places).error(), "Failed to resolve app local data dir: no home");
  // A plain file where the data folder should be makes creating the folder below it fail.
  dir.write("file", "x");
  places.local_data_dir = [this]() -> Result<fs::path> { return fs::path(dir / "file"); };
  EXPECT_TRUE(studio_open_session(state, places).error().starts_with("Failed to create sandbox session dir: "));
}

TEST_F(StudioSessionFake, PoisonedLock) {
  tools.tool("node", "echo $$ > '" + dir / "pid" + "'\necho 'READY 7'\n/bin/cat > /dev/null");
  // Poisoned before the open, which gets as far as a ready runner and fails only when it registers
  // the session.
  state.sessions.poison_for_test();
  auto opened = studio_open_session(state, places);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Sandbox runtime state lock poisoned");
  // The runner was running and ready, yet no map entry owned it; the failed open itself has to
  // stop it.
  EXPECT_TRUE(test::process_gone(std::stol(testing::read_file(dir / "pid"))));
  EXPECT_EQ(studio_close_session(state, "x").error(), "Sandbox runtime state lock poisoned");
  // A blank id is answered before the lock is asked for, so it succeeds even now.
  EXPECT_TRUE(studio_close_session(state, " ").ok());
}

// Closing stops the runner without holding the sessions' lock meanwhile (the
// windows ask it on every frame navigation), and no status of the closed
// session is sent once the close has returned.
TEST_F(StudioSessionFake, CloseStopsTheRunnerOutsideTheLockAndItsReadersWithIt) {
  // The script ignores both SIGTERM and the end of its input, so nothing short of a forced kill
  // ends it. Its steady ticks show whether a reader goes on after the close.
  tools.tool("node", "trap '' TERM\necho 'READY 7'\nwhile :; do echo 'STATUS {\"message\":\"tick\"}'; "
                     "/bin/sleep 0.01; done");
  auto opened = studio_open_session(state, places);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string id = (*opened)["sessionId"];
  ASSERT_TRUE(events.wait_for_message("tick"));
  // The close blocks for the grace, so it runs on another thread while this one tries the lock.
  auto closing = std::async(std::launch::async, [&] { return studio_close_session(state, id); });
  // The runner ignores SIGTERM: the close takes its whole grace, and the lock
  // stays free meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto asked = std::chrono::steady_clock::now();
  // Port 7 was this session's, so "false" shows that its entry has already left the map although
  // its process still runs.
  EXPECT_FALSE(studio_serves_preview(state, "http://127.0.0.1:7/preview/x/"));
  // Had the close held the lock, this call would have waited for the rest of the grace of 1000 ms,
  // of which only about 200 ms have passed.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
  // Proves that the stop was still going on when the lock was found free; otherwise the check
  // above would show nothing.
  EXPECT_EQ(closing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(closing.get().ok());
  // The readers are joined before the close returns, so the count must stand still from here on,
  // with no tick under way.
  const std::size_t sent = events.all().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(events.all().size(), sent);
}

TEST_F(StudioSessionFake, ClosingAllStopsEveryRunnerAndDeletesEveryFolder) {
  // Both runners append to one file, one process id per line. Each also has a helper and waits for
  // it, so closing the input alone does not end the shell.
  tools.tool("node", "echo $$ >> '" + dir / "pids" + "'\necho 'READY 7'\n/bin/sleep 600 &\n/bin/cat > /dev/null\nwait");
  std::vector<fs::path> folders;
  for (int i = 0; i < 2; ++i) {
    auto opened = studio_open_session(state, places);
    ASSERT_TRUE(opened.ok()) << opened.error();
    folders.push_back(fs::path(dir / "data") / "qel-studio" / (*opened)["sessionId"].get<std::string>());
    ASSERT_TRUE(fs::is_directory(folders.back()));
  }
  const auto started = std::chrono::steady_clock::now();
  studio_close_all_sessions(state, std::chrono::milliseconds(300));
  // The grace given is 300 ms for both together; the limit leaves room for joining the readers and
  // deleting the folders.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  EXPECT_TRUE(state.sessions.lock().value()->empty());
  for (const auto &folder : folders) EXPECT_FALSE(fs::exists(folder));
  std::istringstream pids(testing::read_file(dir / "pids"));
  int stopped = 0;
  for (long pid; pids >> pid; ++stopped) EXPECT_TRUE(test::process_gone(pid));
  // Without this count an empty file would let the loop above pass without checking a single
  // process.
  EXPECT_EQ(stopped, 2);
}

// A frame may show only the previews of the runners of open sessions.
TEST(StudioPreviewAddress, OnlyPreviewsOfOpenSessions) {
  StudioRuntimeState state;
  EXPECT_FALSE(studio_serves_preview(state, "http://127.0.0.1:40123/preview/abc/index.html"));
  {
    // Entries are put in directly, with a port and no runner, since the address check reads
    // nothing but the port.
    auto held = state.sessions.lock();
    ASSERT_TRUE(held.ok());
    (**held)["ns_1_1"].port = 40123;
    (**held)["ns_2_1"].port = 0;  // not ready: serves nothing
  }
  // The bare "/preview/" is enough; nothing has to follow it.
  for (const char *yes : {"http://127.0.0.1:40123/preview/abc/index.html", "http://127.0.0.1:40123/preview/"}) {
    EXPECT_TRUE(studio_serves_preview(state, yes)) << yes;
  }
  // Each address differs from a valid one in one respect: a port that is off by one, shorter or
  // longer, another path, scheme or host, or a user name before the host. Port 0 is refused
  // although a session with that port is in the map.
  for (const char *no : {"http://127.0.0.1:40124/preview/abc/index.html", "http://127.0.0.1:4012/preview/abc/",
                         "http://127.0.0.1:401234/preview/abc/", "http://127.0.0.1:40123/prepare",
                         "http://127.0.0.1:40123/previews/abc/", "http://127.0.0.1:40123", "https://127.0.0.1:40123/preview/a/",
                         "http://localhost:40123/preview/a/", "http://127.0.0.1.example.org:40123/preview/a/",
                         "http://user@127.0.0.1:40123/preview/a/", "http://127.0.0.1:0/preview/a/", ""}) {
    EXPECT_FALSE(studio_serves_preview(state, no)) << no;
  }
  state.sessions.poison_for_test();
  // The same address was accepted above. When the lock cannot be had, the answer is no.
  EXPECT_FALSE(studio_serves_preview(state, "http://127.0.0.1:40123/preview/abc/index.html"));
}

}  // namespace
}  // namespace vc::bridge
