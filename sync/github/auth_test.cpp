#include "sync/github/auth.h"

#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/credential_store.h"
#include "testing/fake_github.h"
#include "testing/scoped_env.h"

namespace vc::sync::github {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vc::testing::FakeFault;
using vc::testing::FakeGithub;

constexpr const char *kPat = "ghp_personal000000000000000000000000000";
constexpr const char *kOauth = "gho_devicegranted0000000000000000000000";

// Runs only against the throwaway keyring of scripts/with-keyring.sh.
class GithubAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vc::testing::throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
    clear();
    fake.add_user("octo", "Octo Cat", kPat);
  }
  void TearDown() override {
    if (!IsSkipped()) clear();
  }
  static void clear() {
    ASSERT_TRUE(config::delete_secret(config::kGithubPatKey).ok());
    ASSERT_TRUE(config::delete_secret(config::kGithubOauthKey).ok());
  }
  GithubSettings settings() const { return {fake.api_base(), fake.web_base(), FakeGithub::kClientId, "github.io"}; }
  std::string status_text() {
    auto s = github_auth_status(settings());
    return s.ok() ? dump_json(*s) : "error: " + s.error();
  }
  void fault(const std::string &method, const std::string &path, int status, std::string body) {
    FakeFault f;
    f.status = status;
    f.body = std::move(body);
    f.times = 1;
    fake.inject(method, path, f);
  }

  FakeGithub fake;
};

TEST_F(GithubAuth, StatusFollowsTheStoredEntries) {
  EXPECT_EQ(status_text(),
            R"({"available":true,"connected":false,"tokenStored":false,"authMethod":null,"user":null,)"
            R"("message":"No GitHub token found."})");
  auto not_signed_in = require_github_credential();
  ASSERT_FALSE(not_signed_in.ok());
  EXPECT_EQ(not_signed_in.error(), "GitHub not authenticated. Connect in Sync Center.");
  EXPECT_TRUE(fake.requests().empty());

  // Blank tokens are refused; surrounding blanks are trimmed.
  EXPECT_EQ(github_auth_set_pat("  \t ").error(), "Secret value is empty");
  EXPECT_FALSE(config::read_secret(config::kGithubPatKey).value().has_value());
  ASSERT_TRUE(github_auth_set_pat(std::string("  ") + kPat + "\n").ok());
  EXPECT_EQ(config::read_secret(config::kGithubPatKey).value(), kPat);

  const std::string avatar = R"(https://avatars.githubusercontent.com/u/1000?v=4)";
  EXPECT_EQ(status_text(), R"({"available":true,"connected":true,"tokenStored":true,"authMethod":"pat",)"
                           R"("user":{"username":"octo","name":"Octo Cat","avatarUrl":")" +
                               avatar + R"("},"message":"Connected as octo"})");

  // A stored OAuth bundle takes precedence over the personal token.
  fake.add_user("octo", "Octo Cat", kOauth);
  ASSERT_TRUE(store_github_oauth_bundle({kOauth, std::nullopt, std::nullopt, "repo", "bearer"}).ok());
  fake.clear_requests();
  auto both = github_auth_status(settings());
  ASSERT_TRUE(both.ok()) << both.error();
  EXPECT_EQ((*both)["authMethod"], "oauth");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].header("authorization"), std::string("Bearer ") + kOauth);

  // Clearing signs out of both, and clearing again is no failure.
  EXPECT_TRUE(github_auth_clear_pat().ok());
  EXPECT_TRUE(github_auth_clear_pat().ok());
  EXPECT_FALSE(config::read_secret(config::kGithubPatKey).value().has_value());
  EXPECT_FALSE(config::read_secret(config::kGithubOauthKey).value().has_value());
}

