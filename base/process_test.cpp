/*
 * Runs real /bin/sh children and checks what they report through pipes and files, how they end and
 * how long ending them takes; the last two tests cover the PATH search and the private folder.
 * Deaths are observed through /proc, so the tests need Linux. Scripts that leave a grandchild
 * write its pid to a file, and the test waits for that line before it stops anything. Lower time
 * bounds show that a wait or grace was really spent, upper ones that it was cut short or shared.
 */
#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/exit_guard.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::read_file;
using testing::TempDir;

// Whether process `pid` is gone (or a zombie nobody reaped), polled for up
// to `seconds`.
bool gone(long pid, int seconds = 5) {
  // Each second is 50 polls of 20 ms, so the default of 5 gives 250 polls.
  for (int i = 0; i < seconds * 50; ++i) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The command name stands in parentheses and may itself hold a ')', so the last one is
    // searched for. The state letter follows two places on: in "12 (sh) Z 1" the ')' is at 6 and
    // the 'Z' at 8.
    const auto paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// A shell script run as a child.
LaunchOptions script(const std::string &body) {
  LaunchOptions o;
  o.program = "/bin/sh";
  // Arguments appended after the body become the script's $0, $1 and so on.
  o.args = {"sh", "-c", body};
  return o;
}

// Reads to end of file, which comes only when every copy of the pipe's write end is closed. A read
// error also ends the loop and keeps what was read so far.
std::string read_all(UniqueFd &fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// Waits until a file holds a line.
std::string wait_for_line(const std::string &path) {
  // Allows about 5 seconds (500 tries of 10 ms). The newline shows that the line is complete and
  // not just that the file exists.
  for (int i = 0; i < 500; ++i) {
    const std::string text = read_file(path);
    if (text.find('\n') != std::string::npos) return text;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return read_file(path);
}

TEST(Launch, GivesTheChildItsArgumentsEnvironmentFolderAndStreams) {
  TempDir dir;
  // A descriptor of ours that is not closed on exec: the child must not get it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  int pair[2];
  // Both ends close on exec, so the child can have the write end only as the descriptor 7 it is
  // given below.
  ASSERT_EQ(::pipe2(pair, O_CLOEXEC), 0);
  UniqueFd extra_read(pair[0]), extra_write(pair[1]);

  // Each piece of output checks one promise: the arguments, environment and folder, standard input
  // through cat, the absence of the leaked descriptor, the extra descriptor 7, and a session id
  // equal to the shell's own pid.
  LaunchOptions o = script(
      "printf '%s|' \"$0\" \"$1\" \"$ONLY\" \"$(pwd)\"; cat; echo oops >&2; "
      "test -e /proc/self/fd/" + std::to_string(leaked) + " && printf leaked; "
      "printf via-7 >&7; "
      "[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ ] && printf ' own-session'");
  o.args.push_back("first arg");
  o.args.push_back("$(not expanded)");
  // This list replaces our environment, and the script calls cat, ps and tr by bare name, so it
  // carries a PATH.
  o.environment = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  o.working_dir = dir.path();
  o.input = ChildStdio::kPipe;
  o.output = ChildStdio::kPipe;
  o.error_file = dir / "errors";
  o.extra_fds = {{extra_write.get(), 7}};
  auto child = launch(std::move(o));
  ::close(leaked);
  ASSERT_TRUE(child.ok()) << child.error();
  // Our copy of the write end has to go, or reading extra_read to its end below would never
  // finish.
  extra_write.reset();
  ASSERT_EQ(::write(child->input().get(), "in\n", 3), 3);
  // Closing the pipe gives cat its end of file; without it the script would never get past cat and
  // read_all() would hang.
  child->input().reset();
  const std::string out = read_all(child->output());
  EXPECT_EQ(out, "first arg|$(not expanded)|this|" + dir.path() + "|in\n own-session");
  EXPECT_EQ(read_all(extra_read), "via-7");
  auto status = child->wait({});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code(), 0u);
  EXPECT_EQ(read_file(dir / "errors"), "oops\n");
}

TEST(Launch, StartFailuresAreTheSystemsErrors) {
  TempDir dir;
  dir.write("plain", "not a program\n");
  struct Case {
    std::string program, working_dir, message;
  };
  // In the third case the program exists, so the error can only come from the working folder.
  const Case cases[] = {
      {dir / "missing", "", "No such file or directory (os error 2)"},
      {dir / "plain", "", "Permission denied (os error 13)"},
      {"/bin/true", dir / "no-such-folder", "No such file or directory (os error 2)"},
      {"", "", "No such file or directory (os error 2)"},
  };
  for (const Case &c : cases) {
    LaunchOptions o;
    o.program = c.program;
    o.working_dir = c.working_dir;
    // The failure has to come from launch() itself, not as the exit code of a child that did
    // start.
    auto child = launch(std::move(o));
    ASSERT_FALSE(child.ok()) << c.program;
    EXPECT_EQ(child.error(), c.message) << c.program;
  }
}

// A child and the grandchild it leaves in its group: terminating ends both,
// SIGTERM first (a child that handles it exits at once), SIGKILL after the
// grace for one that ignores it.
TEST(Child, TerminateEndsTheWholeGroupWithinTheGrace) {
  TempDir dir;
  for (const bool ignores_term : {false, true}) {
    const std::string pids = dir / (ignores_term ? "stubborn" : "polite");
    // An ignored signal stays ignored across fork and exec, so with the trap the sleep ignores
    // SIGTERM too, and only SIGKILL ends the pair. The trap comes before the echo, so once the
    // pids are in the file it is in force.
    LaunchOptions o = script(std::string(ignores_term ? "trap '' TERM; " : "") + "/bin/sleep 300 & echo $! $$ > '" +
                             pids + "'; wait");
    auto child = launch(std::move(o));
    ASSERT_TRUE(child.ok()) << child.error();
    std::istringstream in(wait_for_line(pids));
    long grandchild = 0, leader = 0;
    in >> grandchild >> leader;
    ASSERT_GT(grandchild, 0);
    EXPECT_FALSE(child->exited());
    const auto started = SteadyClock::now();
    const ExitStatus status = child->terminate(milliseconds(400));
    const auto took = SteadyClock::now() - started;
    if (ignores_term) {
      // 128 + 9 = 137: nothing reacts to SIGTERM, so the full 400 ms pass before SIGKILL.
      EXPECT_EQ(status.code(), 128u + SIGKILL);
      EXPECT_GE(took, milliseconds(400));
    } else {
      // 128 + 15 = 143: the shell dies of SIGTERM, so the grace must not be waited out.
      EXPECT_EQ(status.code(), 128u + SIGTERM);
      EXPECT_LT(took, milliseconds(400));
    }
    EXPECT_TRUE(gone(leader));
    EXPECT_TRUE(gone(grandchild));
    EXPECT_FALSE(child->valid() && !child->exited());
  }
}

TEST(Child, GoingEndsItsGroupAndWaitStopsAtItsBounds) {
  TempDir dir;
  long grandchild = 0;
  {
    // The inner block exists for its end: the Child is destroyed there, and the grandchild must go
    // with it.
    auto child = launch(script("/bin/sleep 300 & echo $! > '" + dir / "pid" + "'; wait"));
    ASSERT_TRUE(child.ok());
    grandchild = std::stol(wait_for_line(dir / "pid"));

    const auto started = SteadyClock::now();
    // This wait has to leave the child running, since the second wait below uses the same one.
    auto timed = child->wait({Deadline::after(milliseconds(150))});
    ASSERT_FALSE(timed.ok());
    EXPECT_EQ(timed.code(), ErrorCode::kDeadlineExceeded);
    EXPECT_EQ(timed.error(), "timed out after 150 ms");
    EXPECT_GE(SteadyClock::now() - started, milliseconds(150));

    CancelToken cancel;
    // The cancel comes from another thread because wait() blocks this one. With no deadline and a
    // child that sleeps for 300 seconds, it is what ends the wait.
    std::thread canceller([&] {
      std::this_thread::sleep_for(milliseconds(100));
      cancel.cancel();
    });
    auto cancelled = child->wait({Deadline::never(), cancel});
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.code(), ErrorCode::kCancelled);
    EXPECT_FALSE(child->exited());  // a stopped wait leaves the child running
  }
  EXPECT_TRUE(gone(grandchild));
}

TEST(Child, TerminateAllSharesOneGrace) {
  std::vector<Child> children;
  for (int i = 0; i < 4; ++i) {
    auto child = launch(script("trap '' TERM; while :; do /bin/sleep 1; done"));
    ASSERT_TRUE(child.ok());
    children.push_back(std::move(child).value());
  }
  std::this_thread::sleep_for(milliseconds(100));  // the traps are set
  std::vector<Child *> all;
  // The pointers are taken only once the vector has stopped growing, as push_back may move its
  // elements.
  for (Child &c : children) all.push_back(&c);
  const auto started = SteadyClock::now();
  terminate_all(all, milliseconds(300));
  // Each child ignores SIGTERM and so uses up the grace. Four graces in turn would take 4 x 300 =
  // 1200 ms, over this bound; one shared grace takes about 300.
  EXPECT_LT(SteadyClock::now() - started, milliseconds(1000));
  for (Child &c : children) {
    EXPECT_TRUE(c.exited());
    // For a child that has already ended, terminate() gives the status it ended with.
    EXPECT_EQ(c.terminate().code(), 128u + SIGKILL);
  }
}

// What exits is reaped at once, what runs past its deadline is ended, and the
// program's stop ends the rest.
TEST(Background, ReapsEndsAndStops) {
  auto quick = launch(script("exit 0"));
  // With exec the sleep takes over the shell's pid, so the pid noted below is the sleep itself.
  auto late = launch(script("exec /bin/sleep 300"));
  auto lasting = launch(script("exec /bin/sleep 300"));
  ASSERT_TRUE(quick.ok() && late.ok() && lasting.ok());
  // The pids are noted first, because the Child objects are moved away next.
  const pid_t quick_pid = quick->pid(), late_pid = late->pid(), lasting_pid = lasting->pid();
  keep_in_background(std::move(quick).value(), Deadline::never());
  keep_in_background(std::move(late).value(), Deadline::after(milliseconds(200)));
  keep_in_background(std::move(lasting).value(), Deadline::never());
  // Waits up to 5 seconds for the count to fall to one: the quick child exits by itself and the
  // late one passes its 200 ms deadline.
  for (int i = 0; i < 250 && background_children() > 1; ++i) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(background_children(), 1u);
  // Looks at /proc directly, since gone() would accept a zombie too.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(quick_pid)));  // reaped, not a zombie
  EXPECT_TRUE(gone(late_pid));
  EXPECT_FALSE(gone(lasting_pid, 0));
  stop_background_children(milliseconds(200));
  EXPECT_TRUE(gone(lasting_pid));
  EXPECT_EQ(background_children(), 0u);
}

TEST(FindProgram, SearchesThePathValueForAnExecutableFile) {
  TempDir dir;
  dir.write("a/tool", "#!/bin/sh\n");
  dir.write("b/tool", "#!/bin/sh\n");
  fs::permissions(dir / "b/tool", fs::perms::owner_all);
  fs::create_directories(dir / "c/tool");
  // The first two folders hold decoys: a/tool is a file that was not made executable, and c/tool
  // is a folder. The search has to pass over both to reach b.
  const std::string path = dir / "a" + ":" + dir / "c" + ":" + dir / "b";
  EXPECT_EQ(find_program("tool", path), dir / "b/tool");
  EXPECT_EQ(find_program("missing", path), std::nullopt);
  EXPECT_EQ(find_program("b/tool", path), std::nullopt);
}

TEST(PrivateFolder, OnlyItsOwnerEntersAndItGoesWithItsObject) {
  TempDir dir;
  fs::path made;
  {
    // The "sessions" folder does not exist yet, so make_at() has to create the parent as well.
    auto folder = PrivateFolder::make_at(fs::path(dir / "sessions") / "one");
    ASSERT_TRUE(folder.ok()) << folder.error();
    made = folder->path();
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file in a subfolder means that the removal has to be recursive.
    testing::write_file(made / "deep/inside.txt");
    EXPECT_FALSE(PrivateFolder::make_at(made).ok());  // never one that exists
    // The move must not delete the folder; it goes when the block ends.
    PrivateFolder moved = std::move(folder).value();
    EXPECT_TRUE(fs::exists(made / "deep/inside.txt"));
  }
  EXPECT_FALSE(fs::exists(made));

  testing::ScopedEnv env;
  env.set("TMPDIR", dir.path());
  auto temporary = PrivateFolder::make_temporary("qel-test-");
  ASSERT_TRUE(temporary.ok()) << temporary.error();
  EXPECT_EQ(temporary->path().parent_path(), fs::path(dir.path()));
  EXPECT_TRUE(temporary->path().filename().string().starts_with("qel-test-"));
  const fs::path temporary_path = temporary->path();
  // An explicit remove() deletes the folder while its object still lives.
  temporary->remove();
  EXPECT_FALSE(fs::exists(temporary_path));
}

}  // namespace
}  // namespace vc
