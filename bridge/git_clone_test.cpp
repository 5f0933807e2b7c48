/*
 * Tests cloning with a real git against a local HTTP server, beside tables of refused input and of
 * git error texts. CloneFixture routes the code's git runs through a recording wrapper, and Tokens
 * stands in for the secret store, so a test can check what git was given and whether the token was
 * read. Repositories to serve are built by calling /usr/bin/git directly, which keeps those runs
 * out of the records. A provider host that a test does not mean to reach is set to port 9 on the
 * loopback address.
 */
#include "bridge/git_clone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "base/base64.h"
#include "base/text.h"
#include "bridge/fake_tools.h"
#include "bridge/git_http_server.h"

namespace vc::bridge {
namespace {
namespace fs = std::filesystem;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::FakeTools;
using test::git;
using test::GitServer;

// A token reader over a map, counting its calls.
struct Tokens {
  // The transparent std::less<> lets find take the string_view key without building a string.
  std::map<std::string, std::string, std::less<>> stored;
  // When set, each read fails with this text, whatever is stored.
  std::optional<std::string> failure;
  int reads = 0;
  // The returned function holds `this`, so the Tokens object must outlive it and stay where it is.
  TokenReader reader() {
    return [this](std::string_view key) -> Result<std::optional<std::string>> {
      // Counted before the outcome is known, so failed and empty reads count too.
      ++reads;
      if (failure) return Error::unavailable(*failure);
      auto it = stored.find(key);
      // A missing key is a success without a value, which is how clone_repository tells "no token
      // stored" from a store that failed.
      if (it == stored.end()) return std::optional<std::string>();
      return std::optional<std::string>(it->second);
    };
  }
};

// A test folder with a fake git that records how it ran and hands over to
// the real one.
struct CloneFixture {
  FakeTools fakes;
  Tokens tokens;
  // Initialised from `fakes`, so it has to be declared after it.
  std::string dest = fakes.dir() / "dest";
  CloneFixture() {
    fs::create_directories(dest);
    // The script copies git.args and git.env under a number so that a later run does not replace
    // them. The number is the count of files in the folder: with only those two present it is 2,
    // and the two copies make it 4 for the next run. The absolute path at the end keeps the
    // wrapper from finding itself, and exec makes git's output and exit status the wrapper's own.
    const std::string wrapper = fakes.tool(
        "git", "n=$(/bin/ls '" + fakes.records() + "' | /usr/bin/wc -l)\n/bin/cp '" + fakes.records() + "/git.args' '" +
                   fakes.records() + "/git.args.'$n\n/bin/cp '" + fakes.records() + "/git.env' '" + fakes.records() +
                   "/git.env.'$n\nexec /usr/bin/git \"$@\"");
    fakes.env().set("QEL_GIT_BIN", wrapper);
  }
  // Every run's argument vector and environment, as recorded.
  std::vector<std::pair<std::string, std::string>> runs() const {
    std::vector<std::pair<std::string, std::string>> out;
    // The folder is listed in no fixed order, so callers must pick out a run by its arguments, not
    // by its position.
    for (const auto &entry : fs::directory_iterator(fakes.records())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("git.args.")) continue;
      // "git.args." is 9 characters long, so "git.args.4" leaves "4" and is paired with
      // "git.env.4".
      out.emplace_back(testing::read_file(entry.path()),
                       testing::read_file(fakes.records() + "/git.env." + name.substr(9)));
    }
    return out;
  }
};

// Each case breaks one rule and expects that rule's exact message. The checks after the loop then
// show that no case got as far as running git or reading the token.
TEST(GitClone, RefusesBadNamesAndDestinationsBeforeStartingAnything) {
  CloneFixture f;
  f.tokens.stored["github_pat"] = "ghp_secret";
  testing::write_file(f.dest + "/file.txt");
  testing::write_file(f.dest + "/busy/keep.txt", "keep");
  // The linked folder is empty, so it would be accepted if the link were followed; the refusal
  // comes from the link itself.
  fs::create_directories(f.dest + "/linked-to");
  fs::create_directory_symlink(f.dest + "/linked-to", f.dest + "/linked");
  struct Case {
    GitProvider provider;
    std::string owner, repo, destination, message;
  };
  const std::string d = f.dest;
  // " / " and " // " are reduced to empty names before the checks, hence the "is required"
  // messages. The three taken targets are a folder with content, a plain file and a link.
  const Case cases[] = {
      {GitProvider::kGithub, " / ", "notes", d, "Repository owner/group path is required"},
      {GitProvider::kGithub, "a\\b", "notes", d, "Owner/group path contains invalid separators"},
      {GitProvider::kGithub, "..", "notes", d, "Owner/group path is invalid"},
      {GitProvider::kGitlab, "a/../b", "notes", d, "Owner/group path is invalid"},
      {GitProvider::kGitlab, "a/./b", "notes", d, "Owner/group path is invalid"},
      {GitProvider::kGithub, "group/sub", "notes", d, "GitHub owner must not include `/`"},
      {GitProvider::kGithub, "acme", " // ", d, "Repository name is required"},
      {GitProvider::kGithub, "acme", "x/y", d, "Repository name must not contain path separators"},
      {GitProvider::kGithub, "acme", "x\\y", d, "Repository name must not contain path separators"},
      {GitProvider::kGithub, "acme", "..", d, "Repository name is invalid"},
      {GitProvider::kGithub, "acme", "notes", "   ", "Destination folder is required"},
      {GitProvider::kGithub, "acme", "notes", d + "/nothing", "Destination folder does not exist"},
      {GitProvider::kGithub, "acme", "notes", d + "/file.txt", "Destination path must be a folder"},
      {GitProvider::kGithub, "acme", "busy", d, "Target folder already exists: " + d + "/busy"},
      {GitProvider::kGithub, "acme", "file.txt", d, "Target folder already exists: " + d + "/file.txt"},
      {GitProvider::kGithub, "acme", "linked", d, "Target folder already exists: " + d + "/linked"},
  };
  for (const Case &c : cases) {
    auto result = clone_repository({"http://127.0.0.1:9", "http://127.0.0.1:9"}, f.tokens.reader(), c.provider, c.owner,
                                   c.repo, c.destination);
    ASSERT_FALSE(result.ok()) << c.owner << "/" << c.repo;
    EXPECT_EQ(result.error(), c.message) << c.owner << "/" << c.repo;
  }
  EXPECT_FALSE(f.fakes.ran("git"));
  // A GitHub token is stored, so a read would have succeeded; the zero shows that none was tried.
  EXPECT_EQ(f.tokens.reads, 0);
  EXPECT_EQ(testing::read_file(f.dest + "/busy/keep.txt"), "keep");
}

// Takes the checks that follow the name and folder rules one at a time: a git that fails, a token
// that is absent, a store that fails, and a git that cannot be found.
TEST(GitClone, GitAndTokenChecks) {
  CloneFixture f;
  const GitHosts hosts{"http://127.0.0.1:9", "http://127.0.0.1:9"};
  // This git starts but exits with 1, so it reaches the status check after the version run and not
  // the failure path in run_git.
  f.fakes.tool("git", "exit 1", f.fakes.bin() + "/broken-git");
  f.fakes.env().set("QEL_GIT_BIN", f.fakes.bin() + "/broken-git");
  EXPECT_EQ(clone_repository(hosts, f.tokens.reader(), GitProvider::kGithub, "acme", "notes", f.dest).error(),
            "Git is not available. Install Git or set QEL_GIT_BIN. Tried `" + f.fakes.bin() + "/broken-git`.");
  // The version run comes before the token read, so a broken git leaves the store alone.
  EXPECT_EQ(f.tokens.reads, 0);
  f.fakes.env().set("QEL_GIT_BIN", f.fakes.bin() + "/git");
  EXPECT_EQ(clone_repository(hosts, f.tokens.reader(), GitProvider::kGitlab, "acme", "notes", f.dest).error(),
            "No GitLab token stored. Save a PAT in Sync Center first.");
  // The store's message must reach the caller as it is, without a prefix.
  f.tokens.failure = "Failed to read secret for github_pat: the keyring is locked";
  EXPECT_EQ(clone_repository(hosts, f.tokens.reader(), GitProvider::kGithub, "acme", "notes", f.dest).error(),
            "Failed to read secret for github_pat: the keyring is locked");
  // With the variable unset and PATH naming a folder that does not exist, there is no git to
  // start.
  f.fakes.env().unset("QEL_GIT_BIN");
  f.fakes.env().set("PATH", f.fakes.dir() / "nothing");
  reset_tool_lookups_for_tests();
  // The store is still set to fail, yet the error is about git, which again shows that git is
  // tried first.
  EXPECT_EQ(clone_repository(hosts, f.tokens.reader(), GitProvider::kGithub, "acme", "notes", f.dest).error(),
            "Failed to run git command via `git`: No such file or directory (os error 2)");
}

// Follows one token through a whole clone and looks for it in each place it could end up: the
// requests, the arguments, the environment, the clone's configuration and the reply.
TEST(GitClone, ClonesOverHttpWithTheTokenOnlyInGitsEnvironment) {
  CloneFixture f;
  const std::string token = "ghp_s3cret_token_value";
  const std::string repos = f.fakes.dir() / "served";
  // A repository with one commit on "trunk", and a bare copy to serve.
  const std::string work = f.fakes.dir() / "work";
  fs::create_directories(work);
  // The branch has an unusual name, so "trunk" in the reply must have been read from the clone and
  // not be a default.
  git(work, {"init", "-q", "-b", "trunk"});
  testing::write_file(work + "/README.md", "# notes\n");
  git(work, {"add", "README.md"});
  git(work, {"commit", "-q", "-m", "first"});
  fs::create_directories(repos + "/acme");
  git(f.fakes.dir().path(), {"clone", "-q", "--bare", work, repos + "/acme/notes.git"});
  // The expected commit is read from the working repository, independently of the code under test.
  auto head = run_command({"/usr/bin/git"}, {"-C", work, "rev-parse", "HEAD"});
  ASSERT_TRUE(head.ok());
  const std::string sha(trim_unicode(head->out));

  GitServer server(repos, "x-access-token", token);
  // Only the GitHub address leads to the server, so choosing the wrong provider's host would fail
  // the clone.
  const GitHosts hosts{server.base(), "http://127.0.0.1:9"};
  f.tokens.stored["github_pat"] = token;
  // Owner and repo are trimmed of spaces and slashes; the clone's folder may
  // exist when empty.
  fs::create_directories(f.dest + "/notes");
  auto cloned = clone_repository(hosts, f.tokens.reader(), GitProvider::kGithub, " /acme/ ", "/notes/", " " + f.dest + " ");
  ASSERT_TRUE(cloned.ok()) << cloned.error();
  // Comparing the dumped text also checks the order of the keys and that no others are present.
  const std::string reply = dump_json(to_json(*cloned));
  EXPECT_EQ(reply, dump_json(OrderedJson{{"ok", true}, {"provider", "github"}, {"owner", "acme"}, {"repo", "notes"},
                                         {"localPath", f.dest + "/notes"}, {"branch", "trunk"}, {"headSha", sha},
                                         {"message", "Repository cloned"}}));
  EXPECT_EQ(testing::read_file(f.dest + "/notes/README.md"), "# notes\n");

  // The server saw the token in the basic credentials of git's requests...
  EXPECT_THAT(server.authorizations(), ::testing::Contains("basic " + base64_encode("x-access-token:" + token)));
  // ...which git had from its environment, scoped to the host; not from the
  // command line, not from the clone's configuration.
  const std::string encoded = base64_encode("x-access-token:" + token);
  // Counts the clone runs, so that the checks inside the loop cannot pass merely because no run
  // reached them.
  int clones = 0;
  for (const auto &[argv, env] : f.runs()) {
    // Checked for the version and rev-parse runs as well as the clone. The encoded form is looked
    // for too, since it reveals the token just as well.
    EXPECT_THAT(argv, Not(HasSubstr(token)));
    EXPECT_THAT(argv, Not(HasSubstr(encoded)));
    const auto parts = FakeTools::split0(argv);
    if (parts.empty() || parts[0] != "clone") continue;
    ++clones;
    // The whole vector is compared, so an added option or a changed order fails the test.
    EXPECT_EQ(parts, (std::vector<std::string>{"clone", "--", server.base() + "/acme/notes.git", f.dest + "/notes"}));
    // The closing NUL pins the end of the entry; without it "GIT_CONFIG_COUNT=1" would also match
    // a count of 10. The std::string is needed because adding a character to a bare literal only
    // moves a pointer.
    EXPECT_THAT(env, HasSubstr(std::string("GIT_CONFIG_COUNT=1") + '\0'));
    EXPECT_THAT(env, HasSubstr(std::string("GIT_CONFIG_KEY_0=http.") + server.base() + "/.extraheader" + '\0'));
    EXPECT_THAT(env, HasSubstr("GIT_CONFIG_VALUE_0=AUTHORIZATION: basic " + encoded + '\0'));
    EXPECT_THAT(env, HasSubstr(std::string("GIT_TERMINAL_PROMPT=0") + '\0'));
  }
  EXPECT_EQ(clones, 1);
  // git writes the clone address into this file, so credentials placed in the address would show
  // up here.
  const std::string config = testing::read_file(f.dest + "/notes/.git/config");
  EXPECT_THAT(config, HasSubstr("url = " + server.base() + "/acme/notes.git"));
  EXPECT_THAT(config, Not(HasSubstr(token)));
  EXPECT_THAT(config, Not(HasSubstr(encoded)));
  EXPECT_THAT(config, Not(HasSubstr("extraheader")));
  EXPECT_THAT(reply, Not(HasSubstr(token)));

  // A wrong token: git's refusal, classified, and still no token in it.
  f.tokens.stored["github_pat"] = "ghp_wrong";
  // Clones into the fixture's own folder, because `notes` under `dest` now holds the first clone
  // and would be refused before git ran.
  auto refused = clone_repository(hosts, f.tokens.reader(), GitProvider::kGithub, "acme", "notes", f.fakes.dir().path());
  ASSERT_FALSE(refused.ok());
  // Only the prefix is fixed here, as the rest depends on git's wording.
  EXPECT_THAT(refused.error(), StartsWith("Git clone failed: "));
  EXPECT_THAT(refused.error(), Not(HasSubstr("ghp_wrong")));
  EXPECT_FALSE(fs::exists(f.fakes.dir() / "notes/.git"));
}

// Uses a nested GitLab group to cover the states in which the branch is empty: a repository
// without commits, and one whose HEAD is a commit. A repository that does not exist ends the test.
TEST(GitClone, GitlabGroupPathsEmptyAndDetachedRepositories) {
  CloneFixture f;
  const std::string repos = f.fakes.dir() / "served";
  const std::string token = "glpat-abc";
  fs::create_directories(repos + "/group/sub");
  git(f.fakes.dir().path(), {"init", "-q", "--bare", repos + "/group/sub/empty.git"});
  // A bare repository whose HEAD names a commit, not a branch.
  const std::string work = f.fakes.dir() / "work";
  fs::create_directories(work);
  git(work, {"init", "-q", "-b", "main"});
  testing::write_file(work + "/a.txt", "a\n");
  git(work, {"add", "a.txt"});
  git(work, {"commit", "-q", "-m", "a"});
  // HEAD will name the tagged commit "b", which no branch has at its tip.
  testing::write_file(work + "/b.txt", "b\n");
  git(work, {"add", "b.txt"});
  git(work, {"commit", "-q", "-m", "b"});
  git(work, {"tag", "v2"});
  // Moves main back to "a" and leaves the tag as the only name for "b". If a branch pointed at the
  // commit in HEAD, git would take that branch as the remote's and check it out, and the clone
  // would not be detached.
  git(work, {"update-ref", "refs/heads/main", "HEAD~1"});
  git(f.fakes.dir().path(), {"clone", "-q", "--bare", work, repos + "/group/sub/detached.git"});
  auto head = run_command({"/usr/bin/git"}, {"-C", work, "rev-parse", "v2"});
  ASSERT_TRUE(head.ok());
  const std::string sha(trim_unicode(head->out));
  // A bare commit id in HEAD, in place of "ref: refs/heads/...", is what makes the served
  // repository detached.
  testing::write_file(repos + "/group/sub/detached.git/HEAD", sha + "\n");

  // GitLab expects a different user name from GitHub with the same kind of credentials; the server
  // refuses requests with any other pair.
  GitServer server(repos, "oauth2", token);
  const GitHosts hosts{"http://127.0.0.1:9", server.base()};
  f.tokens.stored["gitlab_pat"] = token;
  auto empty = clone_repository(hosts, f.tokens.reader(), GitProvider::kGitlab, "group/sub", "empty", f.dest);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->branch, "");
  EXPECT_EQ(empty->head_sha, "");
  EXPECT_EQ(empty->message, "Repository cloned; remote has no commits yet.");