TEST_F(GithubAuth, AccountAnswers) {
  ASSERT_TRUE(github_auth_set_pat(kPat).ok());
  fault("GET", "/user", 200, R"({"id":5})");
  EXPECT_EQ(status_text(), R"({"available":true,"connected":true,"tokenStored":true,"authMethod":"pat",)"
                           R"("user":{"username":"user","name":null,"avatarUrl":null},"message":"Connected as user"})");

  ASSERT_TRUE(github_auth_set_pat("ghp_revoked").ok());
  fake.revoke_token("ghp_revoked");
  fake.clear_requests();
  auto revoked = github_auth_status({fake.api_base(), fake.web_base(), FakeGithub::kClientId, "github.io"});
  ASSERT_TRUE(revoked.ok()) << revoked.error();
  const std::string url = fake.api_base() + "/user";
  EXPECT_EQ(dump_json(*revoked),
            R"({"available":true,"connected":false,"tokenStored":true,"authMethod":"pat","user":null,)"
            R"("message":"Token stored but not valid: GitHub API GET )" +
                url + R"( failed (401): {\"message\":\"Bad credentials\",\"documentation_url\":\"https://docs.github.com/rest\"}"})");

  // Unreachable API: the transport message after the same prefix.
  auto unreachable = github_auth_status({"http://127.0.0.1:1", fake.web_base(), FakeGithub::kClientId, "github.io"});
  ASSERT_TRUE(unreachable.ok());
  EXPECT_THAT((*unreachable)["message"].get<std::string>(),
              StartsWith("Token stored but not valid: GitHub API request failed: "));
}

TEST_F(GithubAuth, UnreadableBundles) {
  struct Case {
    std::string stored;
    std::string message;
  };
  const Case cases[] = {
      {R"({"access_token":"gho_x","refresh_token":null,"expires_at":null,"scope":null})",
       "Failed to deserialize GitHub OAuth bundle: missing field `token_type`"},
      {R"({"access_token":"gho_x","token_type":"bearer","expires_at":1.5})",
       "Failed to deserialize GitHub OAuth bundle: invalid type: floating point, expected i64"},
      {R"({"access_token":"gho_x","access_token":"gho_y","token_type":"bearer"})",
       "Failed to deserialize GitHub OAuth bundle: duplicate field `access_token`"},
      {R"("gho_plainsecret")", "Failed to deserialize GitHub OAuth bundle: invalid type: string, expected struct OAuthTokenBundle"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(config::store_secret(config::kGithubOauthKey, c.stored).ok());
    EXPECT_EQ(status_text(), "error: " + c.message) << c.stored;
    EXPECT_EQ(require_github_credential().error(), c.message);
  }
  // Text that is not JSON: the reader's message quotes none of it.
  ASSERT_TRUE(config::store_secret(config::kGithubOauthKey, "gho_notjsonsecret0000").ok());
  const std::string message = status_text();
  EXPECT_THAT(message, StartsWith("error: Failed to deserialize GitHub OAuth bundle: "));
  EXPECT_THAT(message, Not(HasSubstr("gho_notjson")));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GithubAuth, DeviceFlowEndToEnd) {
  fake.script_device_flow({"authorization_pending", "slow_down", "grant"}, kOauth);
  auto start = github_auth_begin_oauth(settings());
  ASSERT_TRUE(start.ok()) << start.error();
  EXPECT_EQ(dump_json(*start), std::string(R"({"clientId":")") + FakeGithub::kClientId +
                                   R"(","scope":"repo user read:org","deviceCode":"fake-device-code-0001",)"
                                   R"("userCode":"WDJB-MJHT","verificationUri":")" +
                                   fake.web_base() + R"(/login/device","expiresIn":899})");
  const std::string code = (*start)["deviceCode"];
  auto poll = [&] { return github_auth_complete_oauth(settings(), code, "", "", ""); };
  auto first = poll();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "OAuth error: authorization_pending");
  EXPECT_FALSE(config::read_secret(config::kGithubOauthKey).value().has_value());
  EXPECT_EQ(poll().error(), "OAuth error: slow_down");
  EXPECT_EQ(fake.device_interval(), 10);
  auto done = poll();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ((*done)["connected"], true);
  EXPECT_EQ((*done)["authMethod"], "oauth");
  EXPECT_EQ((*done)["user"]["username"], "octo");
  EXPECT_EQ(config::read_secret(config::kGithubOauthKey).value(),
            std::string(R"({"access_token":")") + kOauth +
                R"(","refresh_token":null,"expires_at":null,"scope":"repo,user,read:org","token_type":"bearer"})");
  auto status = github_auth_status(settings());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ((*status)["message"], "Connected as octo");

  // The device-flow requests: form bodies in order, JSON accepted, no API
  // headers; the token went to the API host only, in Authorization only.
  const auto log = fake.requests();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0].server, "web");
  EXPECT_EQ(log[0].path, "/login/device/code");
  EXPECT_EQ(log[0].body, std::string("client_id=") + FakeGithub::kClientId + "&scope=repo+user+read%3Aorg");
  EXPECT_EQ(log[1].body, std::string("client_id=") + FakeGithub::kClientId +
                             "&device_code=fake-device-code-0001&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
  for (const auto &r : log) {
    if (r.server != "web") continue;
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_FALSE(r.has_header("authorization"));
    EXPECT_FALSE(r.has_header("x-github-api-version"));
    EXPECT_NE(r.header("user-agent"), "vellumcraft-desktop/0.1");
  }
  int carried = 0;
  for (const auto &r : log) {
    for (const auto &[name, value] : r.headers) {
      if (value.find(kOauth) == std::string::npos) continue;
      EXPECT_EQ(r.server, "api") << r.path;
      EXPECT_EQ(name, "authorization") << r.path;
      EXPECT_EQ(value, std::string("Bearer ") + kOauth);
      ++carried;
    }
    EXPECT_THAT(r.path, Not(HasSubstr(kOauth)));
    EXPECT_THAT(r.query, Not(HasSubstr(kOauth)));
    EXPECT_THAT(r.body, Not(HasSubstr(kOauth)));
  }
  EXPECT_EQ(carried, 2);
}

