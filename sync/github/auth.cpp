/*
 * Keeps the GitHub sign-in in the credential store and turns it into sessions and status answers.
 * The token comes from one of two entries, an OAuth bundle or a personal access token, and
 * load_github_credential is where both are read. The device flow takes two calls:
 * github_auth_begin_oauth obtains the codes and stores nothing, then github_auth_complete_oauth
 * trades the device code for a token, stores it and reports the status. The page has to hand the
 * device code back, as no state is kept here between the calls.
 */
#include "sync/github/auth.h"

#include "config/credential_store.h"
#include "sync/core/sign_in.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

// The plain client of the two device-flow requests: no API headers, no user
// agent of the API calls; a bound on the wait all the same.
constexpr std::chrono::milliseconds kDeviceFlowTimeout{30000};

// One device-flow request: POST of a form with Accept application/json; the
// HTTP status is not examined, the body decides.
Result<OrderedJson> device_flow_post(const GithubSettings &settings, std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>> &fields) {
  HttpClientOptions options;
  options.timeout = kDeviceFlowTimeout;
  // The three texts are given in the order of SignInTexts: send, read, parse. Swapping them would
  // compile and mislabel the failures.
  return post_sign_in_form(std::move(options), settings.web_base + std::string(path),
                           {{"Accept", "application/json"}}, fields,
                           {"Request failed: ", "Failed to read body: ", "Invalid JSON: "});
}

// Passed to account_status as the reader of the account. An answer without a login still gives a
// username, "user", so the connected message has a name to show; the other two members stay unset
// when missing.
ProviderUser github_user(const OrderedJson &user) {
  ProviderUser account;
  account.username = json_string_member(user, "login").value_or("user");
  account.name = json_string_member(user, "name");
  account.avatar_url = json_string_member(user, "avatar_url");
  return account;
}

}  // namespace

// The OAuth entry goes first: with both entries stored the result has Kind::OAuth and the personal
// token is not even read. A stored bundle that cannot be parsed is an error and does not fall back
// to the personal token.
Result<std::optional<ProviderCredential>> load_github_credential() {
  VC_TRY(const auto stored_bundle, config::read_secret(config::kGithubOauthKey));
  if (stored_bundle) {
    auto bundle = read_oauth_bundle(*stored_bundle);
    if (!bundle.ok()) {
      return Error::failed_precondition("Failed to deserialize GitHub OAuth bundle: " + bundle.error());
    }
    // Just the access token is taken over; the refresh token and the scope remain in the store.
    return std::optional<ProviderCredential>(
        ProviderCredential{ProviderCredential::Kind::OAuth, std::move(bundle->access_token)});
  }
  VC_TRY(auto pat, config::read_secret(config::kGithubPatKey));
  // A success holding an empty optional: not being signed in is no failure at this level.
  // require_github_credential turns it into one for callers that cannot go on without a token.
  if (!pat) return std::optional<ProviderCredential>();
  return std::optional<ProviderCredential>(ProviderCredential{ProviderCredential::Kind::Pat, std::move(*pat)});
}

Result<ProviderCredential> require_github_credential() {
  VC_TRY(auto credential, load_github_credential());
  if (!credential) return Error::failed_precondition(std::string(kNotAuthenticated));
  return std::move(*credential);
}

// Looks for the credential before making a client, so a missing sign-in is the error reported
// first. The session owns both the token and the client.
Result<GithubSession> open_github_session() {
  VC_TRY(ProviderCredential credential, require_github_credential());
  VC_TRY(HttpClient client, github_client());
  return GithubSession{std::move(credential.token), std::move(client)};
}

Status store_github_oauth_bundle(const OAuthTokenBundle &bundle) {
  // Writing plain strings and integers cannot fail; invalid UTF-8 would be
  // replaced rather than refused.
  return config::store_secret(config::kGithubOauthKey, write_oauth_bundle(bundle));
}

Result<OrderedJson> github_current_user(const HttpClient &client, const GithubSettings &settings,
                                        std::string_view token) {
  return github_api(client, token).json("GET", settings.api_base + "/user");
}

// Fails when the store cannot be read or no client can be made. A missing token, or one that
// GitHub does not accept, is a successful result whose message explains it.
Result<ProviderAuthStatus> github_connection_status(const GithubSettings &settings) {
  VC_TRY(auto credential, load_github_credential());
  ProviderAuthStatus status;
  if (!credential) {
    status.message = "No GitHub token found.";
    return status;
  }
  // Set before the lookup, so that a token which then fails it is still shown as stored.
  status.token_stored = true;
  status.auth_method = credential->kind == ProviderCredential::Kind::OAuth ? "oauth" : "pat";
  VC_TRY(const HttpClient client, github_client());
  return account_status(std::move(status), github_current_user(client, settings, credential->token), github_user);
}