  auto detached = clone_repository(hosts, f.tokens.reader(), GitProvider::kGitlab, "group/sub", "detached", f.dest);
  ASSERT_TRUE(detached.ok()) << detached.error();
  // git answers "HEAD" for the branch here, which is turned into an empty string, while the commit
  // is still reported.
  EXPECT_EQ(detached->branch, "");
  EXPECT_EQ(detached->head_sha, sha);
  EXPECT_EQ(detached->message, "Repository cloned");
  EXPECT_THAT(server.authorizations(), ::testing::Contains("basic " + base64_encode("oauth2:" + token)));

  auto missing = clone_repository(hosts, f.tokens.reader(), GitProvider::kGitlab, "group/sub", "absent", f.dest);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), StartsWith("Git clone failed: "));
}

// Covers each known failure, then the fallback to git's own first useful line, then texts that
// have no such line.
TEST(GitClone, ClassifiesGitErrors) {
  struct Case {
    std::string text, message;
  };
  // Matching ignores case, as "HTTP Basic: Access denied" shows. In the "early EOF" text the first
  // two lines are blank once trimmed, so the third is returned without its spaces and carriage
  // return. A text with only the progress line leaves nothing to quote and gives the general
  // message.
  const Case cases[] = {
      {"remote: Invalid username or password.\nfatal: Authentication failed for 'https://x/'",
       "Authentication failed. Check your token and repository access."},
      {"remote: HTTP Basic: Access denied", "Authentication failed. Check your token and repository access."},
      {"remote: Repository not found.\nfatal: repository 'x' not found",
       "Repository not found. Verify owner/repo and token access."},
      {"fatal: unable to access 'https://x/': Could not resolve host: x",
       "Could not resolve host. Check your internet connection."},
      {"fatal: Permission denied", "Permission denied while cloning. Check token scopes and repo permissions."},
      {"\r\n  \n  fatal: early EOF  \r\nmore", "fatal: early EOF"},
      // git's progress line is no reason.
      {"Cloning into '/home/u/notes'...\nfatal: unable to access 'https://x/': The requested URL returned error: 500",
       "fatal: unable to access 'https://x/': The requested URL returned error: 500"},
      {"Cloning into 'notes'...\n", "Git command failed"},
      {" \n\r\n  \n", "Git command failed"},
      {"", "Git command failed"},
  };
  for (const Case &c : cases) EXPECT_EQ(classify_git_error(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace vc::bridge
