#include "sync/gitlab/sync_preview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/gitlab/command_test_support.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::text;

constexpr const char *kPreviewProject = "group/sub/notes";
constexpr const char *kIssues = "/api/v4/projects/group%2Fsub%2Fnotes/issues";

std::string marker(const std::string &document_id) {
  return "<!-- qel:document workspaceId=\"local\" documentId=\"" + document_id + "\" -->";
}

struct GitlabSyncPreview : test::GitlabCommandTest {
  void SetUp() override {
    GitlabCommandTest::SetUp();
    if (IsSkipped()) return;
    fake.add_group("group", "Group", "jdoe", 40);
    fake.add_group("group/sub", "Sub", "jdoe", 40);
    fake.add_project("group/sub", "notes");
  }
  Result<OrderedJson> preview(const std::optional<std::string> &branch = std::nullopt,
                              const std::optional<std::string> &root = std::nullopt) {
    return gitlab_sync_preview(settings(), "group/sub", "notes", branch, root);
  }
};

TEST_F(GitlabSyncPreview, ReadsHeadFilesAndIssuesAndAnnotatesTheWorkspace) {
  const std::string head = fake.commit(
      kPreviewProject, "main",
      {{".vellumcraft/manifest.json", R"({"z":1,"a":{"y":2,"b":3}})"},
       {".vellumcraft/workspace.json", R"({"documents":{"d1":{"title":"One"},"d2":"text","d3":{"title":"Three"}}})"}});
  fake.add_issue(kPreviewProject, "One", "Body\n" + marker("d1"), {" Sync ", "b", "sync"}, "closed");
  fake.add_issue(kPreviewProject, "No description", std::nullopt);
  fake.add_issue(kPreviewProject, "Two", marker("d2"));
  fake.add_issue(kPreviewProject, "Again one", marker("d1"), {"later"});
  fake.clear_requests();
  const auto result = preview();
  // Issues come newest first; the earliest issue for d1 comes last and wins.
  EXPECT_EQ(text(result),
            R"({"ok":true,"defaultBranch":"main","headSha":")" + head +
                R"(","remoteManifest":{"a":{"b":3,"y":2},"z":1},)"
                R"("remoteWorkspace":{"documents":{"d1":{"remoteIssueLabels":["b","sync"],"remoteIssueNumber":1,"title":"One"},"d2":"text","d3":{"title":"Three"}}},)"
                R"("remoteIssues":[{"number":4,"title":"Again one","body":")" + test::json_escaped(marker("d1")) +
                R"(","state":"opened","labels":["later"]},)"
                R"({"number":3,"title":"Two","body":")" + test::json_escaped(marker("d2")) + R"(","state":"opened","labels":[]},)"
                R"({"number":2,"title":"No description","body":"","state":"opened","labels":[]},)"
                R"({"number":1,"title":"One","body":"Body\n)" + test::json_escaped(marker("d1")) +
                R"(","state":"closed","labels":["b","sync"]}]})");
  EXPECT_THAT(request_lines(),
              ElementsAre("GET /projects/group%2Fsub%2Fnotes", "GET /projects/group%2Fsub%2Fnotes/repository/branches/main",
                          "GET /projects/group%2Fsub%2Fnotes/repository/files/.vellumcraft%2Fmanifest.json?ref=main",
                          "GET /projects/group%2Fsub%2Fnotes/repository/files/.vellumcraft%2Fworkspace.json?ref=main",
                          "GET /projects/group%2Fsub%2Fnotes/issues?state=all&per_page=100&page=1"));
}

TEST_F(GitlabSyncPreview, RootsBranchesAndMissingFiles) {
  fake.commit(kPreviewProject, "main", {{"README.md", "x"}});
  const std::string dev = fake.commit(kPreviewProject, "dev", {{"team/ws/manifest.json", "not json"},
                                                               {"team/ws/workspace.json", R"({"documents":[1]})"}});
  struct Case {
    std::optional<std::string> root;
    std::string manifest_path;
  };
  const std::vector<Case> cases = {
      {std::nullopt, ".vellumcraft%2Fmanifest.json"},
      {std::string(""), ".vellumcraft%2Fmanifest.json"},
      {std::string(" \t "), ".vellumcraft%2Fmanifest.json"},
      {std::string(" team/ws "), "team%2Fws%2Fmanifest.json"},
      {std::string("team/ws//"), "team%2Fws%2Fmanifest.json"},
  };
  for (const Case &c : cases) {
    fake.clear_requests();
    const auto result = preview(std::string(" dev "), c.root);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["headSha"], dev);
    EXPECT_THAT(request_lines()[2], HasSubstr("/files/" + c.manifest_path + "?ref=dev"));
  }
  // Not JSON: null; documents that are not an object: unchanged.
  const auto result = preview(std::string("dev"), std::string("team/ws"));
  EXPECT_EQ((*result)["remoteManifest"], nullptr);
  EXPECT_EQ(dump_json((*result)["remoteWorkspace"]), R"({"documents":[1]})");
  EXPECT_EQ(dump_json((*result)["remoteIssues"]), "[]");
}