// Missing values are written as null and not left out, so the page finds the same keys each time,
// in the order they are added here.
OrderedJson device_flow_start_json(const DeviceFlowStart &start) {
  const auto text = [](const std::optional<std::string> &v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
  OrderedJson out = OrderedJson::object();
  out["clientId"] = start.client_id;
  out["scope"] = start.scope;
  out["deviceCode"] = text(start.device_code);
  out["userCode"] = text(start.user_code);
  out["verificationUri"] = text(start.verification_uri);
  out["expiresIn"] = start.expires_in ? OrderedJson(*start.expires_in) : OrderedJson(nullptr);
  return out;
}

// Stores the token without trying it; github_auth_status does that. An OAuth entry, if there is
// one, is left in place and still goes first when the credential is loaded.
Status github_auth_set_pat(const std::string &token) { return config::store_secret(config::kGithubPatKey, token); }

// Removes both entries, because load_github_credential would go on using whichever one was left.
Status github_auth_clear_pat() {
  // Signing out of both methods never fails: a missing entry is no failure,
  // and a store failure leaves nothing the user could do here.
  (void)config::delete_secret(config::kGithubPatKey);
  (void)config::delete_secret(config::kGithubOauthKey);
  return {};
}

Result<OrderedJson> github_auth_status(const GithubSettings &settings) {
  VC_TRY(const ProviderAuthStatus status, github_connection_status(settings));
  return auth_status_json(status);
}

// Looks for an error member first, since the HTTP status was not examined and a refusal can show
// up in the body alone. The four members read after it are all required, and the first one missing
// ends the call.
Result<DeviceFlowStart> device_flow_start_answer(const GithubSettings &settings, const OrderedJson &answer) {
  if (const auto error = json_string_member(answer, "error")) {
    return Error::permission_denied("Device Flow Init Error: " + *error);
  }
  DeviceFlowStart start;
  start.client_id = settings.client_id;
  // The scope that was asked for, not one taken from the answer.
  start.scope = std::string(kDeviceFlowScope);
  start.device_code = json_string_member(answer, "device_code");
  if (!start.device_code) return Error::unavailable("No device_code in response");
  start.user_code = json_string_member(answer, "user_code");
  if (!start.user_code) return Error::unavailable("No user_code in response");
  start.verification_uri = json_string_member(answer, "verification_uri");
  if (!start.verification_uri) return Error::unavailable("No verification_uri in response");
  start.expires_in = json_u64_member(answer, "expires_in");
  if (!start.expires_in) return Error::unavailable("No expires_in in response");
  return start;
}

// Needs the access token alone; a refresh token and a scope are kept when present.
Result<OAuthTokenBundle> device_token_answer(const OrderedJson &answer) {
  if (const auto error = json_string_member(answer, "error")) {
    // "authorization_pending" and "slow_down" tell the page to keep polling.
    return Error::failed_precondition("OAuth error: " + *error);
  }
  OAuthTokenBundle bundle;
  auto access_token = json_string_member(answer, "access_token");
  if (!access_token) return Error::unavailable("No access_token in response");
  bundle.access_token = std::move(*access_token);
  bundle.refresh_token = json_string_member(answer, "refresh_token");
  bundle.scope = json_string_member(answer, "scope");
  // Set to a fixed value whatever type the answer names.
  bundle.token_type = "bearer";
  return bundle;
}

Result<OrderedJson> github_auth_begin_oauth(const GithubSettings &settings) {
  // Checked before the post, so nothing is sent without a client id.
  if (settings.client_id.empty()) return Error::failed_precondition(std::string(kClientIdMissing));
  VC_TRY(const OrderedJson answer, device_flow_post(settings, "/login/device/code",
                                                     {{"client_id", settings.client_id},
                                                      {"scope", std::string(kDeviceFlowScope)}}));
  VC_TRY(const DeviceFlowStart start, device_flow_start_answer(settings, answer));
  return device_flow_start_json(start);
}

// Asks once per call, and code is the device code from the first step. While the user has not yet
// confirmed, this returns the "OAuth error: authorization_pending" failure with nothing stored,
// and the page calls again. The unnamed parameters play no part in the device flow.
Result<OrderedJson> github_auth_complete_oauth(const GithubSettings &settings, const std::string &code,
                                               const std::string & /*state*/,
                                               const std::string & /*code_verifier*/,
                                               const std::string & /*redirect_uri*/) {
  if (settings.client_id.empty()) return Error::failed_precondition(std::string(kClientIdMissing));
  VC_TRY(const OrderedJson answer,
         device_flow_post(settings, "/login/oauth/access_token",
                          {{"client_id", settings.client_id},
                           {"device_code", code},
                           {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
  VC_TRY(const OAuthTokenBundle bundle, device_token_answer(answer));
  // Must come before the status, which reads the credential back from the store. The other way
  // round it would describe the sign-in from before this call.
  VC_TRY_STATUS(store_github_oauth_bundle(bundle));
  return github_auth_status(settings);
}

// Answers with the message or null and not with a failure, so the page can ask ahead whether the
// device flow is available. The condition is the one both device-flow calls start with.
OrderedJson github_auth_sign_in_check(const GithubSettings &settings) {
  if (settings.client_id.empty()) return std::string(kClientIdMissing);
  return nullptr;
}

}  // namespace vc::sync::github
