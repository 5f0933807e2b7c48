/*
 * Runs page publishing against a fake GitHub and compares both the returned JSON or error text and
 * the files and commits left in the repository. The fixture starts with a repository "site" whose
 * main branch holds one old file, so a publish can be seen to add to the tree and not replace it.
 * The cases cover the normal commit, the checks made before any request, and the bootstrap of an
 * empty repository.
 */
#include "sync/github/pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"

namespace vc::sync::github {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::text;

TEST(PagesPaths, Address) {
  // The repository name matches the owner's site without regard to case, yet the address keeps the
  // owner's spelling.
  EXPECT_EQ(pages_url("Alice", "alice.GitHub.io", "github.io"), "https://Alice.github.io/");
  EXPECT_EQ(pages_url("Alice", "Site", "github.io"), "https://Alice.github.io/Site/");
  // The whole name has to match: a mere prefix is an ordinary project site.
  EXPECT_EQ(pages_url("Alice", "alice.github.io.old", "github.io"), "https://Alice.github.io/alice.github.io.old/");
}

struct Publish : test::GithubCommandTest {
  void SetUp() override {
    test::GithubCommandTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the setup
    // would carry on with a fixture that is not ready.
    if (IsSkipped()) return;
    fake.add_repo("octo", "site");
    head = fake.commit("octo", "site", "main", {{"old.html", "o"}});
  }
  // The owner is padded with spaces on purpose, so each test using this helper also relies on the
  // trimming.
  PagesPublishRequest request(const std::string &repo, std::vector<RepoFileInput> files) {
    PagesPublishRequest r;
    r.owner = " octo ";
    r.repo = repo;
    r.files = std::move(files);
    return r;
  }
  std::string head;
};

TEST_F(Publish, OneCommitOnTopOfTheBranch) {
  // The backslash path with a leading separator is expected to be stored as "css/a.css".
  PagesPublishRequest r = request("site", {{"index.html", "<h1>Hi</h1>"}, {"\\css\\a.css", "b{}"}});
  r.expected_head_sha = "  " + head + " ";
  // A blank branch counts as none given, so the commit goes to the default branch, main.
  r.branch = "   ";
  const auto out = github_pages_publish(settings(), r);
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string now = *fake.branch_head("octo", "site", "main");
  EXPECT_EQ(text(out), R"({"ok":true,"defaultBranch":"main","branch":"main","headSha":")" + now +
                           R"(","changedFiles":2,"pagesUrl":"https://octo.github.io/site/"})");
  EXPECT_EQ(fake.files_at("octo", "site", "main"),
            (std::map<std::string, std::string>{{"css/a.css", "b{}"}, {"index.html", "<h1>Hi</h1>"}, {"old.html", "o"}}));
  EXPECT_THAT(fake.object("octo", "site", now)->second, HasSubstr("\n\nvellumcraft pages publish unix-"));

  // The same files again still count as changed; an empty expected head
  // never matches.
  r.expected_head_sha = "";
  EXPECT_EQ(text(github_pages_publish(settings(), r)),
            "error: STALE_HEAD: Remote HEAD (" + now + ") does not match expected ()");
  // Lifts the head guard, so the next error can come only from the branch. Unlike the empty string
  // above, an absent value means no check.
  r.expected_head_sha.reset();
  r.commit_message = " Publish ";
  r.branch = "gh-pages";
  EXPECT_EQ(text(github_pages_publish(settings(), r)), "error: Branch `gh-pages` does not exist on GitHub");
}

TEST_F(Publish, ChecksBeforeAnyRequest) {
  EXPECT_EQ(text(github_pages_publish(settings(), request(" ", {{"a", "b"}}))), "error: Owner and repo are required");
  EXPECT_EQ(text(github_pages_publish(settings(), request("site", {}))), "error: No files to publish");
  // With the secret gone, the bad path is still reported before the missing login, which pins the
  // order: payload first, session second.
  ASSERT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
  EXPECT_EQ(text(github_pages_publish(settings(), request("site", {{"a/../b", "x"}}))),
            "error: Invalid file path segment: `..`");
  EXPECT_EQ(text(github_pages_publish(settings(), request("site", {{"a", "x"}}))),
            "error: GitHub not authenticated. Connect in Sync Center.");
  // None of the four failures may have reached the server.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Publish, EmptyRepositoryIsBootstrappedWithItsReadme) {
  fake.add_repo("octo", "octo.github.io");
  PagesPublishRequest r = request("octo.github.io", {{"index.html", "<p>"}, {"docs/README.md", "# Docs"}});
  // The bootstrap commit is made before the head is compared, so the caller's marker for an empty
  // repository no longer matches. The publish fails, but the bootstrap commit stays.
  r.expected_head_sha = "EMPTY_REPO";
  const auto stale = github_pages_publish(settings(), r);
  const auto boot = fake.branch_head("octo", "octo.github.io", "main");
  ASSERT_TRUE(boot.has_value());
  EXPECT_EQ(text(stale), "error: STALE_HEAD: Remote HEAD (" + *boot + ") does not match expected (EMPTY_REPO)");
  // docs/README.md was chosen although index.html comes first, as any path ending in README.md is
  // preferred.
  EXPECT_EQ(fake.files_at("octo", "octo.github.io", "main"),
            (std::map<std::string, std::string>{{"docs/README.md", "# Docs"}}));
  EXPECT_THAT(fake.object("octo", "octo.github.io", *boot)->second, HasSubstr("Initial GitHub Pages bootstrap"));

  fake.add_repo("octo", "plain");
  // With no README, the first file serves as the bootstrap, and the publish then adds both files
  // in a second commit.
  const auto out = github_pages_publish(settings(), request("plain", {{"index.html", "<p>"}, {"b.html", "b"}}));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ((*out)["pagesUrl"], "https://octo.github.io/plain/");
  EXPECT_EQ(fake.files_at("octo", "plain", "main").size(), 2u);
  // The first file bootstrapped the repository; the commit on top has it as parent.
  EXPECT_EQ(fake.parents_of("octo", "plain", (*out)["headSha"].get<std::string>()).size(), 1u);
  // The repository now has its bootstrap commit, so the same request without an expected head goes
  // through and returns the owner's site address, with no repository path.
  r.expected_head_sha.reset();
  const auto site = github_pages_publish(settings(), r);
  ASSERT_TRUE(site.ok()) << site.error();
  EXPECT_EQ((*site)["pagesUrl"], "https://octo.github.io/");
}

}  // namespace
}  // namespace vc::sync::github
