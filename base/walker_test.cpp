/*
 * Builds small directory trees in a temporary folder, walks them with walk_tree or
 * walk_tree_sequential, and checks the result against hand-written sets or against git's own
 * answers. GitEnv changes the process environment, and run passes that environment on, so a GitEnv
 * has to exist before the git calls and walks that should see only the fixture's rules. For
 * unordered checks, collect gathers entries into sets that can be compared with git_files and
 * git_ignored. For ordered checks, ordered_calls records the visitor's calls as text, so that
 * walks with different thread counts can be compared line by line.
 */
#include "base/walker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"

// POSIX leaves this declaration to the program. Passing it to the child is what makes the
// variables set by GitEnv reach git.
extern char **environ;

namespace vc {
namespace {

namespace fs = std::filesystem;

// ---- helpers ---------------------------------------------------------------

using testing::TempDir;
using testing::write_file;
using ::testing::Contains;
using ::testing::Not;

// Runs a program with an argument vector; returns its standard output.
std::string run(const std::vector<std::string> &argv, const std::string &input = "") {
  // Index 0 is the read end and index 1 the write end. The child reads its input from in_pipe and
  // writes its output to out_pipe.
  int out_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // The child must not keep the write end of its own input. If it did, a program that reads to the
  // end, such as check-ignore with --stdin, would never see the end of its input.
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  std::vector<char *> args;
  // The pointers refer to the strings in argv, which outlive the spawn call. The list has to end
  // with a null pointer, and argv must hold at least a program name because args[0] is what gets
  // looked up.
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent's copies of the child's ends are closed next. While the parent still held
  // out_pipe[1], the read loop below would wait forever for an end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // posix_spawnp returns an error number instead of setting errno. A program that can't be started
  // gives an empty string, which is what have_git relies on.
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return {};
  }
  // Input is written on its own thread while this one reads. With both on one thread, a long path
  // list could fill the input pipe while the child is blocked on a full output pipe, and neither
  // side would move again.
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < input.size()) {
      const ssize_t n = ::write(in_pipe[1], input.data() + off, input.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::close(in_pipe[1]);
  });
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  // The thread uses input and in_pipe by reference, so it has to finish before this function
  // returns.
  writer.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// Splits at NUL bytes without adding an empty field after a final NUL: "a\0b\0" gives "a" and "b",
// as start reaches 4, the size of the text. Empty fields in between are kept, and git_ignored
// needs them to count in fours. If the last field has no NUL, end is npos and substr cuts the
// length to what is left.
std::vector<std::string> split_nul(const std::string &text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Uses lstat, so a link to a regular file does not count. A path that doesn't exist gives false.
bool is_regular(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Sets make the result independent of the order in which entries arrive, so walks with different
// thread counts can be compared directly.
struct Collected {
  std::set<std::string> files;    // regular files, relative
  std::set<std::string> entries;  // every yielded entry below the root, relative
  std::set<std::string> errors;
  WalkEnd end = WalkEnd::Completed;
};

// Walks like git looks at a work tree: ".git" folders are not entered.
Collected collect(const std::string &root, WalkOptions options, std::size_t threads = 1) {
  options.threads = threads;
  Collected c;
  std::mutex m;
  // The outer lambda is a factory for visitors. Visitors on different threads share c and m by
  // reference, so the lock is held for the whole call.
  c.end = walk_tree(root, options, [&] {
    return [&](const WalkEntry &e) {
      std::lock_guard<std::mutex> lock(m);
      // Errors are sorted out first, so a folder that can't be read adds its path to errors and
      // the walk goes on.
      if (e.is_error()) {
        c.errors.insert(std::string(e.relative()));
        return WalkAction::Continue;
      }
      // The root itself has depth 0 and an empty relative path, and neither git nor all_entries
      // lists it.
      if (e.depth == 0) return WalkAction::Continue;
      if (e.kind == WalkKind::Dir && e.name == ".git") return WalkAction::Skip;
      c.entries.insert(std::string(e.relative()));
      if (e.kind == WalkKind::File) c.files.insert(std::string(e.relative()));
      return WalkAction::Continue;
    };
  });
  return c;
}

// Every entry below `root` (not entering ".git" or links), relative.
std::vector<std::string> all_entries(const std::string &root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      // Without this call the iterator would still descend into ".git" on the next step, because
      // continue only skips recording the folder itself.
      it.disable_recursion_pending();
      continue;
    }
    out.push_back(fs::relative(it->path(), root).string());
  }
  return out;
}

// Git's own answers for a work tree: the untracked, not ignored regular files
// (ls-files), and which entries are ignored (check-ignore).
std::set<std::string> git_files(const std::string &root) {
  std::set<std::string> out;
  // The list can also hold links, and tracked files that have since been deleted. The is_regular
  // test removes both, which matches what collect puts into files.
  for (const auto &p : split_nul(run({"git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"})))
    if (is_regular(root + "/" + p)) out.insert(p);
  return out;
}

std::set<std::string> git_ignored(const std::string &root, const std::vector<std::string> &paths) {
  std::string input;
  for (const auto &p : paths) input += p + '\0';
  // With -v, -n and -z, git answers each path with four fields: source, line number, pattern and
  // path. Paths without a match are reported too, with the first three fields empty. --no-index
  // makes the answer depend on the rules alone and not on what is tracked.
  const auto fields = split_nul(run({"git", "-C", root, "check-ignore", "--no-index", "--stdin", "-z", "-v", "-n"}, input));
  std::set<std::string> out;
  for (std::size_t i = 0; i + 3 < fields.size(); i += 4) {
    const std::string &source = fields[i];
    const std::string &pattern = fields[i + 2];
    // A match is not yet an ignore, because -v also reports negated patterns. The fields
    // ".gitignore", "3", "!keep.log", "keep.log" mean the path was included again, so it is left
    // out of the set.
    if (!source.empty() && !(pattern.size() > 0 && pattern[0] == '!')) out.insert(fields[i + 3]);
  }
  return out;
}

// A private HOME and git configuration so the user's own settings never
// reach git or the walker.
class GitEnv {
 public:
  explicit GitEnv(const std::string &home) {
    env_.set("HOME", home);
    env_.set("XDG_CONFIG_HOME", home + "/.config");
    env_.set("GIT_CONFIG_NOSYSTEM", "1");
    // These three could point git at another configuration, repository or work tree, whatever HOME
    // and the -C argument say.
    env_.unset("GIT_CONFIG_GLOBAL");
    env_.unset("GIT_DIR");
    env_.unset("GIT_WORK_TREE");
    fs::create_directories(home);
  }

