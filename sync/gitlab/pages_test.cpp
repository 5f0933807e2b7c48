/*
 * Tests the Pages address rule on plain strings, and the publish command against a fake GitLab
 * that keeps branches, commits and a log of requests. The fixture seeds one project, remembers the
 * head of its main branch and empties the log, so a test can compare both the repository and the
 * traffic with that starting point. The race test hooks into the fake as the commit request
 * arrives and adds another commit there, which places it after the head check and before the
 * write.
 */
#include "sync/gitlab/pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/credential_store.h"
#include "sync/gitlab/command_test_support.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using test::text;

// Blank segments and outer slashes drop out of the owner, so "group// sub /" gives namespace
// "group" and path "sub/". A blank owner or name gives an empty address, and the parts taken from
// the input keep their letter case.
TEST(GitlabPagesUrl, NamespaceSubdomainAndTheRestOfThePath) {
  struct Case {
    const char *owner;
    const char *repo;
    const char *url;
  };
  const Case cases[] = {
      {"group/sub", "site", "https://group.gitlab.io/sub/site/"},
      {"group", "site", "https://group.gitlab.io/site/"},
      {" / group / ", "site", "https://group.gitlab.io/site/"},
      {"group/ /sub", "site", "https://group.gitlab.io/sub/site/"},
      {"group// sub /", " /site/ ", "https://group.gitlab.io/sub/site/"},
      // The namespace's own site project, in any letter case.
      {"Group", "group.GitLab.io", "https://Group.gitlab.io/"},
      {"Group/sub", "GROUP.gitlab.io", "https://Group.gitlab.io/"},
      {"Group", "Site", "https://Group.gitlab.io/Site/"},
      {"", "site", ""},
      {" / ", "site", ""},
      {"group", " // ", ""},
      {"/ /", "site", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gitlab_pages_url(c.owner, c.repo, "gitlab.io"), c.url) << "[" << c.owner << "] [" << c.repo << "]";
  }
}

constexpr const char *kProject = "group/sub/site";
constexpr const char *kCommits = "/api/v4/projects/group%2Fsub%2Fsite/repository/commits";

struct GitlabPagesPublish : test::GitlabCommandTest {
  void SetUp() override {
    GitlabCommandTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it is asked about here before
    // the fake is used.
    if (IsSkipped()) return;
    fake.add_group("group", "Group", "jdoe", 40);
    fake.add_group("group/sub", "Sub", "jdoe", 40);
    fake.add_project("group/sub", "site");
    head = fake.commit(kProject, "main", {{"public/index.html", "old"}, {"README.md", "# Site\n"}});
    // Requests made while seeding must not count in the exact request lists below.
    fake.clear_requests();
  }
  // The blanks around owner and repo put a publish built here through the trimming as well: the
  // project is still group/sub/site.
  PagesPublishRequest request(std::vector<RepoFileInput> files) const {
    PagesPublishRequest r;
    r.owner = " group/sub ";
    r.repo = "site ";
    r.files = std::move(files);
    return r;
  }
  Result<OrderedJson> publish(const PagesPublishRequest &r) { return gitlab_pages_publish(settings(), r); }
  // The actions of the commits posted so far.
  std::vector<OrderedJson> posted_actions() const {
    std::vector<OrderedJson> out;
    for (const auto &r : fake.requests()) {
      // Only commit requests are taken, so an empty result means that no commit was posted.
      if (r.method == "POST" && r.path == kCommits) out.push_back(OrderedJson::parse(r.body)["actions"]);
    }
    return out;
  }
  std::string current() const { return *fake.branch_head(kProject, "main"); }
  std::string head;
};

TEST_F(GitlabPagesPublish, OneCommitOnTheBranchHeadAndTheAddress) {
  auto r = request({{" public\\index.html ", "<h1>new</h1>"}, {"public/notes.html", "n"}});
  // Whitespace around the expected head does not make it stale.
  r.expected_head_sha = " " + head + "\n";
  r.commit_message = "  Publish the notes  ";
  const auto published = publish(r);
  ASSERT_TRUE(published.ok()) << published.error();
  const std::string now = current();
  EXPECT_NE(now, head);
  EXPECT_EQ(dump_json(*published), R"({"ok":true,"defaultBranch":"main","branch":"main","headSha":")" + now +
                                       R"(","changedFiles":2,"pagesUrl":"https://group.gitlab.io/sub/site/"})");
  // The existing file updated as of the checked head, the new one created.
  EXPECT_THAT(request_lines(),
              ElementsAre("GET /projects/group%2Fsub%2Fsite", "GET /projects/group%2Fsub%2Fsite/repository/branches/main",
                          "GET /projects/group%2Fsub%2Fsite/repository/tree?ref=" + head +
                              "&recursive=true&per_page=100&page=1",
                          "HEAD /projects/group%2Fsub%2Fsite/repository/files/public%2Findex.html?ref=" + head,
                          "POST /projects/group%2Fsub%2Fsite/repository/commits"));
  ASSERT_EQ(posted_actions().size(), 1u);
  EXPECT_EQ(dump_json(posted_actions()[0]),
            R"([{"action":"update","content":"<h1>new</h1>","encoding":"text","file_path":"public/index.html","last_commit_id":")" +
                head + R"("},{"action":"create","content":"n","encoding":"text","file_path":"public/notes.html"}])");
  EXPECT_EQ(fake.commit_info(now)->first, "Publish the notes");
  // The old head as the sole parent shows that the publish is a single commit directly on top of
  // it.
  EXPECT_EQ(fake.commit_info(now)->second, std::vector<std::string>{head});
  EXPECT_EQ(fake.file_at(kProject, "main", "public/index.html"), "<h1>new</h1>");
  EXPECT_EQ(fake.file_at(kProject, "main", "public/notes.html"), "n");
  EXPECT_EQ(fake.file_at(kProject, "main", "README.md"), "# Site\n");
}

