#include "sync/gitlab/workspaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/gitlab/command_test_support.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using test::text;

struct GitlabWorkspaceListing : test::GitlabCommandTest {
  void SetUp() override {
    GitlabCommandTest::SetUp();
    if (IsSkipped()) return;
    fake.add_group("group", "Group", "jdoe", 40);
    fake.add_group("group/sub", "Sub", "jdoe", 40);
    fake.add_project("group/sub", "notes");
  }
  std::vector<std::string> file_reads() const {
    std::vector<std::string> out;
    for (const std::string &line : request_lines()) {
      if (line.find("/repository/files/") != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

constexpr const char *kRegistry =
    R"({"version":2,"updatedAt":"t","workspaces":[{"key":" Team-A "},{"key":"b","remoteRoot":"/a/b/","archived":true},{"name":"no key"},{"key":"c","remoteRoot":"../out"}]})";

TEST_F(GitlabWorkspaceListing, RegistryAndLegacyFile) {
  const std::string head = fake.commit("group/sub/notes", "main",
                                       {{".vellumcraft/workspaces.json", kRegistry},
                                        {".vellumcraft/workspace.json", "not even json"}});
  auto listed = gitlab_repo_workspaces_list(settings(), "group/sub/", " notes ", std::nullopt, std::nullopt);
  EXPECT_EQ(text(listed), R"({"ok":true,"defaultBranch":"main","headSha":")" + head +
                              R"(","legacyDetected":true,"registry":{"version":2,"updatedAt":"t","workspaces":[)"
                              R"({"key":"team-a","name":"team-a","remoteRoot":".vellumcraft/workspaces/team-a"},)"
                              R"({"key":"b","name":"b","remoteRoot":"a/b","archived":true},)"
                              R"({"key":"c","name":"c","remoteRoot":"../out","refused":"Invalid remoteRoot: )"
                              R"(use a folder inside the repository, without empty, `.` or `..` segments, a leading `/` )"
                              R"(or backslashes"}]}})");
  EXPECT_THAT(file_reads(),
              ElementsAre("GET /projects/group%2Fsub%2Fnotes/repository/files/.vellumcraft%2Fworkspaces.json?ref=main",
                          "GET /projects/group%2Fsub%2Fnotes/repository/files/.vellumcraft%2Fworkspace.json?ref=main"));
}

TEST_F(GitlabWorkspaceListing, RootsBranchesAndMissingFiles) {
  fake.commit("group/sub/notes", "main", {{"README.md", "x"}, {".vellumcraft/workspaces.json", ""}});
  const std::string dev = fake.commit("group/sub/notes", "dev",
                                      {{"team/notes/workspaces.json", R"({"workspaces":[{"key":"K"}]})"}});
  fake.clear_requests();
  EXPECT_EQ(text(gitlab_repo_workspaces_list(settings(), "group/sub", "notes", std::string(" dev "),
                                             std::string("  /team/notes/ "))),
            R"({"ok":true,"defaultBranch":"main","headSha":")" + dev +
                R"(","legacyDetected":false,"registry":{"version":1,"updatedAt":"","workspaces":[)"
                R"({"key":"k","name":"k","remoteRoot":"team/notes/workspaces/k"}]}})");
  EXPECT_THAT(file_reads(),
              ElementsAre("GET /projects/group%2Fsub%2Fnotes/repository/files/team%2Fnotes%2Fworkspaces.json?ref=dev",
                          "GET /projects/group%2Fsub%2Fnotes/repository/files/team%2Fnotes%2Fworkspace.json?ref=dev"));
  // An empty registry file and a blank branch: the default branch, no registry.
  const auto listed = gitlab_repo_workspaces_list(settings(), "group/sub", "notes", std::string("  "), std::nullopt);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ((*listed)["registry"], nullptr);
  EXPECT_EQ((*listed)["legacyDetected"], false);
}

TEST_F(GitlabWorkspaceListing, Failures) {
  EXPECT_EQ(text(gitlab_repo_workspaces_list(settings(), " ", "notes", std::nullopt, std::nullopt)),
            "error: Owner and repo are required");
  EXPECT_THAT(text(gitlab_repo_workspaces_list(settings(), "group/sub", "notes", std::nullopt, std::string("a/../b"))),
              StartsWith("error: Invalid repoRoot `a/../b`: use a folder inside the repository"));
  // A project without commits has no branch to read.
  EXPECT_EQ(text(gitlab_repo_workspaces_list(settings(), "group/sub", "notes", std::nullopt, std::nullopt)),
            "error: Branch `main` does not exist on GitLab");
  fake.commit("group/sub/notes", "main", {{"README.md", "x"}});
  fault("GET", "/api/v4/projects/group%2Fsub%2Fnotes/repository/files/.vellumcraft%2Fworkspace.json", 500, "boom");
  EXPECT_EQ(text(gitlab_repo_workspaces_list(settings(), "group/sub", "notes", std::nullopt, std::nullopt)),
            "error: Failed to read `.vellumcraft/workspace.json` from GitLab (500): boom");
  ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
  EXPECT_EQ(text(gitlab_repo_workspaces_list(settings(), "group/sub", "notes", std::nullopt, std::nullopt)),
            "error: GitLab not authenticated. Connect in Sync Center.");
}

}  // namespace
}  // namespace vc::sync::gitlab