 private:
  testing::ScopedEnv env_;
};

void git_init(const std::string &dir) { run({"git", "init", "-q", dir}); }

// Relies on run returning an empty string when git can't be started.
bool have_git() { return !run({"git", "--version"}).empty(); }

// ---- behaviour ---------------------------------------------------------------

TEST(Walker, HonoursEveryRuleSource) {
  TempDir t;
  const std::string r = t.path() + "/repo";
  GitEnv env(t.path() + "/home");
  git_init(r);
  write_file(t.path() + "/home/.config/git/ignore", "*.global\n");
  write_file(r + "/.git/info/exclude", "*.excluded\n");
  write_file(r + "/.gitignore", "*.log\nbuild/\n/top-only\n");
  write_file(r + "/.ignore", "*.dotignore\n!keep.log\n");
  write_file(r + "/sub/.gitignore", "!again.log\nlocal\n");
  for (const char *f : {"a.txt", "b.log", "keep.log", "c.global", "d.excluded", "e.dotignore", "build/x", "top-only",
                        "sub/top-only", "sub/again.log", "sub/local", "sub/b.log", ".hidden", ".config/h"})
    write_file(r + "/" + f);

  // The two "*.log" exceptions show the precedence: "!keep.log" in .ignore beats .gitignore, and
  // "!again.log" in sub beats the rule from the parent folder. "/top-only" is anchored, so
  // sub/top-only stays. Dot files are walked like others.
  const auto c = collect(r, WalkOptions{});
  EXPECT_EQ(c.files, (std::set<std::string>{".gitignore", ".ignore", "a.txt", "keep.log", "sub/.gitignore",
                                            "sub/top-only", "sub/again.log", ".hidden", ".config/h"}));
  // "build" is pruned, so nothing below it is even looked at.
  EXPECT_THAT(c.entries, Not(Contains("build")));

  // Turning off git rules brings back b.log and build/x, while .ignore keeps working.
  WalkOptions no_git;
  no_git.git_ignore = false;
  const auto c2 = collect(r, no_git);
  EXPECT_THAT(c2.files, Contains("b.log"));
  EXPECT_THAT(c2.files, Contains("build/x"));
  EXPECT_THAT(c2.files, Not(Contains("e.dotignore")));

  // Without .ignore nothing includes keep.log again, so "*.log" from .gitignore removes it.
  WalkOptions no_dot;
  no_dot.dot_ignore = false;
  const auto c3 = collect(r, no_dot);
  EXPECT_THAT(c3.files, Contains("e.dotignore"));
  EXPECT_THAT(c3.files, Not(Contains("keep.log")));
}

TEST(Walker, GitRulesOnlyInsideARepository) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/plain";
  write_file(r + "/.gitignore", "*.log\n");
  write_file(r + "/.ignore", "*.tmp\n");
  write_file(r + "/a.log");
  write_file(r + "/b.tmp");
  // No git command runs in this test. A .git folder with a HEAD file is enough for the walker to
  // treat inner as a repository.
  write_file(r + "/inner/.git/HEAD", "ref: refs/heads/main\n");
  write_file(r + "/inner/.gitignore", "*.o\n");
  write_file(r + "/inner/x.o");
  write_file(r + "/inner/y.log");
  const auto c = collect(r, WalkOptions{});
  EXPECT_THAT(c.files, Contains("a.log"));
  EXPECT_THAT(c.files, Not(Contains("b.tmp")));
  // A repository below the root has its own rules; the outer .gitignore is
  // not part of it.
  EXPECT_THAT(c.files, Not(Contains("inner/x.o")));
  // The outer "*.log" does not reach into the inner repository, and it doesn't apply to a.log
  // either, since the outer folder is no repository. The outer .ignore works without one, so b.tmp
  // is dropped.
  EXPECT_THAT(c.files, Contains("inner/y.log"));
}

