// The GitHub sign-in commands through the grant check and the dispatcher.
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/args.h"
#include "app/test_support.h"
#include "config/credential_store.h"
#include "sync/records.h"
#include "testing/fake_github.h"
#include "testing/scoped_env.h"
#include "testing/setting_overrides.h"

namespace vc::app {
namespace {

using ::testing::HasSubstr;
using vc::testing::FakeGithub;
using vc::testing::ScopedSettingOverride;

using vc::testing::throwaway_keyring;

TEST(GithubCommands, ArgumentsAreReadBeforeAnythingElse) {
  test::CallHarness h;
  struct Case {
    const char *command;
    const char *args;
    const char *reply;
  };
  const Case cases[] = {
      {"github_auth_set_pat", "{}",
       R"({"error":"invalid args `token` for command `github_auth_set_pat`: command github_auth_set_pat missing required key token"})"},
      {"github_auth_set_pat", R"({"token":5})",
       R"({"error":"invalid args `token` for command `github_auth_set_pat`: invalid type: integer `5`, expected a string"})"},
      {"github_auth_complete_oauth", R"({"code":"c","codeVerifier":"","redirectUri":""})",
       R"({"error":"invalid args `state` for command `github_auth_complete_oauth`: command github_auth_complete_oauth missing required key state"})"},
      {"github_auth_complete_oauth", R"({"code":"c","state":"","codeVerifier":null,"redirectUri":""})",
       R"({"error":"invalid args `codeVerifier` for command `github_auth_complete_oauth`: invalid type: null, expected a string"})"},
      {"github_repo_probe", R"({"repo":"x"})",
       R"({"error":"invalid args `owner` for command `github_repo_probe`: command github_repo_probe missing required key owner"})"},
      {"github_repo_create_branch", R"({"owner":"o","repo":"r","branch":"b","fromBranch":1})",
       R"({"error":"invalid args `fromBranch` for command `github_repo_create_branch`: invalid type: integer `1`, expected a string"})"},
      {"github_repo_list_accessible", R"({"cursor":false})",
       R"({"error":"invalid args `cursor` for command `github_repo_list_accessible`: invalid type: boolean `false`, expected a string"})"},
      {"github_repo_create", R"({"owner":"o","repo":"r","visibility":[]})",
       R"({"error":"invalid args `visibility` for command `github_repo_create`: invalid type: sequence, expected a string"})"},
      {"github_repo_workspaces_list", R"({"owner":"o","repo":"r","branch":null,"repoRoot":{}})",
       R"({"error":"invalid args `repoRoot` for command `github_repo_workspaces_list`: invalid type: map, expected a string"})"},
      {"github_sync_apply", R"({"owner":"o","repo":"r","files":[],"deletePaths":["a",3]})",
       R"({"error":"invalid args `deletePaths` for command `github_sync_apply`: invalid type: integer `3`, expected a string"})"},
      {"github_sync_apply", R"({"owner":"o","repo":"r","files":[],"expectedHeadSha":1})",
       R"({"error":"invalid args `expectedHeadSha` for command `github_sync_apply`: invalid type: integer `1`, expected a string"})"},
      {"github_sync_apply", R"({"owner":" ","repo":"r","files":[{"path":"","content":""}]})",
       R"({"error":"Owner and repo are required"})"},
      {"github_pages_publish", R"({"owner":"o","repo":"r","commitMessage":2,"files":[]})",
       R"({"error":"invalid args `commitMessage` for command `github_pages_publish`: invalid type: integer `2`, expected a string"})"},
      {"github_pages_publish", R"({"owner":"o","repo":"r","files":[]})", R"({"error":"No files to publish"})"},
      {"github_collab_feed", R"({"owner":"o"})",
       R"({"error":"invalid args `repo` for command `github_collab_feed`: command github_collab_feed missing required key repo"})"},
      {"github_sync_preview", R"({"owner":"o","commentMode":"issues"})",
       R"({"error":"invalid args `repo` for command `github_sync_preview`: command github_sync_preview missing required key repo"})"},
      {"github_sync_preview", R"({"owner":"o","repo":"r","remoteRoot":7})",
       R"({"error":"invalid args `remoteRoot` for command `github_sync_preview`: invalid type: integer `7`, expected a string"})"},
  };
  for (const Case &c : cases) EXPECT_EQ(reply_line(h.call("main", c.command, c.args)), c.reply) << c.args;
  // The game window is granted none of them.
  EXPECT_EQ(reply_line(h.call("game-dev-map", "github_auth_status", "{}")),
            R"({"error":"Command github_auth_status not allowed by ACL"})");
}

// The `files` and `issueOps` arguments of the apply and publish commands, read
// by the dispatcher's argument reader with the sync record readers.
TEST(GithubCommands, FilesAndIssueOperationArguments) {
  const auto read = [](const char *args_json) {
    Invoke inv;
    inv.command = "github_sync_apply";
    inv.args = Json::parse(args_json);
    Args args(inv);
    auto files = args.list<sync::RepoFileInput>("files", sync::read_repo_file_input);
    auto ops = args.optional_list<sync::SyncIssueOperationInput>("issueOps", sync::read_sync_issue_operation);
    std::string out = files.ok() ? std::to_string(files->size()) + " files" : files.error();
    out += " | ";
    out += !ops.ok() ? ops.error() : ops->has_value() ? std::to_string((*ops)->size()) + " ops" : "no ops";
    return out;
  };
  EXPECT_EQ(read(R"({"files":[],"issueOps":null})"), "0 files | no ops");
  EXPECT_EQ(read(R"({"files":[{"path":"a.md","content":"x","mode":"100644"}],"issueOps":[]})"), "1 files | 0 ops");
  EXPECT_EQ(read(R"({"issueOps":[{"kind":"tombstone_issue","documentId":"d","body":"b"}]})"),
            "invalid args `files` for command `github_sync_apply`: command github_sync_apply missing required key "
            "files | 1 ops");
  EXPECT_EQ(read(R"({"files":null})"),
            "invalid args `files` for command `github_sync_apply`: invalid type: null, expected a sequence | no ops");
  EXPECT_EQ(read(R"({"files":[{"path":"a.md","content":"x"},"b.md"]})"),
            "invalid args `files` for command `github_sync_apply`: invalid type: string \"b.md\", expected struct "
            "RepoFileInput | no ops");
  EXPECT_EQ(read(R"({"files":[{"path":"a.md"}],"issueOps":[{"kind":"upsert_issue"}]})"),
            "invalid args `files` for command `github_sync_apply`: missing field `content` | invalid args `issueOps` "
            "for command `github_sync_apply`: missing field `documentId`");
}

class GithubCommandsKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
    ASSERT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
    ASSERT_TRUE(config::delete_secret(config::kGithubOauthKey).ok());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
    EXPECT_TRUE(config::delete_secret(config::kGithubOauthKey).ok());
  }
};