// GitHub answers a poll that comes before the interval with slow_down, and
// each slow_down lengthens the interval by five seconds.
TEST_F(GithubAuth, DeviceFlowPolledTooSoon) {
  fake.script_device_flow({"grant"}, kOauth);
  fake.enforce_device_interval(std::chrono::milliseconds(50));  // 5 s last 250 ms
  auto start = github_auth_begin_oauth(settings());
  ASSERT_TRUE(start.ok()) << start.error();
  const auto poll = [&] { return github_auth_complete_oauth(settings(), (*start)["deviceCode"], "", "", ""); };
  EXPECT_EQ(poll().error(), "OAuth error: slow_down");
  EXPECT_EQ(fake.device_interval(), 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // enough for 5 s, not for 10
  EXPECT_EQ(poll().error(), "OAuth error: slow_down");
  EXPECT_EQ(fake.device_interval(), 15);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  auto done = poll();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ((*done)["authMethod"], "oauth");
}

TEST_F(GithubAuth, DeviceFlowMessages) {
  struct Case {
    std::string path;
    FakeFault fault;
    std::string message;  // prefix when it ends with '*'
  };
  const auto body = [](std::string text) {
    FakeFault f;
    f.status = 200;
    f.body = std::move(text);
    return f;
  };
  FakeFault dropped;
  dropped.drop = true;
  const std::string begin = "/login/device/code";
  const std::string token = "/login/oauth/access_token";
  const Case cases[] = {
      {begin, body(R"({"device_code":"d","verification_uri":"v","expires_in":5})"), "No user_code in response"},
      {begin, body(R"({"user_code":"u","verification_uri":"v","expires_in":5})"), "No device_code in response"},
      {begin, body(R"({"device_code":"d","user_code":"u","expires_in":5})"), "No verification_uri in response"},
      {begin, body(R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":"5"})"),
       "No expires_in in response"},
      {begin, body(R"({"error":"unauthorized_client"})"), "Device Flow Init Error: unauthorized_client"},
      {begin, body("<html>"), "Invalid JSON: *"},
      {begin, dropped, "Failed to read body: *"},
      {token, body("{}"), "No access_token in response"},
      {token, body("[]"), "No access_token in response"},
      {token, body(R"({"error":"expired_token"})"), "OAuth error: expired_token"},
      {token, body("access_token=gho_formsecret&scope=repo"), "Invalid JSON: *"},
      {token, dropped, "Failed to read body: *"},
  };
  for (const Case &c : cases) {
    FakeGithub server;
    FakeFault once = c.fault;
    once.times = 1;
    server.inject("POST", c.path, once);
    const GithubSettings s{server.api_base(), server.web_base(), FakeGithub::kClientId, "github.io"};
    auto r = c.path == begin ? github_auth_begin_oauth(s) : github_auth_complete_oauth(s, "fake-device-code-0001", "", "", "");
    ASSERT_FALSE(r.ok()) << c.message;
    if (c.message.ends_with('*')) {
      EXPECT_THAT(r.error(), StartsWith(c.message.substr(0, c.message.size() - 1)));
    } else {
      EXPECT_EQ(r.error(), c.message);
    }
    EXPECT_THAT(r.error(), Not(HasSubstr("gho_formsecret")));
  }
  // Without a client id the device flow cannot work: nothing is sent, and the
  // check the page asks first says what is missing.
  const GithubSettings bare{fake.api_base(), fake.web_base(), "", "github.io"};
  fake.clear_requests();
  EXPECT_EQ(github_auth_begin_oauth(bare).error(),
            "GitHub OAuth client id not set at build time (VC_SETTING_GITHUB_CLIENT_ID)");
  EXPECT_EQ(github_auth_complete_oauth(bare, "fake-device-code-0001", "", "", "").error(),
            "GitHub OAuth client id not set at build time (VC_SETTING_GITHUB_CLIENT_ID)");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(github_auth_sign_in_check(bare), "GitHub OAuth client id not set at build time (VC_SETTING_GITHUB_CLIENT_ID)");
  EXPECT_EQ(github_auth_sign_in_check(settings()), nullptr);
  // A refused client id, from the fake's own rules; then nothing listening.
  auto wrong = github_auth_begin_oauth({fake.api_base(), fake.web_base(), "Iv1wrongclient000000", "github.io"});
  EXPECT_EQ(wrong.error(), "Device Flow Init Error: unauthorized_client");
  auto dead = github_auth_begin_oauth({fake.api_base(), "http://127.0.0.1:1", FakeGithub::kClientId, "github.io"});
  EXPECT_THAT(dead.error(), StartsWith("Request failed: "));
  auto dead_poll = github_auth_complete_oauth({fake.api_base(), "http://127.0.0.1:1", FakeGithub::kClientId, "github.io"},
                                              "x", "", "", "");
  EXPECT_THAT(dead_poll.error(), StartsWith("Request failed: "));
  EXPECT_FALSE(config::read_secret(config::kGithubOauthKey).value().has_value());
}

TEST_F(GithubAuth, GrantedTokenTypeIsAlwaysBearer) {
  FakeFault f;
  f.status = 200;
  f.body = R"({"access_token":"gho_typed","token_type":"mac","refresh_token":"r1","scope":7})";
  fake.inject("POST", "/login/oauth/access_token", f);
  fake.add_user("octo", "Octo Cat", "gho_typed");
  auto done = github_auth_complete_oauth(settings(), "fake-device-code-0001", "s", "v", "r");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(config::read_secret(config::kGithubOauthKey).value(),
            R"({"access_token":"gho_typed","refresh_token":"r1","expires_at":null,"scope":null,"token_type":"bearer"})");
}

}  // namespace
}  // namespace vc::sync::github