TEST(Walker, IgnoreFilesAboveTheRootApply) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/repo";
  git_init(r);
  write_file(r + "/.gitignore", "sub/hidden/\n/sub/*.log\n*.tmp\n");
  write_file(r + "/sub/hidden/a");
  write_file(r + "/sub/x.log");
  write_file(r + "/sub/deep/x.log");
  write_file(r + "/sub/y.tmp");
  write_file(r + "/sub/z.txt");
  const auto c = collect(r + "/sub", WalkOptions{});
  EXPECT_EQ(c.files, (std::set<std::string>{"deep/x.log", "z.txt"}));
  // Git agrees, from inside the folder.
  if (have_git()) {
    std::set<std::string> git;
    for (const auto &p : split_nul(run({"git", "-C", r + "/sub", "ls-files", "-z", "--others", "--exclude-standard"})))
      git.insert(p);
    EXPECT_EQ(c.files, git);
  }
}

TEST(Walker, OverridesExcludeAndPrune) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/r";
  for (const char *f : {"a.log", "docs/x.md", "src/docs/y.md", "src/z.c", "!bang"}) write_file(r + "/" + f);
  auto overrides = std::make_shared<IgnoreRules>();
  // A glob added here excludes what it matches. "!" has no special meaning, so "!bang" removes the
  // file of that literal name. The leading slash in "/docs/" ties it to the root, which leaves
  // src/docs alone.
  overrides->add_glob("*.log");
  overrides->add_glob("/docs/");
  overrides->add_glob("!bang");
  WalkOptions o;
  o.overrides = overrides;
  const auto c = collect(r, o);
  EXPECT_EQ(c.files, (std::set<std::string>{"src/docs/y.md", "src/z.c"}));
}