TEST_F(GithubCommandsKeyring, StatusWithAnEmptyKeyringThroughVcInvoke) {
  VC_REQUIRE_VC_INVOKE();
  const auto run = test::run_vc_invoke("github_auth_status '{}'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            R"({"ok":{"available":true,"connected":false,"tokenStored":false,"authMethod":null,"user":null,)"
            R"("message":"No GitHub token found."}})"
            "\n");
}

TEST_F(GithubCommandsKeyring, OwnerCheckThroughVcInvokeWithAStoredToken) {
  VC_REQUIRE_VC_INVOKE();
  ASSERT_TRUE(config::store_secret(config::kGithubPatKey, "ghp_stored00000000000000000000000000000000").ok());
  const auto run = test::run_vc_invoke(R"(github_repo_list_branches '{"owner":"","repo":"x"}')");
  EXPECT_EQ(run.out, R"({"error":"Owner and repo are required"})" "\n");
}

// The repository, workspace and preview commands through the dispatcher:
// trimmed arguments, the record's key order, and a preview whose
// `localManifest` may have any shape.
TEST_F(GithubCommandsKeyring, RepositoryCommandsAgainstTheFake) {
  FakeGithub fake;
  fake.add_user("octo", "Octo Cat", "ghp_dispatch0000000000000000000000000000");
  fake.add_repo("octo", "notes");
  const std::string head = fake.commit("octo", "notes", "main",
                                       {{".vellumcraft/workspaces.json", R"({"workspaces":[{"key":"w"}]})"}});
  ScopedSettingOverride api("github_api_base", fake.api_base());
  ScopedSettingOverride web("github_web_base", fake.web_base());
  ASSERT_TRUE(config::store_secret(config::kGithubPatKey, "ghp_dispatch0000000000000000000000000000").ok());
  test::CallHarness h;

  EXPECT_EQ(reply_line(h.call("main", "github_repo_probe", R"({"owner":" octo ","repo":"notes","branch":null})")),
            R"({"ok":{"ok":true,"owner":"octo","repo":"notes","defaultBranch":"main","headSha":")" + head +
                R"(","isPrivate":false,"message":null}})");
  EXPECT_EQ(reply_line(h.call("main", "github_repo_list_branches", R"({"owner":"octo","repo":"notes"})")),
            R"({"ok":[{"name":"main","headSha":")" + head + R"("}]})");
  EXPECT_EQ(reply_line(h.call("main", "github_repo_workspaces_list", R"({"owner":"octo","repo":"notes"})")),
            R"({"ok":{"ok":true,"defaultBranch":"main","headSha":")" + head +
                R"(","legacyDetected":false,"registry":{"version":1,"updatedAt":"","workspaces":[)"
                R"({"key":"w","name":"w","remoteRoot":".vellumcraft/workspaces/w"}]}}})");
  for (const char *manifest : {"", R"(,"localManifest":null)", R"(,"localManifest":{"documents":[1,2]})",
                               R"(,"localManifest":"text")"}) {
    EXPECT_EQ(reply_line(h.call("main", "github_sync_preview",
                                std::string(R"({"owner":"octo","repo":"notes","remoteRoot":".vellumcraft/workspaces/w")") +
                                    manifest + "}")),
              R"({"ok":{"ok":true,"defaultBranch":"main","headSha":")" + head +
                  R"(","remoteManifest":null,"remoteWorkspace":null,"remoteIssues":[]}})")
        << manifest;
  }
  EXPECT_EQ(reply_line(h.call("main", "github_sync_preview", R"({"owner":"octo","repo":"notes","remoteRoot":"../w"})")),
            R"({"error":"Invalid remoteRoot `../w`: use a folder inside the repository, without empty, `.` or `..` )"
            R"(segments, a leading `/` or backslashes"})");
  EXPECT_EQ(reply_line(h.call("main", "github_repo_create", R"({"owner":"octo","repo":"fresh","visibility":"public"})")),
            R"({"ok":{"ok":true,"provider":"github","owner":"octo","repo":"fresh","defaultBranch":"main","cloneUrl":")" +
                fake.web_base() + R"(/octo/fresh.git","webUrl":")" + fake.web_base() +
                R"(/octo/fresh","message":"Repository created"}})");
}