TEST_F(GitlabPagesPublish, ABranchOtherThanTheDefaultAndTheDefaultMessage) {
  // index.html has to exist on this branch for its action to be an update; new.html, missing
  // there, becomes a create.
  fake.commit(kProject, "pages", {{"public/index.html", "p"}});
  auto r = request({{"public/index.html", "i"}, {"public/new.html", "n"}});
  r.branch = " pages ";
  r.commit_message = " \t ";
  fake.clear_requests();
  const auto published = publish(r);
  ASSERT_TRUE(published.ok()) << published.error();
  EXPECT_EQ((*published)["defaultBranch"], "main");
  EXPECT_EQ((*published)["branch"], "pages");
  EXPECT_EQ((*published)["changedFiles"], 2);
  EXPECT_EQ(current(), head);
  const std::string now = *fake.branch_head(kProject, "pages");
  EXPECT_EQ((*published)["headSha"], now);
  // A blank message counts as none. The default one ends in digits the test cannot know
  // beforehand, hence the pattern.
  EXPECT_THAT(fake.commit_info(now)->first, MatchesRegex("vellumcraft pages publish unix-[0-9]+"));
  // Without an expected head, the tree is the branch's and no file names its last commit.
  EXPECT_THAT(request_lines(),
              ElementsAre("GET /projects/group%2Fsub%2Fsite", "GET /projects/group%2Fsub%2Fsite/repository/branches/pages",
                          "GET /projects/group%2Fsub%2Fsite/repository/tree?ref=pages&recursive=true&per_page=100&page=1",
                          "POST /projects/group%2Fsub%2Fsite/repository/commits"));
  ASSERT_EQ(posted_actions().size(), 1u);
  EXPECT_EQ(posted_actions()[0][0]["action"], "update");
  EXPECT_FALSE(posted_actions()[0][0].contains("last_commit_id"));
  EXPECT_EQ(posted_actions()[0][1]["action"], "create");
}

TEST_F(GitlabPagesPublish, ChecksBeforeAnyRequestInTheirOrder) {
  struct Case {
    std::string owner, repo;
    std::vector<RepoFileInput> files;
    const char *message;
  };
  // 8388608 bytes is the whole allowance, so this text alone fits, and one more byte in a second
  // file makes 8388609.
  const std::string big(8388608, 'x');
  // Rows that break several rules pin the order of the checks: the first has a blank owner and no
  // files, and the owner is what gets reported. In the duplicate row the backslash becomes "/"
  // before the paths are compared, so both files are a/b.
  const Case cases[] = {
      {" ", "site", {}, "error: Owner and repo are required"},
      {"group", "\t", {{"a", "b"}}, "error: Owner and repo are required"},
      {"group", "site", {}, "error: No files to publish"},
      {"group", "site", {{" / ", "b"}}, "error: File path is empty"},
      {"group", "site", {{"a/./b", "b"}}, "error: Invalid file path segment: `.`"},
      {"group", "site", {{"a//b", "b"}}, "error: Invalid file path segment: ``"},
      {"group", "site", {{"a/b", "1"}, {"a\\b", "2"}}, "error: Duplicate file path in publish payload: a/b"},
      {"group", "site", {{"a", big}, {"b", "!"}},
       "error: Publish payload too large (8388609 bytes). Limit is 8388608 bytes."},
  };
  for (const Case &c : cases) {
    PagesPublishRequest r;
    r.owner = c.owner;
    r.repo = c.repo;
    r.files = c.files;
    EXPECT_EQ(text(publish(r)), c.message);
  }
  // None of the refused payloads may reach GitLab, so the log is looked at before the accepted
  // publish adds to it.
  EXPECT_TRUE(fake.requests().empty());
  // Exactly the cap is accepted.
  EXPECT_TRUE(publish(request({{"public/big.html", big}})).ok());
}

