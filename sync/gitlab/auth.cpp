/*
 * Gets, keeps and renews the credentials for GitLab. The credential store holds up to two: an
 * OAuth bundle from the browser sign-in and a personal access token; a usable bundle comes first.
 * Signing in begins with gitlab_auth_begin_oauth and ends with gitlab_auth_complete_oauth, which
 * trades the code for a bundle and stores it. Later calls ask gitlab_access_token or
 * open_gitlab_session, which renew a bundle close to its end and store the new one before it is
 * used. No state is kept in memory here, so each call reads the store afresh.
 */
#include "sync/gitlab/auth.h"

#include <chrono>
#include <cstdlib>
#include <limits>

#include "base/text.h"
#include "config/credential_store.h"
#include "sync/core/sign_in.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

// The token endpoint is reached through a plain client: no API headers, a
// bound on the wait all the same, and no redirects, so that neither the
// client secret nor a code or refresh token in the body can be carried to
// another address.
constexpr std::chrono::milliseconds kTokenEndpointTimeout{30000};

// A clock in the settings takes precedence, which lets a caller fix the time. A system clock set
// before 1970 gives 0 and not a negative time.
std::int64_t now_seconds(const GitlabSettings &settings) {
  if (settings.now) return settings.now();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// The limits are tested before adding, because signed overflow is undefined. A huge expires_in
// sent by the server thus gives the largest time, far in the future, and not a negative one that
// would look expired.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
  return a + b;
}