TEST_F(GithubCommandsKeyring, SignInCommandsAgainstTheFake) {
  FakeGithub fake;
  fake.add_user("octo", "Octo Cat", "ghp_dispatch0000000000000000000000000000");
  fake.script_device_flow({"authorization_pending", "grant"}, "gho_dispatch0000000000000000000000000000");
  ScopedSettingOverride api("github_api_base", fake.api_base());
  ScopedSettingOverride web("github_web_base", fake.web_base());
  ScopedSettingOverride client("github_client_id", FakeGithub::kClientId);
  test::CallHarness h;

  EXPECT_EQ(reply_line(h.call("main", "github_auth_set_pat", R"({"token":"  "})")),
            R"({"error":"Secret value is empty"})");
  EXPECT_EQ(reply_line(h.call("main", "github_auth_set_pat", R"({"token":"ghp_dispatch0000000000000000000000000000"})")),
            R"({"ok":null})");
  const std::string status = reply_line(h.call("main", "github_auth_status", "{}"));
  EXPECT_THAT(status, HasSubstr(
                          R"("connected":true,"tokenStored":true,"authMethod":"pat","user":{"username":"octo","name":"Octo Cat",)"));

  const std::string begun = reply_line(h.call("main", "github_auth_begin_oauth", "{}"));
  EXPECT_EQ(begun, std::string(R"({"ok":{"clientId":")") + FakeGithub::kClientId +
                       R"(","scope":"repo user read:org","deviceCode":"fake-device-code-0001","userCode":"WDJB-MJHT",)"
                       R"("verificationUri":")" + fake.web_base() + R"(/login/device","expiresIn":899}})");
  const char *poll = R"({"code":"fake-device-code-0001","state":"","codeVerifier":"","redirectUri":""})";
  EXPECT_EQ(reply_line(h.call("main", "github_auth_complete_oauth", poll)),
            R"({"error":"OAuth error: authorization_pending"})");
  const std::string done = reply_line(h.call("main", "github_auth_complete_oauth", poll));
  EXPECT_THAT(done, HasSubstr(R"("authMethod":"oauth")"));

  EXPECT_EQ(reply_line(h.call("main", "github_auth_clear_pat", "{}")), R"({"ok":null})");
  EXPECT_EQ(reply_line(h.call("main", "github_auth_status", "{}")),
            R"({"ok":{"available":true,"connected":false,"tokenStored":false,"authMethod":null,"user":null,)"
            R"("message":"No GitHub token found."}})");
}

