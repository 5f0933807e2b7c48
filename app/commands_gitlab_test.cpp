// The GitLab commands through the grant check and the dispatcher.
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test_support.h"
#include "config/credential_store.h"
#include "testing/fake_gitlab.h"
#include "testing/scoped_env.h"
#include "testing/setting_overrides.h"

namespace vc::app {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using vc::testing::FakeGitlab;
using vc::testing::ScopedSettingOverride;

using vc::testing::throwaway_keyring;

TEST(GitlabCommands, ArgumentsAreReadBeforeAnythingElse) {
  test::CallHarness h;
  struct Case {
    const char *command;
    const char *args;
    const char *reply;
  };
  const Case cases[] = {
      {"gitlab_auth_set_pat", "{}",
       R"({"error":"invalid args `token` for command `gitlab_auth_set_pat`: command gitlab_auth_set_pat missing required key token"})"},
      {"gitlab_auth_complete_oauth", R"({"code":"c","state":"s","codeVerifier":1,"redirectUri":""})",
       R"({"error":"invalid args `codeVerifier` for command `gitlab_auth_complete_oauth`: invalid type: integer `1`, expected a string"})"},
      {"gitlab_repo_create", R"({"owner":"o","repo":"r"})",
       R"({"error":"invalid args `namespaceId` for command `gitlab_repo_create`: command gitlab_repo_create missing required key namespaceId"})"},
      {"gitlab_repo_create_branch", R"({"owner":"o","repo":"r","branch":"b","fromBranch":[]})",
       R"({"error":"invalid args `fromBranch` for command `gitlab_repo_create_branch`: invalid type: sequence, expected a string"})"},
      {"gitlab_repo_list_accessible", R"({"cursor":2})",
       R"({"error":"invalid args `cursor` for command `gitlab_repo_list_accessible`: invalid type: integer `2`, expected a string"})"},
      {"gitlab_repo_workspaces_list", R"({"owner":"o","repo":"r","repoRoot":false})",
       R"({"error":"invalid args `repoRoot` for command `gitlab_repo_workspaces_list`: invalid type: boolean `false`, expected a string"})"},
      {"gitlab_sync_preview", R"({"owner":"o","repo":"r","commentMode":1,"localManifest":[1]})",
       R"({"error":"invalid args `commentMode` for command `gitlab_sync_preview`: invalid type: integer `1`, expected a string"})"},
      // The expected head comes before the commit message and the files.
      {"gitlab_sync_apply", R"({"owner":"o","repo":"r","commitMessage":2,"expectedHeadSha":1})",
       R"({"error":"invalid args `expectedHeadSha` for command `gitlab_sync_apply`: invalid type: integer `1`, expected a string"})"},
      {"gitlab_sync_apply", R"({"owner":"o","repo":"r","commitMessage":2})",
       R"({"error":"invalid args `commitMessage` for command `gitlab_sync_apply`: invalid type: integer `2`, expected a string"})"},
      {"gitlab_sync_apply", R"({"owner":"o","repo":"r","deletePaths":[1]})",
       R"({"error":"invalid args `files` for command `gitlab_sync_apply`: command gitlab_sync_apply missing required key files"})"},
      // The branch is read before the files.
      {"gitlab_pages_publish", R"({"owner":"o","repo":"r","branch":1})",
       R"({"error":"invalid args `branch` for command `gitlab_pages_publish`: invalid type: integer `1`, expected a string"})"},
      {"gitlab_pages_publish", R"({"owner":"o","repo":"r","expectedHeadSha":1})",
       R"({"error":"invalid args `files` for command `gitlab_pages_publish`: command gitlab_pages_publish missing required key files"})"},
      {"gitlab_collab_feed", R"({"owner":"o"})",
       R"({"error":"invalid args `repo` for command `gitlab_collab_feed`: command gitlab_collab_feed missing required key repo"})"},
  };
  for (const Case &c : cases) EXPECT_EQ(reply_line(h.call("main", c.command, c.args)), c.reply) << c.args;
  EXPECT_EQ(reply_line(h.call("game-dev-map", "gitlab_auth_status", "{}")),
            R"({"error":"Command gitlab_auth_status not allowed by ACL"})");
}

class GitlabCommandsKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
    ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
    ASSERT_TRUE(config::delete_secret(config::kGitlabOauthKey).ok());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
    EXPECT_TRUE(config::delete_secret(config::kGitlabOauthKey).ok());
  }
};