TEST(Walker, LinksAreReportedButNotFollowed) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/r";
  write_file(r + "/real/f");
  write_file(t.path() + "/outside/g");
  fs::create_directory_symlink(t.path() + "/outside", r + "/link-dir");
  fs::create_symlink(r + "/real/f", r + "/link-file");
  std::vector<std::pair<std::string, WalkKind>> seen;
  walk_tree_sequential(r, WalkOptions{}, [&](const WalkEntry &e) {
    seen.push_back({std::string(e.relative()), e.kind});
    return WalkAction::Continue;
  });
  // Siblings come in no promised order, so the list is sorted before it is compared. The file g
  // behind link-dir must not appear.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, WalkKind>> expected = {
      {"", WalkKind::Dir}, {"link-dir", WalkKind::Symlink}, {"link-file", WalkKind::Symlink},
      {"real", WalkKind::Dir}, {"real/f", WalkKind::File}};
  EXPECT_EQ(seen, expected);
}

TEST(Walker, SkipQuitErrorsAndOrder) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/r";
  for (const char *f : {"a/1", "a/2", "b/1", "c"}) write_file(r + "/" + f);
  fs::create_directories(r + "/locked");
  ::chmod((r + "/locked").c_str(), 0);
  // Root can list a folder whatever its mode, so the error for "locked" is expected only for other
  // users.
  const bool root_user = ::geteuid() == 0;

  // Depth first on one thread: a folder's contents come right after it.
  std::vector<std::string> order;
  walk_tree_sequential(r, WalkOptions{}, [&](const WalkEntry &e) {
    if (e.is_error()) order.push_back("error:" + std::string(e.relative()));
    else order.push_back(std::string(e.relative()));
    return e.name == "b" ? WalkAction::Skip : WalkAction::Continue;
  });
  const auto pos = [&](const std::string &s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  // The later of the two children must sit exactly two places after "a". If "a" is at 3, its
  // children fill 4 and 5, with nothing from another folder in between.
  EXPECT_EQ(pos("a/1") < pos("a/2") ? pos("a/2") : pos("a/1"), pos("a") + 2);
  EXPECT_THAT(order, Not(Contains("b/1")));
  if (!root_user) {
    EXPECT_THAT(order, Contains("error:locked").Times(1));
  }

  // Quit stops every worker.
  for (std::size_t threads : {1u, 4u}) {
    std::atomic<int> files{0};
    WalkOptions o;
    o.threads = threads;
    const WalkEnd end = walk_tree(r, o, [&] {
      return [&](const WalkEntry &e) {
        // Only the call that raises the counter to 1 quits. Other workers may each count one more
        // file before they stop, hence the limit of one per thread below.
        if (e.kind == WalkKind::File && ++files == 1) return WalkAction::Quit;
        return WalkAction::Continue;
      };
    });
    EXPECT_EQ(end, WalkEnd::Quit);
    // A worker may finish the entry it holds; nothing more.
    EXPECT_LE(files.load(), static_cast<int>(threads));
  }
  ::chmod((r + "/locked").c_str(), 0755);
}

TEST(Walker, CancelFlagStopsEveryWorker) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/r";
  // Makes 2041 entries: the root, 40 folders and 2000 files. Seeing fewer than that shows that the
  // walk stopped early.
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 50; ++f) write_file(r + "/d" + std::to_string(d) + "/f" + std::to_string(f));
  for (std::size_t threads : {1u, 4u}) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> seen{0};
    std::atomic<int> after_cancel{0};
    WalkOptions o;
    o.threads = threads;
    o.cancel = cancel;
    const WalkEnd end = walk_tree(r, o, [&] {
      return [&](const WalkEntry &) {
        // Tested before the counter is raised, so the 100th call, which sets the flag itself, is
        // normally not counted. The join below makes sure the flag is set before that call
        // returns.
        if (cancel->load()) ++after_cancel;
        if (++seen == 100) {
          // Another thread cancels, as cancel_analyze_folder does.
          std::thread([cancel] { cancel->store(true); }).join();
        }
        return WalkAction::Continue;
      };
    });
    EXPECT_EQ(end, WalkEnd::Cancelled);
    EXPECT_LT(seen.load(), 2041);
    // A worker may finish the entry it holds; nothing more.
    EXPECT_LE(after_cancel.load(), static_cast<int>(threads));
  }
}