// Repository files nested far past the JSON nesting limit (any collaborator
// with push access can write one) fail the preview and the workspace listing
// with a message that names the file, on the async workers that once
// overflowed their stacks copying and writing the value; the next call is
// answered as before.
TEST_F(GithubCommandsKeyring, DeeplyNestedRepositoryFilesFailByName) {
  FakeGithub fake;
  fake.add_user("octo", "Octo Cat", "ghp_dispatch0000000000000000000000000000");
  fake.add_repo("octo", "notes");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string head = fake.commit("octo", "notes", "main",
                                       {{".vellumcraft/manifest.json", deep}, {".vellumcraft/workspaces.json", deep}});
  ScopedSettingOverride api("github_api_base", fake.api_base());
  ScopedSettingOverride web("github_web_base", fake.web_base());
  ASSERT_TRUE(config::store_secret(config::kGithubPatKey, "ghp_dispatch0000000000000000000000000000").ok());
  test::CallHarness h;

  EXPECT_EQ(reply_line(h.call("main", "github_sync_preview", R"({"owner":"octo","repo":"notes"})")),
            R"({"error":"Failed to read `.vellumcraft/manifest.json`: JSON nests deeper than 512 levels"})");
  EXPECT_EQ(reply_line(h.call("main", "github_repo_workspaces_list", R"({"owner":"octo","repo":"notes"})")),
            R"({"error":"Failed to read `.vellumcraft/workspaces.json`: JSON nests deeper than 512 levels"})");
  EXPECT_EQ(reply_line(h.call("main", "github_repo_probe", R"({"owner":"octo","repo":"notes"})")),
            R"({"ok":{"ok":true,"owner":"octo","repo":"notes","defaultBranch":"main","headSha":")" + head +
                R"(","isPrivate":false,"message":null}})");
}

}  // namespace
}  // namespace vc::app