// A member that is a JSON integer within the signed 64-bit range.
std::optional<std::int64_t> i64_member(const OrderedJson &value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(name);
  if (it == value.end()) return std::nullopt;
  // Unsigned has to be tested first, since the JSON library counts unsigned numbers as integers
  // too and reading 9223372036854775808 as signed would wrap to a negative. That value gives
  // nothing here, and so do 7200.0 and "7200"; the callers then fall back to their defaults.
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// A variable of the process environment that is set and valid Unicode.
std::optional<std::string> environment_value(std::string_view name) {
  // The copy gives getenv the terminating zero that a string_view does not promise. A variable set
  // to nothing yields an empty string, which counts as set.
  const char *value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The OAuth application: the value the build fixed, else the environment.
std::optional<std::string> client_id(const GitlabSettings &settings) {
  if (!settings.client_id.empty()) return settings.client_id;
  return environment_value(kClientIdVariable);
}

std::optional<std::string> client_secret(const GitlabSettings &settings) {
  if (!settings.client_secret.empty()) return settings.client_secret;
  return environment_value(kClientSecretVariable);
}

// Exists only with both parts found, so the token requests need no check of their own.
struct ClientCredentials {
  std::string id;
  std::string secret;
};

// The id is looked up first: with neither set, the error names the id variable.
Result<ClientCredentials> client_credentials(const GitlabSettings &settings) {
  auto id = client_id(settings);
  if (!id) return Error::failed_precondition(std::string(kClientIdVariable) + " not set");
  auto secret = client_secret(settings);
  if (!secret) return Error::failed_precondition(std::string(kClientSecretVariable) + " not set");
  return ClientCredentials{std::move(*id), std::move(*secret)};
}

// POST of the form to <web>/oauth/token; the status is not examined, the
// body decides.
Result<OrderedJson> token_endpoint_post(const GitlabSettings &settings, const SignInTexts &texts,
                                        const std::vector<std::pair<std::string, std::string>> &fields) {
  // An OAuth refusal usually comes with a 4xx status and a JSON body that has an "error" member.
  // Passing the body on lets refresh_answer_bundle and code_answer_bundle report that reason.
  // `texts` supplies the error prefixes for sending, reading and parsing, so each caller keeps its
  // own wording.
  HttpClientOptions options;
  options.timeout = kTokenEndpointTimeout;
  options.follow_redirects = false;
  return post_sign_in_form(std::move(options), settings.web_base + "/oauth/token", {}, fields, texts);
}

// Never fails: a missing id becomes 0, a missing username "user" and a missing name an empty
// string, while a missing avatar stays absent.
ProviderUser gitlab_user(const OrderedJson &user) {
  ProviderUser account;
  account.id = json_u64_member(user, "id").value_or(0);
  account.username = json_string_member(user, "username").value_or("user");
  account.name = json_string_member(user, "name").value_or("");
  account.avatar_url = json_string_member(user, "avatar_url");
  return account;
}

// A bundle is due before it has really expired, so that a token does not run out during the work
// it was fetched for. The flag decides the boundary alone: with now 1000 and a margin M, an expiry
// of exactly 1000 + M is due when at_margin is true and not when it is false. A bundle without an
// expiry is never due.
bool is_due(const OAuthTokenBundle &bundle, std::int64_t now, bool at_margin) {
  if (!bundle.expires_at) return false;
  const std::int64_t limit = saturating_add(now, kRefreshMarginSeconds);
  return at_margin ? *bundle.expires_at <= limit : *bundle.expires_at < limit;
}

}  // namespace

// Nothing stored is a success with an empty optional. A bundle that cannot be read is an error,
// and the callers here pass it on without trying the personal access token.
Result<std::optional<OAuthTokenBundle>> load_gitlab_oauth_bundle() {
  VC_TRY(const auto stored, config::read_secret(config::kGitlabOauthKey));
  if (!stored) return std::optional<OAuthTokenBundle>();
  auto bundle = read_oauth_bundle(*stored);
  if (!bundle.ok()) return Error::failed_precondition("Failed to deserialize GitLab OAuth bundle: " + bundle.error());
  return std::optional<OAuthTokenBundle>(std::move(bundle).value());
}

Status store_gitlab_oauth_bundle(const OAuthTokenBundle &bundle) {
  // Writing plain strings and integers cannot fail.
  return config::store_secret(config::kGitlabOauthKey, write_oauth_bundle(bundle));
}

// The "error" member is looked at first, so a refusal is reported with its reason and not as a
// missing access token.
Result<OAuthTokenBundle> refresh_answer_bundle(const OrderedJson &answer, std::int64_t now) {
  if (const auto error = json_string_member(answer, "error")) {
    return Error::permission_denied("Refresh error: " + *error);
  }
  auto access_token = json_string_member(answer, "access_token");
  if (!access_token) return Error::unavailable("No access_token in refresh response");
  OAuthTokenBundle bundle;
  bundle.access_token = std::move(*access_token);
  bundle.refresh_token = json_string_member(answer, "refresh_token");
  bundle.scope = json_string_member(answer, "scope");
  // Counted from the local clock at the time of the answer: now 1000 and expires_in 7200 give
  // 8200. Without a usable expires_in the default lifetime applies, so a renewed bundle always has
  // an expiry.
  bundle.expires_at = saturating_add(now, i64_member(answer, "expires_in").value_or(kDefaultLifetimeSeconds));
  bundle.token_type = "bearer";
  return bundle;
}

// Differs from refresh_answer_bundle in where the lifetime starts: here it is the server's
// created_at, so the result can lack an expiry.
Result<OAuthTokenBundle> code_answer_bundle(const OrderedJson &answer) {
  if (const auto error = json_string_member(answer, "error")) {
    return Error::permission_denied("OAuth error: " + *error + " " +
                                    json_string_member(answer, "error_description").value_or(""));
  }
  auto access_token = json_string_member(answer, "access_token");
  if (!access_token) return Error::unavailable("No access_token in response");
  OAuthTokenBundle bundle;
  bundle.access_token = std::move(*access_token);
  bundle.refresh_token = json_string_member(answer, "refresh_token");
  bundle.scope = json_string_member(answer, "scope");
  // With created_at 1000 and expires_in 7200 the bundle expires at 8200. A missing or unusable
  // created_at becomes 0, which the test below takes as no creation time.
  const std::int64_t created_at = i64_member(answer, "created_at").value_or(0);
  const std::int64_t expires_in = i64_member(answer, "expires_in").value_or(kDefaultLifetimeSeconds);
  // Without a creation time the lifetime has no start: never renewed.
  if (created_at > 0) bundle.expires_at = saturating_add(created_at, expires_in);
  bundle.token_type = "bearer";
  return bundle;
}

// Does not store the result; the caller must. GitLab ends the old refresh token when it is used,
// so a new bundle that is lost would mean signing in again.
Result<OAuthTokenBundle> gitlab_refresh_token(const GitlabSettings &settings, const std::string &refresh_token) {
  VC_TRY(const ClientCredentials app, client_credentials(settings));
  VC_TRY(const OrderedJson answer,
         token_endpoint_post(settings, {"Refresh request failed: ", "Failed to read refresh body: ",
                                        "Invalid JSON in refresh: "},
                             {{"client_id", app.id},
                              {"client_secret", app.secret},
                              {"refresh_token", refresh_token},
                              {"grant_type", "refresh_token"}}));
  return refresh_answer_bundle(answer, now_seconds(settings));
}

// Tries in order: a bundle that is not due, the same bundle renewed, the personal access token,
// and last the bundle's old token. An error for a missing sign-in comes only when neither
// credential is stored.
Result<GitlabToken> gitlab_access_token(const GitlabSettings &settings) {
  VC_TRY(const auto bundle, load_gitlab_oauth_bundle());
  if (bundle) {
    if (!is_due(*bundle, now_seconds(settings), true)) {
      return GitlabToken{GitlabToken::Kind::OAuth, bundle->access_token};
    }
    if (bundle->refresh_token) {
      auto renewed = gitlab_refresh_token(settings, *bundle->refresh_token);
      if (renewed.ok()) {
        // Stored before the token is handed out. If the store fails, the call fails too, since the
        // stored bundle would still hold the used refresh token.
        VC_TRY_STATUS(store_gitlab_oauth_bundle(*renewed));
        return GitlabToken{GitlabToken::Kind::OAuth, renewed->access_token};
      }
      // The renewal is tried again at the next call.
    }
    // Reached when the bundle is due and has no refresh token, or when its renewal failed; the
    // renewal's error is dropped here.
    VC_TRY(auto pat, config::read_secret(config::kGitlabPatKey));
    if (pat) return GitlabToken{GitlabToken::Kind::Pat, std::move(*pat)};
    // Handed out as it is: GitLab's answer to it tells the user.
    return GitlabToken{GitlabToken::Kind::OAuth, bundle->access_token};
  }
  VC_TRY(auto pat, config::read_secret(config::kGitlabPatKey));
  if (!pat) return Error::failed_precondition(std::string(kNotAuthenticated));
  return GitlabToken{GitlabToken::Kind::Pat, std::move(*pat)};
}

// The token comes first, so without a sign-in no client is made. It is fetched once for the
// session, and a later renewal in the store does not change it.
Result<GitlabSession> open_gitlab_session(const GitlabSettings &settings) {
  VC_TRY(GitlabToken token, gitlab_access_token(settings));
  VC_TRY(HttpClient client, gitlab_client());
  return GitlabSession{std::move(token), std::move(client)};
}

// Reports the state of the sign-in, so a missing token or a failed renewal is a status with a
// message and not an error. Unlike gitlab_access_token it does not turn to the personal access
// token while a bundle is stored: the status speaks of the OAuth sign-in alone.
Result<ProviderAuthStatus> gitlab_connection_status(const GitlabSettings &settings) {
  VC_TRY(auto bundle, load_gitlab_oauth_bundle());
  ProviderAuthStatus status;
  GitlabToken token;
  if (bundle) {
    status.token_stored = true;
    status.auth_method = "oauth";
    // A due bundle without a refresh token goes on to the account request, and GitLab's answer
    // decides.
    if (bundle->refresh_token && is_due(*bundle, now_seconds(settings), false)) {
      auto renewed = gitlab_refresh_token(settings, *bundle->refresh_token);
      if (!renewed.ok()) {
        // token_stored stays true on this way out: there is a sign-in, but it no longer works. The
        // account request is not made.
        status.message = "Session expired and refresh failed: " + renewed.error();
        return status;
      }
      VC_TRY_STATUS(store_gitlab_oauth_bundle(*renewed));
      // Replaces the old bundle, so that the account request below uses the renewed token.
      bundle = std::move(renewed).value();
    }
    token = GitlabToken{GitlabToken::Kind::OAuth, bundle->access_token};
  } else {
    VC_TRY(auto pat, config::read_secret(config::kGitlabPatKey));
    if (!pat) {
      status.message = "No GitLab token found.";
      return status;
    }
    status.token_stored = true;
    status.auth_method = "pat";
    token = GitlabToken{GitlabToken::Kind::Pat, std::move(*pat)};
  }
  VC_TRY(const HttpClient client, gitlab_client());
  // The result of GET /user is handed over whole, failure included, and not unwrapped first, so
  // account_status can work a refusal into the status. gitlab_user turns GitLab's account into the
  // common form.
  return account_status(std::move(status), gitlab_api(client, token).json("GET", settings.api_base + "/user"),
                        gitlab_user);
}

// Stored as given, without a request to test it. A stored bundle is left alone and still goes
// first as long as it is usable.
Status gitlab_auth_set_pat(const std::string &token) { return config::store_secret(config::kGitlabPatKey, token); }

// Removes both credentials, the OAuth bundle as well as the personal access token. With one left
// behind, gitlab_access_token would still find a sign-in.
Status gitlab_auth_clear_pat() {
  // Signing out never fails: a missing entry is no failure, and a store
  // failure leaves nothing the user could do here.
  (void)config::delete_secret(config::kGitlabPatKey);
  (void)config::delete_secret(config::kGitlabOauthKey);
  return {};
}

Result<OrderedJson> gitlab_auth_status(const GitlabSettings &settings) {
  VC_TRY(const ProviderAuthStatus status, gitlab_connection_status(settings));
  return auth_status_json(status);
}

// Sends nothing and needs the client id only; the secret is first asked for when the code is
// exchanged.
Result<OrderedJson> gitlab_auth_begin_oauth(const GitlabSettings &settings) {
  const auto id = client_id(settings);
  if (!id) return Error::failed_precondition(std::string(kClientIdMissing));
  OrderedJson out = OrderedJson::object();
  out["clientId"] = *id;
  out["scope"] = std::string(kOAuthScope);
  out["redirectUri"] = std::string(kRedirectUri);
  // The configured instance's authorize page: the page adds the state and
  // the PKCE challenge it made, and only it knows them.
  out["authorizeUrl"] = settings.web_base + "/oauth/authorize";
  return out;
}

// Every local check comes before the request, because an authorization code can be used once: a
// call refused here has not spent it.
Result<OrderedJson> gitlab_auth_complete_oauth(const GitlabSettings &settings, const std::string &code,
                                               const std::string &state, const std::string &code_verifier,
                                               const std::string &redirect_uri) {
  VC_TRY(const ClientCredentials app, client_credentials(settings));
  // The state was matched against the one that started the sign-in by the
  // page, which alone keeps it.
  if (trim_unicode(state).empty()) return Error::invalid_argument("OAuth state is required");
  // The trimmed verifier is both measured and sent, so the length that is checked is that of the
  // text GitLab hashes against the challenge.
  const std::string verifier(trim_unicode(code_verifier));
  if (verifier.empty()) return Error::invalid_argument("OAuth PKCE verifier is required");
  // The bounds are those of the PKCE standard, both ends included: 43 and 128 pass, 42 and 129 are
  // refused.
  if (verifier.size() < 43 || verifier.size() > 128) {
    return Error::invalid_argument("OAuth PKCE verifier length must be between 43 and 128 characters");
  }
  // OAuth requires the same redirect URI in the exchange as in the authorize request, so the
  // constant given out by gitlab_auth_begin_oauth is compared here and sent below.
  if (trim_unicode(redirect_uri) != kRedirectUri) return Error::invalid_argument("OAuth redirect URI mismatch");
  VC_TRY(const OrderedJson answer,
         token_endpoint_post(settings, {"Request failed: ", "Failed to read body: ", "Invalid JSON: "},
                             {{"client_id", app.id},
                              {"client_secret", app.secret},
                              {"code", code},
                              {"grant_type", "authorization_code"},
                              {"redirect_uri", std::string(kRedirectUri)},
                              {"code_verifier", verifier}}));
  VC_TRY(const OAuthTokenBundle bundle, code_answer_bundle(answer));
  // Has to come before the status call, which reads the bundle back from the store. If that call
  // then fails, the sign-in is kept all the same.
  VC_TRY_STATUS(store_gitlab_oauth_bundle(bundle));
  return gitlab_auth_status(settings);
}

}  // namespace vc::sync::gitlab
