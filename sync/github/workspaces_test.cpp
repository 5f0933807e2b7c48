#include "sync/github/workspaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/github/command_test_support.h"

namespace vc::sync::github {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using test::text;

struct WorkspaceListing : test::GithubCommandTest {
  void SetUp() override {
    GithubCommandTest::SetUp();
    if (IsSkipped()) return;
    fake.add_repo("octo", "notes");
    fake.add_repo("octo", "empty");
  }
  Result<OrderedJson> list(const std::optional<std::string> &branch, const std::optional<std::string> &root) {
    return github_repo_workspaces_list(settings(), " octo ", "notes ", branch, root);
  }
  // The paths of the two file reads of the last call.
  std::vector<std::string> file_reads() const {
    std::vector<std::string> out;
    for (const std::string &line : request_lines()) {
      if (line.find("/contents/") != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

TEST_F(WorkspaceListing, RegistryAndLegacyFile) {
  const std::string head = fake.commit(
      "octo", "notes", "main",
      {{".vellumcraft/workspaces.json",
        R"({"version":2,"updatedAt":"t","workspaces":[{"key":" Team-A "},{"key":"b","remoteRoot":"/a/b/","archived":true}]})"},
       {".vellumcraft/workspace.json", "not even json"}});
  EXPECT_EQ(text(list(std::nullopt, std::nullopt)),
            R"({"ok":true,"defaultBranch":"main","headSha":")" + head +
                R"(","legacyDetected":true,"registry":{"version":2,"updatedAt":"t","workspaces":[)"
                R"({"key":"team-a","name":"team-a","remoteRoot":".vellumcraft/workspaces/team-a"},)"
                R"({"key":"b","name":"b","remoteRoot":"a/b","archived":true}]}})");
  EXPECT_THAT(file_reads(), ElementsAre("GET /repos/octo/notes/contents/.vellumcraft/workspaces.json?ref=main",
                                        "GET /repos/octo/notes/contents/.vellumcraft/workspace.json?ref=main"));
}

TEST_F(WorkspaceListing, RootsBranchesAndMissingFiles) {
  fake.commit("octo", "notes", "main", {{"README.md", "x"}});
  const std::string dev = fake.commit("octo", "notes", "dev",
                                      {{"team/notes/workspaces.json", R"({"workspaces":[{"key":"K"}]})"},
                                       {"team/notes/workspace.json", ""}});
  // A blank-padded root with slashes; an empty legacy file counts as none.
  fake.clear_requests();
  EXPECT_EQ(text(list(" dev ", "  /team/notes/ ")),
            R"({"ok":true,"defaultBranch":"main","headSha":")" + dev +
                R"(","legacyDetected":false,"registry":{"version":1,"updatedAt":"","workspaces":[)"
                R"({"key":"k","name":"k","remoteRoot":"team/notes/workspaces/k"}]}})");
  EXPECT_THAT(file_reads(), ElementsAre("GET /repos/octo/notes/contents/team/notes/workspaces.json?ref=dev",
                                        "GET /repos/octo/notes/contents/team/notes/workspace.json?ref=dev"));
  // Blank branch: the default branch, where neither file exists.
  for (const std::optional<std::string> &root : {std::optional<std::string>(), std::optional<std::string>(" / ")}) {
    fake.clear_requests();
    EXPECT_EQ(text(list("  ", root)), R"({"ok":true,"defaultBranch":"main","headSha":")" +
                                          *fake.branch_head("octo", "notes", "main") +
                                          R"(","legacyDetected":false,"registry":null})");
    EXPECT_THAT(file_reads(), ElementsAre(StartsWith("GET /repos/octo/notes/contents/.vellumcraft/workspaces.json"),
                                          StartsWith("GET /repos/octo/notes/contents/.vellumcraft/workspace.json")));
  }
  EXPECT_EQ(text(github_repo_workspaces_list(settings(), "octo", "empty", std::nullopt, std::nullopt)),
            R"({"ok":true,"defaultBranch":"main","headSha":"EMPTY_REPO","legacyDetected":false,"registry":null})");
  EXPECT_EQ(text(list("gone", std::nullopt)), "error: Branch `gone` does not exist on GitHub");
}

TEST_F(WorkspaceListing, RefusalsAndReadFailures) {
  fake.commit("octo", "notes", "main", {{"README.md", "x"}});
  fake.clear_requests();
  EXPECT_EQ(text(github_repo_workspaces_list(settings(), "", "notes", std::nullopt, std::nullopt)),
            "error: Owner and repo are required");
  // A root that would leave the repository's folders is refused unsent.
  EXPECT_EQ(text(list(std::nullopt, "../../elsewhere")),
            "error: Invalid repoRoot `../../elsewhere`: use a folder inside the repository, without empty, `.` or "
            "`..` segments, a leading `/` or backslashes");
  EXPECT_EQ(text(list(std::nullopt, "a\\b")).substr(0, 26), "error: Invalid repoRoot `a");
  EXPECT_TRUE(fake.requests().empty());

  fault("GET", "/repos/octo/notes/contents/.vellumcraft/workspaces.json", 500, "down");
  EXPECT_EQ(text(list(std::nullopt, std::nullopt)),
            "error: Failed to read `.vellumcraft/workspaces.json` from GitHub (500): down");
  fault("GET", "/repos/octo/notes/contents/.vellumcraft/workspace.json", 403, "no");
  EXPECT_EQ(text(list(std::nullopt, std::nullopt)),
            "error: Failed to read `.vellumcraft/workspace.json` from GitHub (403): no");
  // Registry texts that are no registry are not failures.
  for (const char *file : {"[1]", R"({"workspaces":null})", "{{"}) {
    fake.commit("octo", "notes", "main", {{".vellumcraft/workspaces.json", file}});
    const OrderedJson reply = OrderedJson::parse(text(list(std::nullopt, std::nullopt)));
    EXPECT_TRUE(reply["registry"].is_null()) << file;
  }
}

}  // namespace
}  // namespace vc::sync::github