TEST(Walker, NamesNeedNotBeUtf8) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/r";
  git_init(r);
  // The byte 0xE9 alone is not valid UTF-8, yet "?" has to match it as one character, so "caf?"
  // removes the first file. The longer name ending in ".keep" stays.
  write_file(r + "/.gitignore", "caf?\n!caf\xe9.keep\n");
  write_file(r + "/caf\xe9");
  write_file(r + "/caf\xe9.keep");
  write_file(r + "/\xff\xfe dir/x");
  const auto c = collect(r, WalkOptions{});
  EXPECT_EQ(c.files, (std::set<std::string>{".gitignore", "caf\xe9.keep", "\xff\xfe dir/x"}));
}

// ---- differential against git --------------------------------------------

std::string random_pattern(std::mt19937 &rng) {
  // Valid globs are mixed with broken ones, such as the unclosed "[a-" and the trailing backslash
  // in "a\\", since the walker has to agree with git on those too. A line that starts with "#n" is
  // a comment, while "\\#n" matches that name.
  static const char *segments[] = {
      "a",     "b",     "ab",   "a.c",   "*.c",   "*.o",   "*",     "**",     "?",       "a*",    "[ab]",
      "[!a]*", "[a-c]", "\\#n", "\\!n",  "caf?",  "[[:alpha:]]*",   "a\\*",   "b*",      "*b",    "x y",
      "dir",   "d*",    "?.c",  "**/a",  "[^b]",  "*[[:digit:]]",   "a?",     ".h",      "#n",    "[]a]",
      "a**",   "**b",   "b**/a", "[a-",  "a\\",
  };
  // Gives a number from 0 to n - 1, so n must be at least 1. Each call advances rng, so adding or
  // moving one changes all later patterns and trees.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::string p;
  const int roll = static_cast<int>(pick(10));
  if (roll < 2) p += "!";
  if (pick(5) == 0) p += "/";
  const std::size_t count = 1 + pick(3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) p += "/";
    p += segments[pick(std::size(segments))];
  }
  if (pick(5) == 0) p += "/";
  // Git drops plain trailing spaces but keeps one escaped by a backslash, so both forms are
  // produced.
  if (pick(12) == 0) p += "  ";
  if (pick(15) == 0) p += "\\ ";
  return p;
}

void random_tree(std::mt19937 &rng, const std::string &dir, int depth) {
  static const char *names[] = {"a",  "b",   "ab",  "a.c", "b.o", ".h", "x y",     "#n",  "!n",  "caf\xe9",
                                "[a]", "a*", "dir", "d1",  "Ab",  "a ", "b.c",     "a.o", "ba",  "7"};
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::size_t count = 2 + pick(5);
  std::set<std::string> used;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = names[pick(std::size(names))];
    // A repeated name is skipped, since it could otherwise ask for a file where a folder already
    // stands. The folder may therefore end up with fewer entries than count, but never with none.
    if (!used.insert(name).second) continue;
    const std::string path = dir + "/" + name;
    // Starting from depth 0, folders can be nested three deep. At depth 3 only files are made.
    if (depth < 3 && pick(3) == 0) {
      fs::create_directories(path);
      random_tree(rng, path, depth + 1);
    } else {
      write_file(path);
    }
  }
  if (pick(2) == 0) {
    std::string text;
    for (std::size_t i = 0, n = 1 + pick(5); i < n; ++i) text += random_pattern(rng) + "\n";
    write_file(dir + "/.gitignore", text);
  }
}

// The rule files of a fixture, for failure messages.
std::string describe_rules(const std::string &root, const std::string &home) {
  std::string out;
  auto add = [&](const std::string &label, const std::string &path) {
    if (!fs::exists(path)) return;
    out += "--- " + label + "\n" + testing::read_file(path);
  };
  for (const auto &e : all_entries(root))
    if (fs::path(e).filename() == ".gitignore") add(e, root + "/" + e);
  add("info/exclude", root + "/.git/info/exclude");
  // A global file left over from an earlier round is printed as well. The .gitconfig shown last
  // tells which is in force: if it's there, global-ignore counts, otherwise the one under .config
  // does.
  add("~/global-ignore", home + "/global-ignore");
  add("~/.config/git/ignore", home + "/.config/git/ignore");
  add("~/.gitconfig", home + "/.gitconfig");
  return out;
}