TEST_F(GitlabCommandsKeyring, SignInAndRepositoryCommandsAgainstTheFake) {
  FakeGitlab fake;
  fake.add_user("jdoe", "Jane Doe", "glpat-dispatch000000000000");
  fake.add_project("jdoe", "notes");
  const std::string head =
      fake.commit("jdoe/notes", "main", {{".vellumcraft/workspaces.json", R"({"workspaces":[{"key":"w"}]})"}});
  ScopedSettingOverride web("gitlab_web_base", fake.web_base());
  vc::testing::ScopedEnv env;
  env.set("QEL_GITLAB_CLIENT_ID", FakeGitlab::kClientId);
  test::CallHarness h;

  EXPECT_EQ(reply_line(h.call("main", "gitlab_auth_status", "{}")),
            R"({"ok":{"available":true,"connected":false,"tokenStored":false,"authMethod":null,"user":null,)"
            R"("message":"No GitLab token found."}})");
  EXPECT_EQ(reply_line(h.call("main", "gitlab_auth_begin_oauth", "{}")),
            std::string(R"({"ok":{"clientId":")") + FakeGitlab::kClientId +
                R"(","scope":"read_user api","redirectUri":"vellumcraft://oauth/gitlab","authorizeUrl":")" + fake.web_base() + R"(/oauth/authorize"}})");
  EXPECT_EQ(reply_line(h.call("main", "gitlab_auth_set_pat", R"({"token":"glpat-dispatch000000000000"})")),
            R"({"ok":null})");
  EXPECT_THAT(reply_line(h.call("main", "gitlab_auth_status", "{}")),
              HasSubstr(R"("authMethod":"pat","user":{"id":)"));
  EXPECT_EQ(reply_line(h.call("main", "gitlab_repo_probe", R"({"owner":" jdoe ","repo":"notes","branch":null})")),
            R"({"ok":{"ok":true,"owner":"jdoe","repo":"notes","defaultBranch":"main","headSha":")" + head +
                R"(","isPrivate":true,"message":null}})");
  EXPECT_EQ(reply_line(h.call("main", "gitlab_repo_list_branches", R"({"owner":"jdoe","repo":"notes"})")),
            R"({"ok":[{"name":"main","headSha":")" + head + R"("}]})");
  EXPECT_EQ(reply_line(h.call("main", "gitlab_repo_workspaces_list", R"({"owner":"jdoe","repo":"notes"})")),
            R"({"ok":{"ok":true,"defaultBranch":"main","headSha":")" + head +
                R"(","legacyDetected":false,"registry":{"version":1,"updatedAt":"","workspaces":[)"
                R"({"key":"w","name":"w","remoteRoot":".vellumcraft/workspaces/w"}]}}})");
  EXPECT_THAT(reply_line(h.call("main", "gitlab_repo_list_accessible", "{}")),
              StartsWith(R"({"ok":{"repos":[{"id":)"));
  EXPECT_THAT(reply_line(h.call("main", "gitlab_repo_list_namespaces", "{}")),
              HasSubstr(R"x("owner":"jdoe","label":"Jane Doe (jdoe)","kind":"personal"})x"));
  EXPECT_EQ(reply_line(h.call("main", "gitlab_sync_preview", R"({"owner":"jdoe","repo":"notes","commentMode":"issues"})")),
            R"({"ok":{"ok":true,"defaultBranch":"main","headSha":")" + head +
                R"(","remoteManifest":null,"remoteWorkspace":null,"remoteIssues":[]}})");
  const std::string apply_args =
      R"({"owner":"jdoe","repo":"notes","expectedHeadSha":")" + head +
      R"(","files":[{"path":".vellumcraft/manifest.json","content":"{}"},{"path":".vellumcraft/workspace.json","content":"{}"}],)"
      R"("issueOps":[{"kind":"upsert_issue","documentId":"d1","title":"One","body":"b","labels":["x"]}]})";
  const std::string applied = reply_line(h.call("main", "gitlab_sync_apply", apply_args));
  EXPECT_EQ(applied,
            R"({"ok":{"ok":true,"defaultBranch":"main","headSha":")" + *fake.branch_head("jdoe/notes", "main") +
                R"(","issueMappings":{"documents":[{"documentId":"d1","issueNumber":1}],"comments":[]}}})");
  EXPECT_THAT(reply_line(h.call("main", "gitlab_sync_apply", apply_args)), HasSubstr("STALE_HEAD: Remote branch has moved"));
  // The issue the apply opened is in the feed; the commits are not.
  EXPECT_THAT(reply_line(h.call("main", "gitlab_collab_feed", R"({"owner":"jdoe","repo":"notes"})")),
              MatchesRegex(R"(\{"ok":\{"events":\[\{"id":"[0-9]+","typeLabel":"Issue","actor":"jdoe","title":"opened Issue",)"
                           R"("body":"One","url":"","createdAt":"[-0-9T:.]+Z"\}\]\}\})"));
  {
    ScopedSettingOverride pages("gitlab_pages_domain", "pages.test");
    const std::string published = reply_line(h.call(
        "main", "gitlab_pages_publish", R"({"owner":"jdoe","repo":"notes","files":[{"path":"public/index.html","content":"x"}]})"));
    const std::string now = *fake.branch_head("jdoe/notes", "main");
    EXPECT_EQ(published, R"({"ok":{"ok":true,"defaultBranch":"main","branch":"main","headSha":")" + now +
                             R"(","changedFiles":1,"pagesUrl":"https://jdoe.pages.test/notes/"}})");
    EXPECT_EQ(fake.file_at("jdoe/notes", "main", "public/index.html"), "x");
  }
  EXPECT_EQ(reply_line(h.call("main", "gitlab_auth_complete_oauth",
                              R"({"code":"c","state":"s","codeVerifier":"v","redirectUri":"vellumcraft://oauth/gitlab"})")),
            R"({"error":"QEL_GITLAB_CLIENT_SECRET not set"})");
  EXPECT_EQ(reply_line(h.call("main", "gitlab_auth_clear_pat", "{}")), R"({"ok":null})");
  EXPECT_EQ(reply_line(h.call("main", "gitlab_repo_probe", R"({"owner":"jdoe","repo":"notes"})")),
            R"({"error":"GitLab not authenticated. Connect in Sync Center."})");
}

// Repository files nested far past the JSON nesting limit fail the preview
// and the workspace listing by name; a branch answer of that shape fails the
// probe, and one without a head is quoted by an excerpt, never whole. The
// next call is answered as before.
TEST_F(GitlabCommandsKeyring, DeeplyNestedFilesAndAnswersFailWithShortMessages) {
  FakeGitlab fake;
  fake.add_user("jdoe", "Jane Doe", "glpat-dispatch000000000000");
  fake.add_project("jdoe", "notes");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string head = fake.commit(
      "jdoe/notes", "main", {{".vellumcraft/manifest.json", deep}, {".vellumcraft/workspaces.json", deep}});
  ScopedSettingOverride web("gitlab_web_base", fake.web_base());
  ASSERT_TRUE(config::store_secret(config::kGitlabPatKey, "glpat-dispatch000000000000").ok());
  test::CallHarness h;

  EXPECT_EQ(reply_line(h.call("main", "gitlab_sync_preview", R"({"owner":"jdoe","repo":"notes"})")),
            R"({"error":"Failed to read `.vellumcraft/manifest.json`: JSON nests deeper than 512 levels"})");
  EXPECT_EQ(reply_line(h.call("main", "gitlab_repo_workspaces_list", R"({"owner":"jdoe","repo":"notes"})")),
            R"({"error":"Failed to read `.vellumcraft/workspaces.json`: JSON nests deeper than 512 levels"})");

  const std::string branch = "/api/v4/projects/jdoe%2Fnotes/repository/branches/main";
  vc::testing::FakeFault nested;
  nested.status = 200;
  nested.body = deep;
  nested.times = 1;
  fake.inject("GET", branch, nested);
  EXPECT_EQ(reply_line(h.call("main", "gitlab_repo_probe", R"({"owner":"jdoe","repo":"notes"})")),
            R"({"error":"Failed to parse GitLab branch JSON response: JSON nests deeper than 512 levels"})");
  vc::testing::FakeFault headless;
  headless.status = 200;
  headless.body = R"({"name":"main","commit":{"id":" "},"note":")" + std::string(200000, 'x') + R"("})";
  headless.times = 1;
  fake.inject("GET", branch, headless);
  const std::string quoted = reply_line(h.call("main", "gitlab_repo_probe", R"({"owner":"jdoe","repo":"notes"})"));
  EXPECT_THAT(quoted, StartsWith(R"({"error":"Failed to resolve GitLab branch head SHA for `{\"name\":\"main\",\"commit\":{\"id\":\" \"},\"note\":\"xxx)"));
  EXPECT_LT(quoted.size(), 500u);

  EXPECT_EQ(reply_line(h.call("main", "gitlab_repo_probe", R"({"owner":"jdoe","repo":"notes"})")),
            R"({"ok":{"ok":true,"owner":"jdoe","repo":"notes","defaultBranch":"main","headSha":")" + head +
                R"(","isPrivate":true,"message":null}})");
}

}  // namespace
}  // namespace vc::app
