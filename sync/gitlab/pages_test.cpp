#include "sync/gitlab/pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/credential_store.h"
#include "sync/gitlab/command_test_support.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using test::text;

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

struct GitlabPagesPublish : test::GitlabCommandTest {
  void SetUp() override {
    GitlabCommandTest::SetUp();
    if (IsSkipped()) return;
    fake.add_group("group", "Group", "jdoe", 40);
    fake.add_group("group/sub", "Sub", "jdoe", 40);
    fake.add_project("group/sub", "site");
    head = fake.commit("group/sub/site", "main", {{"public/index.html", "old"}, {"README.md", "# Site\n"}});
    fake.clear_requests();
  }
  github::PagesPublishRequest request(std::vector<RepoFileInput> files) const {
    github::PagesPublishRequest r;
    r.owner = " group/sub ";
    r.repo = "site ";
    r.files = std::move(files);
    return r;
  }
  // Stands for the commit of files: writes into the fake and gives its id.
  CommitPagesFiles committer() {
    return [this](const HttpClient &, const GitlabToken &, const PagesCommit &c) -> Result<std::string> {
      commits.push_back(c);
      if (commit_failure) return Error::unavailable(*commit_failure);
      std::map<std::string, std::string> files;
      for (const RepoFileInput &f : c.files) files[f.path] = f.content;
      return fake.commit(c.project, c.branch, files, c.message);
    };
  }
  std::string head;
  std::vector<PagesCommit> commits;
  std::optional<std::string> commit_failure;
};

TEST_F(GitlabPagesPublish, OneCommitOnTheBranchHeadAndTheAddress) {
  auto r = request({{" public\\index.html ", "<h1>new</h1>"}, {"public/notes.html", "n"}});
  r.expected_head_sha = " " + head + "\n";
  r.commit_message = "  Publish the notes  ";
  const auto published = gitlab_pages_publish(settings(), r, committer());
  ASSERT_TRUE(published.ok()) << published.error();
  const std::string now = *fake.branch_head("group/sub/site", "main");
  EXPECT_NE(now, head);
  EXPECT_EQ(dump_json(*published), R"({"ok":true,"defaultBranch":"main","branch":"main","headSha":")" + now +
                                       R"(","changedFiles":2,"pagesUrl":"https://group.gitlab.io/sub/site/"})");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].project, "group/sub/site");
  EXPECT_EQ(commits[0].branch, "main");
  EXPECT_EQ(commits[0].message, "Publish the notes");
  ASSERT_EQ(commits[0].files.size(), 2u);
  EXPECT_EQ(commits[0].files[0].path, "public/index.html");
  EXPECT_EQ(fake.file_at("group/sub/site", "main", "public/index.html"), "<h1>new</h1>");
  EXPECT_EQ(fake.file_at("group/sub/site", "main", "README.md"), "# Site\n");
  EXPECT_THAT(request_lines(), ElementsAre("GET /projects/group%2Fsub%2Fsite",
                                           "GET /projects/group%2Fsub%2Fsite/repository/branches/main"));
}

TEST_F(GitlabPagesPublish, ABranchOtherThanTheDefaultAndTheDefaultMessage) {
  const std::string pages_head = fake.commit("group/sub/site", "pages", {{"x", "y"}});
  auto r = request({{"index.html", "i"}});
  r.branch = " pages ";
  r.commit_message = " \t ";
  const auto published = gitlab_pages_publish(settings(), r, committer());
  ASSERT_TRUE(published.ok()) << published.error();
  EXPECT_EQ((*published)["defaultBranch"], "main");
  EXPECT_EQ((*published)["branch"], "pages");
  EXPECT_EQ(fake.branch_head("group/sub/site", "main"), head);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].branch, "pages");
  EXPECT_THAT(commits[0].message, MatchesRegex("vellumcraft pages publish unix-[0-9]+"));
  (void)pages_head;
}

TEST_F(GitlabPagesPublish, ChecksBeforeAnyRequestInTheirOrder) {
  struct Case {
    std::string owner, repo;
    std::vector<RepoFileInput> files;
    const char *message;
  };
  const std::string big(8388608, 'x');
  const Case cases[] = {
      {" ", "site", {}, "error: Owner and repo are required"},
      {"group", "\t", {{"a", "b"}}, "error: Owner and repo are required"},
      {"group", "site", {}, "error: No files to publish"},
      {"group", "site", {{"//", "b"}}, "error: File path is empty"},
      {"group", "site", {{"a/../b", "b"}}, "error: Invalid file path segment: `..`"},
      {"group", "site", {{"a/b", "1"}, {"a\\b", "2"}}, "error: Duplicate file path in publish payload: a/b"},
      {"group", "site", {{"a", big}, {"b", "!"}},
       "error: Publish payload too large (8388609 bytes). Limit is 8388608 bytes."},
  };
  for (const Case &c : cases) {
    github::PagesPublishRequest r;
    r.owner = c.owner;
    r.repo = c.repo;
    r.files = c.files;
    EXPECT_EQ(text(gitlab_pages_publish(settings(), r, committer())), c.message);
  }
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(commits.empty());
}

TEST_F(GitlabPagesPublish, NothingIsWrittenWhenTheHeadOrTheBranchIsNotAsExpected) {
  auto r = request({{"index.html", "i"}});
  r.expected_head_sha = "";
  EXPECT_EQ(text(gitlab_pages_publish(settings(), r, committer())),
            "error: STALE_HEAD: Remote HEAD (" + head + ") does not match expected ()");
  r.expected_head_sha = " abc ";
  EXPECT_EQ(text(gitlab_pages_publish(settings(), r, committer())),
            "error: STALE_HEAD: Remote HEAD (" + head + ") does not match expected ( abc )");
  r.expected_head_sha.reset();
  r.branch = "gh-pages";
  EXPECT_EQ(text(gitlab_pages_publish(settings(), r, committer())),
            "error: Branch `gh-pages` does not exist on GitLab");
  // A project without commits has no branch to publish to.
  fake.add_project("jdoe", "empty");
  r.owner = "jdoe";
  r.repo = "empty";
  r.branch.reset();
  EXPECT_EQ(text(gitlab_pages_publish(settings(), r, committer())), "error: Branch `main` does not exist on GitLab");
  EXPECT_TRUE(commits.empty());
  EXPECT_EQ(fake.branch_head("group/sub/site", "main"), head);
  EXPECT_TRUE(fake.branch_names("jdoe/empty").empty());
}

TEST_F(GitlabPagesPublish, LowerFailuresPassThrough) {
  commit_failure = "No file actions to commit";
  EXPECT_EQ(text(gitlab_pages_publish(settings(), request({{"index.html", "i"}}), committer())),
            "error: No file actions to commit");
  fault("GET", "/api/v4/projects/group%2Fsub%2Fsite", 404, R"({"message":"404 Project Not Found"})");
  EXPECT_THAT(text(gitlab_pages_publish(settings(), request({{"index.html", "i"}}), committer())),
              ::testing::StartsWith("error: "));
  ASSERT_TRUE(app::delete_secret(app::kGitlabPatKey).ok());
  fake.clear_requests();
  EXPECT_EQ(text(gitlab_pages_publish(settings(), request({{"index.html", "i"}}), committer())),
            "error: GitLab not authenticated. Connect in Sync Center.");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(commits.size(), 1u);
}

}  // namespace
}  // namespace vc::sync::gitlab
