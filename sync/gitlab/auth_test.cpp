#include "sync/gitlab/auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/http_client.h"
#include "sync/gitlab/command_test_support.h"
#include "testing/scoped_env.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::kNow;
using test::kPat;
using test::text;
using vc::testing::FakeGitlab;
using vc::testing::FakeRequest;

std::string stored_bundle() { return config::read_secret(config::kGitlabOauthKey).value().value_or(""); }

void store_bundle(const std::string &access, const std::optional<std::string> &refresh,
                  std::optional<std::int64_t> expires_at) {
  OAuthTokenBundle bundle;
  bundle.access_token = access;
  bundle.refresh_token = refresh;
  bundle.expires_at = expires_at;
  ASSERT_TRUE(store_gitlab_oauth_bundle(bundle).ok());
}

struct GitlabAuth : test::GitlabCommandTest {
  // The browser half of the sign-in: GitLab's authorize page approves and
  // redirects to the app's link, whose query holds the code and the state.
  std::string authorize(const std::string &state, const std::string &challenge) {
    HttpClientOptions options;
    options.follow_redirects = false;
    const HttpClient client = HttpClient::build(options).value();
    HttpRequest request;
    request.url = fake.web_base() + "/oauth/authorize?client_id=" + FakeGitlab::kClientId +
                  "&redirect_uri=vellumcraft%3A%2F%2Foauth%2Fgitlab&response_type=code&scope=read_user+api&state=" +
                  state + "&code_challenge=" + challenge + "&code_challenge_method=S256";
    auto response = client.fetch(request);
    EXPECT_TRUE(response.ok());
    if (!response.ok() || response->status != 302) return "";
    const std::string location = *response->header("location");
    EXPECT_THAT(location, StartsWith("vellumcraft://oauth/gitlab?code="));
    EXPECT_THAT(location, HasSubstr("&state=" + state));
    const std::size_t from = location.find("code=") + 5;
    return location.substr(from, location.find('&', from) - from);
  }
};

// The verifier "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk" and its S256
// challenge, the worked example of RFC 7636 (PKCE).
constexpr const char *kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char *kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

TEST_F(GitlabAuth, PersonalTokenStatusAndSignOut) {
  EXPECT_EQ(text(gitlab_auth_status(settings())),
            R"({"available":true,"connected":true,"tokenStored":true,"authMethod":"pat","user":{"id":)" +
                std::to_string(user_id) +
                R"(,"username":"jdoe","name":"Jane Doe","avatarUrl":"https://secure.gravatar.invalid/avatar/)" +
                std::to_string(user_id) + R"("},"message":"Connected as jdoe"})");
  // GitLab's account answer without name or id.
  fault("GET", "/api/v4/user", 200, R"({"username":"jdoe"})");
  EXPECT_THAT(text(gitlab_auth_status(settings())),
              HasSubstr(R"("user":{"id":0,"username":"jdoe","name":"","avatarUrl":null})"));
  fake.revoke_token(kPat);
  EXPECT_EQ(text(gitlab_auth_status(settings())),
            R"({"available":true,"connected":false,"tokenStored":true,"authMethod":"pat","user":null,)"
            R"("message":"Token stored but not valid: GitLab API request failed (401): {\"message\":\"401 Unauthorized\"}"})");
  EXPECT_EQ(gitlab_auth_set_pat("  ").error(), "Secret value is empty");
  store_bundle("old", std::nullopt, std::nullopt);
  ASSERT_TRUE(gitlab_auth_clear_pat().ok());
  EXPECT_EQ(text(gitlab_auth_status(settings())),
            R"({"available":true,"connected":false,"tokenStored":false,"authMethod":null,"user":null,"message":"No GitLab token found."})");
  EXPECT_EQ(gitlab_access_token(settings()).error(), "GitLab not authenticated. Connect in Sync Center.");
  ASSERT_TRUE(config::store_secret(config::kGitlabOauthKey, "{not json").ok());
  EXPECT_THAT(gitlab_access_token(settings()).error(), StartsWith("Failed to deserialize GitLab OAuth bundle: "));
  EXPECT_THAT(text(gitlab_auth_status(settings())), StartsWith("error: Failed to deserialize GitLab OAuth bundle: "));
}