TEST_F(GitlabSyncPreview, IssueListingPagesAndSkipsIssuesWithoutIid) {
  fake.commit(kPreviewProject, "main", {{"README.md", "x"}});
  for (int i = 0; i < 100; ++i) fake.add_issue(kPreviewProject, "issue " + std::to_string(i), "");
  fake.clear_requests();
  auto listed = preview();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ((*listed)["remoteIssues"].size(), 100u);
  EXPECT_THAT(request_lines().back(), HasSubstr("/issues?state=all&per_page=100&page=2"));

  // A first page of 100 elements where only one is usable still asks for
  // the next page; labels keep their strings only.
  Json page = Json::array();
  page.push_back(Json{{"iid", 7}, {"title", 5}, {"description", nullptr}, {"labels", Json::array({"B", 3, " a "})}});
  page.push_back(Json{{"iid", 0}, {"title", "zero"}});
  page.push_back(Json{{"title", "no iid"}});
  page.push_back(Json{{"iid", -2}});
  while (page.size() < 100) page.push_back(Json{{"iid", "8"}});
  fault("GET", kIssues, 200, dump_json(page));
  fake.clear_requests();
  listed = preview();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(dump_json((*listed)["remoteIssues"][0]), R"({"number":7,"title":"","body":"","state":"","labels":["a","b"]})");
  EXPECT_EQ((*listed)["remoteIssues"].size(), 1u);
  EXPECT_THAT(request_lines().back(), HasSubstr("/issues?state=all&per_page=100&page=2"));
}

TEST_F(GitlabSyncPreview, Failures) {
  EXPECT_EQ(text(preview()), "error: Branch `main` does not exist on GitLab");
  fake.clear_requests();
  EXPECT_EQ(text(gitlab_sync_preview(settings(), " ", "notes", std::nullopt, std::nullopt)),
            "error: Owner and repo are required");
  EXPECT_EQ(text(gitlab_sync_preview(settings(), "group", "\u3000", std::nullopt, std::nullopt)),
            "error: Owner and repo are required");
  EXPECT_TRUE(request_lines().empty());
  fake.commit(kPreviewProject, "main", {{"README.md", "x"}});
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {500, "boom", "error: Failed to list GitLab issues (500): boom"},
      {200, "[1,", "error: Failed to parse GitLab issues JSON response: "},
      {200, "{}", "error: GitLab issues response was not an array"},
  };
  for (const Case &c : cases) {
    fault("GET", kIssues, c.status, c.body);
    EXPECT_THAT(text(preview()), StartsWith(c.expected));
  }
  vc::testing::FakeFault away;
  away.status = 307;
  away.headers = {{"Location", "http://127.0.0.1:9/"}};
  away.times = 1;
  fake.inject("GET", kIssues, away);
  EXPECT_THAT(text(preview()), StartsWith("error: GitLab API request failed: "));
  vc::testing::FakeFault cut;
  cut.drop = true;
  cut.times = 1;
  fake.inject("GET", kIssues, cut);
  EXPECT_THAT(text(preview()), StartsWith("error: Failed to read GitLab API response: "));
  fault("GET", "/api/v4/projects/group%2Fsub%2Fnotes/repository/files/.vellumcraft%2Fmanifest.json", 500, "down");
  EXPECT_EQ(text(preview()), "error: Failed to read `.vellumcraft/manifest.json` from GitLab (500): down");
  ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
  EXPECT_EQ(text(preview()), "error: GitLab not authenticated. Connect in Sync Center.");
}

}  // namespace
}  // namespace vc::sync::gitlab