TEST(WalkerDifferential, AgreesWithGitOnGeneratedTrees) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  TempDir t;
  GitEnv env(t.path() + "/home");
  // The fixed seed repeats the same trees on each run with the same standard library, so the round
  // number in a failure message is enough to find the case again.
  std::mt19937 rng(20240601);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string r = t.path() + "/r" + std::to_string(round);
    git_init(r);
    random_tree(rng, r, 0);
    std::string exclude, global;
    for (int i = 0; i < 2; ++i) exclude += random_pattern(rng) + "\n";
    for (int i = 0; i < 2; ++i) global += random_pattern(rng) + "\n";
    write_file(r + "/.git/info/exclude", exclude);
    // Alternate between core.excludesFile and the XDG default.
    if (round % 2 == 0) {
      write_file(t.path() + "/home/.gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
      write_file(t.path() + "/home/global-ignore", global);
    } else {
      // Removing the configuration is what makes git return to its default path. The reverse needs
      // no cleanup, as core.excludesFile replaces that default.
      fs::remove(t.path() + "/home/.gitconfig");
      write_file(t.path() + "/home/.config/git/ignore", global);
    }
    // Rounds 3, 10, 17 and so on add a link whose target may not exist. Neither git_files nor
    // collect counts it as a regular file.
    if (round % 7 == 3) fs::create_symlink("a", r + "/sym");

    const auto expected = git_files(r);
    const auto entries = all_entries(r);
    const auto ignored = git_ignored(r, entries);
    for (std::size_t threads : {1u, 3u}) {
      const auto c = collect(r, WalkOptions{}, threads);
      ASSERT_EQ(c.files, expected) << "round " << round << " threads " << threads << "\n"
                                   << describe_rules(r, t.path() + "/home");
      for (const auto &e : entries) {
        // Checks both directions: an entry git ignores must not be visited, and one it doesn't
        // ignore must be. Files inside an ignored folder count as ignored in git's answer, which
        // fits the walker pruning that folder.
        ASSERT_EQ(c.entries.count(e) == 1, ignored.count(e) == 0)
            << "round " << round << " entry " << e << "\n" << describe_rules(r, t.path() + "/home");
        ++compared;
      }
    }
  }
  // Guards against a pass that means nothing because the generator made almost no entries.
  EXPECT_GT(compared, 1000);
}

// The visitor's calls of walk_tree_sequential, one line each, up to the
// `quit_at`-th call (which quits); folders named "d1" are skipped.
std::vector<std::string> ordered_calls(const std::string &root, std::size_t threads, std::size_t quit_at,
                                       WalkEnd &end) {
  std::vector<std::string> calls;
  WalkOptions options;
  options.threads = threads;
  end = walk_tree_sequential(root, options, [&](const WalkEntry &e) {
    calls.push_back(std::to_string(e.depth) + " " + std::to_string(static_cast<int>(e.kind)) + " " +
                    std::string(e.relative()) + (e.is_error() ? " error: " + std::string(e.error) : ""));
    // The size is at least 1 here, so a quit_at of 0 never matches and the walk runs to its end.
    // The call that quits is part of the result.
    if (calls.size() == quit_at) return WalkAction::Quit;
    return e.name == "d1" ? WalkAction::Skip : WalkAction::Continue;
  });
  return calls;
}