TEST_F(GitlabAuth, OAuthRoundTripStoresTheBundleAndSignsIn) {
  EXPECT_EQ(text(gitlab_auth_begin_oauth(settings())),
            std::string(R"({"clientId":")") + FakeGitlab::kClientId +
                R"(","scope":"read_user api","redirectUri":"vellumcraft://oauth/gitlab","authorizeUrl":")" + fake.web_base() + R"(/oauth/authorize"})");
  const std::string code = authorize("st4te", kChallenge);
  ASSERT_FALSE(code.empty());
  // The wrong verifier is refused by GitLab, and the code stays unused.
  EXPECT_EQ(text(gitlab_auth_complete_oauth(settings(), code, "st4te", std::string(43, 'a'), std::string(kRedirectUri))),
            "error: OAuth error: invalid_grant The provided authorization grant is invalid, expired, revoked, does "
            "not match the redirection URI used in the authorization request, or was issued to another client.");
  ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
  auto status = gitlab_auth_complete_oauth(settings(), code, " st4te ", std::string(" ") + kVerifier + " ",
                                           " vellumcraft://oauth/gitlab ");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["authMethod"], "oauth");
  EXPECT_EQ((*status)["message"], "Connected as jdoe");
  EXPECT_EQ(stored_bundle(), R"({"access_token":"fake-gitlab-oauth-access-2","refresh_token":"fake-gitlab-oauth-refresh-3","expires_at":)" +
                                 std::to_string(kNow + 7200) + R"(,"scope":"read_user api","token_type":"bearer"})");
  // The exchange sent the six fields; the status check the bearer token.
  const auto requests = fake.requests();
  const auto &exchange = requests[requests.size() - 2];
  EXPECT_EQ(exchange.path, "/oauth/token");
  for (const char *field : {"client_id=", "client_secret=", "code=", "grant_type=authorization_code",
                            "redirect_uri=vellumcraft%3A%2F%2Foauth%2Fgitlab", "code_verifier="}) {
    EXPECT_THAT(exchange.body, HasSubstr(field));
  }
  EXPECT_FALSE(exchange.has_header("user-agent") && exchange.header("user-agent") == "vellumcraft-desktop/0.1");
  EXPECT_EQ(requests.back().header("authorization"), "Bearer fake-gitlab-oauth-access-2");
  // A code is good once.
  EXPECT_THAT(text(gitlab_auth_complete_oauth(settings(), code, "st4te", kVerifier, std::string(kRedirectUri))),
              StartsWith("error: OAuth error: invalid_grant "));
}

