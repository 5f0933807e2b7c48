// The GitHub sign-in commands through the grant check and the dispatcher.
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/args.h"
#include "app/credential_store.h"
#include "sync/records.h"
#include "app/test_support.h"
#include "testing/fake_github.h"
#include "testing/setting_overrides.h"

namespace vc::app {
namespace {

using ::testing::HasSubstr;
using vc::testing::FakeGithub;
using vc::testing::ScopedSettingOverride;

bool throwaway_keyring() {
  const char *mark = std::getenv("VC_THROWAWAY_KEYRING");
  const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return mark != nullptr && bus != nullptr && *mark != '\0' && std::strcmp(mark, bus) == 0;
}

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
    ASSERT_TRUE(delete_secret(kGithubPatKey).ok());
    ASSERT_TRUE(delete_secret(kGithubOauthKey).ok());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_TRUE(delete_secret(kGithubPatKey).ok());
    EXPECT_TRUE(delete_secret(kGithubOauthKey).ok());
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

}  // namespace
}  // namespace vc::app