// Folders listed ahead on several workers change nothing the visitor sees:
// the same entries in the same order, the same errors, skips and quits.
TEST(WalkerOrdered, SeesExactlyTheOneThreadWalk) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  TempDir t;
  GitEnv env(t.path() + "/home");
  std::mt19937 rng(20251217);
  const bool root_user = ::geteuid() == 0;
  for (int round = 0; round < 12; ++round) {
    const std::string top = t.path() + "/t" + std::to_string(round);
    // A repository below a folder with its own rules, so that rules from
    // above the root apply too.
    write_file(top + "/.ignore", "*.o\n");
    const std::string r = top + "/r";
    git_init(r);
    for (int i = 0; i < 6; ++i) random_tree(rng, r + "/w" + std::to_string(i), 0);
    // Includes b.o again in w0, against the "*.o" rule from above the repository, so rules from
    // both levels have to be combined.
    write_file(r + "/w0/.ignore", "!b.o\nab\n");
    fs::create_directories(r + "/locked/inner");
    ::chmod((r + "/locked").c_str(), 0);
    fs::create_symlink("w1", r + "/link");

    WalkEnd one_end{};
    const auto one = ordered_calls(r, 1, 0, one_end);
    // Also ensures that the quit position computed below lies inside the walk.
    ASSERT_GT(one.size(), 20u);
    if (!root_user) {
      EXPECT_THAT(one, Contains(::testing::HasSubstr("locked error: ")));
    }
    for (std::size_t threads : {2u, 4u, 8u}) {
      WalkEnd end{};
      EXPECT_EQ(ordered_calls(r, threads, 0, end), one) << "round " << round << " threads " << threads;
      EXPECT_EQ(end, one_end);
      // Quitting part-way stops at the same call.
      const std::size_t quit_at = 1 + one.size() * static_cast<std::size_t>(round + 1) / 14;
      WalkEnd quit_one{}, quit_many{};
      const auto part = ordered_calls(r, 1, quit_at, quit_one);
      EXPECT_EQ(ordered_calls(r, threads, quit_at, quit_many), part);
      EXPECT_EQ(quit_many, WalkEnd::Quit);
      EXPECT_EQ(quit_one, WalkEnd::Quit);
    }
    ::chmod((r + "/locked").c_str(), 0755);
  }
}

TEST(WalkerOrdered, CancelStopsTheListingAhead) {
  TempDir t;
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/r";
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 50; ++f) write_file(r + "/d" + std::to_string(d) + "/f" + std::to_string(f));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Plain integers are enough because this walk makes its visitor calls one at a time, whatever
  // the thread count.
  int seen = 0, after_cancel = 0;
  WalkOptions o;
  o.threads = 4;
  o.cancel = cancel;
  const WalkEnd end = walk_tree_sequential(r, o, [&](const WalkEntry &) {
    if (cancel->load()) ++after_cancel;
    if (++seen == 100) std::thread([cancel] { cancel->store(true); }).join();
    return WalkAction::Continue;
  });
  EXPECT_EQ(end, WalkEnd::Cancelled);
  // Stricter than the limit for walk_tree: no other call is under way when the flag is set, so the
  // 100th call must be the last.
  EXPECT_EQ(seen, 100);
  EXPECT_EQ(after_cancel, 0);
}

TEST(WalkerDifferential, AgreesWithGitOnACopyOfThisProject) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  const std::string source = testing::source_dir().string();
  if (!fs::exists(fs::path(source) / ".git")) GTEST_SKIP() << "the sources are not a git work tree";
  TempDir t;
  // Runs before GitEnv is set up, so the real work tree is listed with the user's own git
  // settings.
  const auto listed = split_nul(
      run({"git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"}));
  GitEnv env(t.path() + "/home");
  const std::string r = t.path() + "/copy";
  git_init(r);
  std::size_t copied = 0;
  for (const auto &rel : listed) {
    const std::string from = source + "/" + rel;
    if (!is_regular(from)) continue;
    fs::create_directories(fs::path(r + "/" + rel).parent_path());
    // Git lists an unmerged path more than once, and without this option the second copy would
    // throw.
    fs::copy_file(from, r + "/" + rel, fs::copy_options::overwrite_existing);
    ++copied;
  }
  ASSERT_GT(copied, 20u);
  // What a working copy holds besides its sources: build trees, installed
  // packages, editor files, generated front-end output.
  for (const char *f : {"build/CMakeCache.txt", "build-x/obj/a.o", "web/node_modules/pkg/index.js",
                        "web/.nuxt/app.js", "web/.output/public/index.html", "app/args.cpp.swp",
                        "base/build/keep.txt"})
    write_file(r + "/" + f);
  // Nothing is added to the copy's index, so git judges these files by the ignore rules alone,
  // just as the walker does.
  const auto c = collect(r, WalkOptions{}, 4);
  EXPECT_EQ(c.files, git_files(r));
  EXPECT_THAT(c.files, Not(Contains("web/node_modules/pkg/index.js")));
}

}  // namespace
}  // namespace vc