TEST_F(GitlabAuth, CompletionChecksComeBeforeAnyRequest) {
  const std::string ok_verifier(43, 'v');
  struct Case {
    std::string state, verifier, redirect, want;
  };
  const Case cases[] = {
      {" ", ok_verifier, "vellumcraft://oauth/gitlab", "OAuth state is required"},
      {"s", "  ", "vellumcraft://oauth/gitlab", "OAuth PKCE verifier is required"},
      {"s", std::string(42, 'v'), "vellumcraft://oauth/gitlab",
       "OAuth PKCE verifier length must be between 43 and 128 characters"},
      {"s", std::string(129, 'v'), "vellumcraft://oauth/gitlab",
       "OAuth PKCE verifier length must be between 43 and 128 characters"},
      {"s", ok_verifier, "vellumcraft://oauth/gitlab/", "OAuth redirect URI mismatch"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gitlab_auth_complete_oauth(settings(), "code", c.state, c.verifier, c.redirect).error(), c.want);
  }
  // 43 and 128 characters pass the checks and reach GitLab, which refuses the code.
  for (std::size_t n : {43u, 128u}) {
    EXPECT_THAT(gitlab_auth_complete_oauth(settings(), "code", "s", std::string(n, 'v'), "vellumcraft://oauth/gitlab").error(),
                StartsWith("OAuth error: invalid_grant"));
  }
  EXPECT_EQ(fake.requests().size(), 2u);

  // The OAuth application from the environment when the build has none.
  GitlabSettings bare = settings();
  bare.client_id.clear();
  bare.client_secret.clear();
  vc::testing::ScopedEnv env;
  env.unset("QEL_GITLAB_CLIENT_ID");
  env.unset("QEL_GITLAB_CLIENT_SECRET");
  EXPECT_EQ(gitlab_auth_begin_oauth(bare).error(), "QEL_GITLAB_CLIENT_ID not set via env! or var");
  EXPECT_EQ(gitlab_auth_complete_oauth(bare, "c", "s", ok_verifier, "vellumcraft://oauth/gitlab").error(),
            "QEL_GITLAB_CLIENT_ID not set");
  env.set("QEL_GITLAB_CLIENT_ID", "from-env");
  EXPECT_EQ((*gitlab_auth_begin_oauth(bare))["clientId"], "from-env");
  EXPECT_EQ(gitlab_auth_complete_oauth(bare, "c", "s", ok_verifier, "vellumcraft://oauth/gitlab").error(),
            "QEL_GITLAB_CLIENT_SECRET not set");
}

// Due-rules at the boundary: the token lookup renews at now + 300, the
// status only below it.
TEST_F(GitlabAuth, RenewalBoundaries) {
  struct Case {
    std::int64_t expires_in;
    bool token_renews;
    bool status_renews;
  };
  const Case cases[] = {{299, true, true}, {300, true, false}, {301, false, false}};
  int serial = 0;
  for (const Case &c : cases) {
    for (const bool via_status : {false, true}) {
      const std::string access = "boundary-access-" + std::to_string(++serial);
      const std::string refresh = "boundary-refresh-" + std::to_string(serial);
      fake.add_oauth_tokens("jdoe", access, refresh);
      store_bundle(access, refresh, kNow + c.expires_in);
      const int before = fake.refresh_count();
      if (via_status) {
        ASSERT_TRUE(gitlab_connection_status(settings()).ok());
      } else {
        ASSERT_TRUE(gitlab_access_token(settings()).ok());
      }
      EXPECT_EQ(fake.refresh_count() - before, (via_status ? c.status_renews : c.token_renews) ? 1 : 0)
          << c.expires_in << (via_status ? " status" : " token");
    }
  }
  // Without expires_at a bundle is never renewed.
  store_bundle("ageless", "boundary-refresh-1", std::nullopt);
  EXPECT_EQ(gitlab_access_token(settings())->token, "ageless");
}

TEST_F(GitlabAuth, ExpiredTokenIsRenewedAndStored) {
  fake.add_oauth_tokens("jdoe", "expired-access", "good-refresh");
  store_bundle("expired-access", "good-refresh", kNow - 10);
  auto token = gitlab_access_token(settings());
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(token->kind, GitlabToken::Kind::OAuth);
  EXPECT_EQ(token->token, "fake-gitlab-oauth-access-1");
  EXPECT_EQ(stored_bundle(), R"({"access_token":"fake-gitlab-oauth-access-1","refresh_token":"fake-gitlab-oauth-refresh-2","expires_at":)" +
                                 std::to_string(kNow + 7200) + R"(,"scope":"read_user api","token_type":"bearer"})");
  const FakeRequest refresh = fake.requests().back();
  EXPECT_EQ(refresh.path, "/oauth/token");
  for (const char *field : {"grant_type=refresh_token", "refresh_token=good-refresh", "client_id=", "client_secret="}) {
    EXPECT_THAT(refresh.body, HasSubstr(field));
  }
  EXPECT_FALSE(refresh.has_header("private-token"));
  EXPECT_FALSE(refresh.has_header("authorization"));
}