TEST_F(GitlabPagesPublish, NothingIsWrittenWhenTheHeadOrTheBranchIsNotAsExpected) {
  auto r = request({{"index.html", "i"}});
  // An empty expected head is still an expected head: it is compared and fails, whereas an absent
  // one skips the comparison.
  r.expected_head_sha = "";
  EXPECT_EQ(text(publish(r)), "error: STALE_HEAD: Remote HEAD (" + head + ") does not match expected ()");
  r.expected_head_sha = " abc ";
  EXPECT_EQ(text(publish(r)), "error: STALE_HEAD: Remote HEAD (" + head + ") does not match expected ( abc )");
  r.expected_head_sha.reset();
  r.branch = "gh-pages";
  EXPECT_EQ(text(publish(r)), "error: Branch `gh-pages` does not exist on GitLab");
  // A project without commits has no branch to publish to.
  fake.add_project("jdoe", "empty");
  r.owner = "jdoe";
  r.repo = "empty";
  // With no branch named, the project's default is used; it is reported as main here although no
  // such branch exists yet.
  r.branch.reset();
  EXPECT_EQ(text(publish(r)), "error: Branch `main` does not exist on GitLab");
  EXPECT_TRUE(posted_actions().empty());
  EXPECT_EQ(current(), head);
  EXPECT_TRUE(fake.branch_names("jdoe/empty").empty());
}

TEST_F(GitlabPagesPublish, ACollaboratorsCommitAfterTheCheckFailsAsStale) {
  // They change a file the publish updates between the check and the commit:
  // GitLab refuses the commit and theirs stays.
  auto r = request({{"public/index.html", "mine"}});
  r.expected_head_sha = head;
  std::string theirs;
  fake.on_request([&](const vc::testing::FakeRequest &q) {
    // The check for an empty id lets the hook commit once, however many times the publish posts.
    if (q.method == "POST" && q.path == kCommits && theirs.empty()) {
      theirs = fake.commit(kProject, "main", {{"public/index.html", "theirs"}});
    }
  });
  const std::string raced = text(publish(r));
  fake.on_request({});
  // The message names the head left by the other commit, not the one that passed the check.
  EXPECT_EQ(raced, "error: STALE_HEAD: Remote HEAD (" + theirs + ") does not match expected (" + head + ")");
  EXPECT_EQ(current(), theirs);
  EXPECT_EQ(fake.file_at(kProject, "main", "public/index.html"), "theirs");

  // They add a file the publish would create: refused as well.
  r.expected_head_sha = theirs;
  // The file is missing at the new expected head, so the publish posts a create, and the collision
  // is over the path rather than over a changed version.
  r.files = {{"public/new.html", "mine"}};
  std::string added;
  fake.on_request([&](const vc::testing::FakeRequest &q) {
    if (q.method == "POST" && q.path == kCommits && added.empty()) {
      added = fake.commit(kProject, "main", {{"public/new.html", "theirs"}});
    }
  });
  const std::string raced_again = text(publish(r));
  fake.on_request({});
  EXPECT_EQ(raced_again, "error: STALE_HEAD: Remote HEAD (" + added + ") does not match expected (" + theirs + ")");
  EXPECT_EQ(fake.file_at(kProject, "main", "public/new.html"), "theirs");

  // A commit of other files goes under the publish, which keeps it.
  r.expected_head_sha = added;
  // The expected head is `added`, yet main has moved to `other` by the time of the commit. That is
  // accepted because index.html has not changed since `added`: the guard on the commit works per
  // file, not on the branch head.
  std::string other;
  fake.on_request([&](const vc::testing::FakeRequest &q) {
    if (q.method == "POST" && q.path == kCommits && other.empty()) other = fake.commit(kProject, "main", {{"x.md", "x"}});
  });
  r.files = {{"public/index.html", "mine"}};
  const auto published = publish(r);
  fake.on_request({});
  ASSERT_TRUE(published.ok()) << published.error();
  EXPECT_EQ(fake.commit_info(current())->second, std::vector<std::string>{other});
  EXPECT_EQ(fake.file_at(kProject, "main", "x.md"), "x");
  EXPECT_EQ(fake.file_at(kProject, "main", "public/index.html"), "mine");
}

// The faults go backwards through the order of requests: commit, then tree, then project. A new
// fault is therefore met before those set earlier, so the message checked comes from the latest
// one.
TEST_F(GitlabPagesPublish, LowerFailuresPassThrough) {
  const auto r = request({{"index.html", "i"}});
  fault("POST", kCommits, 500, "boom");
  EXPECT_EQ(text(publish(r)), "error: GitLab API request failed (500): boom");
  fault("GET", "/api/v4/projects/group%2Fsub%2Fsite/repository/tree", 502, "gateway");
  EXPECT_EQ(text(publish(r)), "error: Failed to list GitLab repository tree (502): gateway");
  fault("GET", "/api/v4/projects/group%2Fsub%2Fsite", 500, "down");
  EXPECT_EQ(text(publish(r)), "error: GitLab API request failed (500): down");
  EXPECT_EQ(current(), head);
  // Without the stored token no session can be opened, and that step comes before the first
  // request.
  ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
  fake.clear_requests();
  EXPECT_EQ(text(publish(r)), "error: GitLab not authenticated. Connect in Sync Center.");
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace vc::sync::gitlab