TEST_F(GitlabAuth, FailedRenewalFallsBackAndTheStatusSaysSo) {
  store_bundle("expired-access", "revoked-refresh", kNow - 10);
  // With a personal token stored, the commands use it...
  auto token = gitlab_access_token(settings());
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->kind, GitlabToken::Kind::Pat);
  EXPECT_EQ(token->token, kPat);
  // ...while the status reports the failed renewal, and the bundle stays.
  EXPECT_EQ(text(gitlab_auth_status(settings())),
            R"({"available":true,"connected":false,"tokenStored":true,"authMethod":"oauth","user":null,)"
            R"("message":"Session expired and refresh failed: Refresh error: invalid_grant"})");
  EXPECT_THAT(stored_bundle(), HasSubstr("expired-access"));
  // Without one, the old access token is handed out as it is.
  ASSERT_TRUE(config::delete_secret(config::kGitlabPatKey).ok());
  token = gitlab_access_token(settings());
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->kind, GitlabToken::Kind::OAuth);
  EXPECT_EQ(token->token, "expired-access");
  // A due bundle without a refresh token does not ask GitLab at all.
  store_bundle("no-refresh", std::nullopt, kNow - 10);
  fake.clear_requests();
  EXPECT_EQ(gitlab_access_token(settings())->token, "no-refresh");
  EXPECT_TRUE(fake.requests().empty());
}

TEST(GitlabTokenAnswers, BundlesFromTokenEndpointAnswers) {
  const auto refresh = [](const char *json) {
    auto r = refresh_answer_bundle(OrderedJson::parse(json), 1000);
    return r.ok() ? write_oauth_bundle(*r) : r.error();
  };
  EXPECT_EQ(refresh(R"({"access_token":"a","expires_in":3.5})"),
            R"({"access_token":"a","refresh_token":null,"expires_at":8200,"scope":null,"token_type":"bearer"})");
  EXPECT_EQ(refresh(R"({"access_token":"a","expires_in":-50,"refresh_token":"r","scope":"api"})"),
            R"({"access_token":"a","refresh_token":"r","expires_at":950,"scope":"api","token_type":"bearer"})");
  EXPECT_EQ(refresh(R"({"access_token":"a","expires_in":18446744073709551615})"),
            R"({"access_token":"a","refresh_token":null,"expires_at":8200,"scope":null,"token_type":"bearer"})");
  EXPECT_EQ(refresh(R"({"error":"invalid_grant"})"), "Refresh error: invalid_grant");
  EXPECT_EQ(refresh(R"({"access_token":5})"), "No access_token in refresh response");
  EXPECT_EQ(refresh(R"([])"), "No access_token in refresh response");

  const auto code = [](const char *json) {
    auto r = code_answer_bundle(OrderedJson::parse(json));
    return r.ok() ? write_oauth_bundle(*r) : r.error();
  };
  EXPECT_EQ(code(R"({"access_token":"a","created_at":100,"expires_in":60})"),
            R"({"access_token":"a","refresh_token":null,"expires_at":160,"scope":null,"token_type":"bearer"})");
  EXPECT_EQ(code(R"({"access_token":"a","created_at":100})"),
            R"({"access_token":"a","refresh_token":null,"expires_at":7300,"scope":null,"token_type":"bearer"})");
  for (const char *no_start : {R"({"access_token":"a","created_at":0})", R"({"access_token":"a"})"}) {
    EXPECT_THAT(code(no_start), HasSubstr(R"("expires_at":null)"));
  }
  EXPECT_EQ(code(R"({"error":"access_denied"})"), "OAuth error: access_denied ");
  EXPECT_EQ(code(R"({"error":"e","error_description":"why"})"), "OAuth error: e why");
  EXPECT_EQ(code(R"({"token":"a"})"), "No access_token in response");
}

}  // namespace
}  // namespace vc::sync::gitlab
