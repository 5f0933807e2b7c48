// GitLab sign-in: a personal access token or OAuth (authorization code with
// PKCE, the browser half in the front end), the stored bundle, its renewal
// before it runs out, the token every GitLab command starts with, and the
// connection status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "sync/auth_records.h"
#include "sync/gitlab/client.h"

namespace vc::sync::gitlab {

inline constexpr std::string_view kOAuthScope = "read_user api";
inline constexpr std::string_view kRedirectUri = "vellumcraft://oauth/gitlab";
inline constexpr std::string_view kClientIdVariable = "QEL_GITLAB_CLIENT_ID";
inline constexpr std::string_view kClientSecretVariable = "QEL_GITLAB_CLIENT_SECRET";
inline constexpr std::int64_t kRefreshMarginSeconds = 300;
inline constexpr std::int64_t kDefaultLifetimeSeconds = 7200;
inline constexpr std::string_view kNotAuthenticated = "GitLab not authenticated. Connect in Sync Center.";
// The sign-in's start without an OAuth application: neither the environment
// nor the build's settings (a variable of the build) name a client id.
inline constexpr std::string_view kClientIdMissing = "QEL_GITLAB_CLIENT_ID not set via env! or var";

// The stored OAuth bundle, none, or the store's or reader's message.
Result<std::optional<OAuthTokenBundle>> load_gitlab_oauth_bundle();
Status store_gitlab_oauth_bundle(const OAuthTokenBundle &bundle);

// The refresh grant: a new bundle (stored by the caller), or a message.
Result<OAuthTokenBundle> gitlab_refresh_token(const GitlabSettings &settings, const std::string &refresh_token);

// The token of the next GitLab request: the OAuth token (renewed first when
// it runs out within 300 seconds), else the personal access token.
Result<GitlabToken> gitlab_access_token(const GitlabSettings &settings);

// The token and the one client of a command, in this order.
struct GitlabSession {
  GitlabToken token;
  HttpClient client;
};
Result<GitlabSession> open_gitlab_session(const GitlabSettings &settings);

Result<ProviderAuthStatus> gitlab_connection_status(const GitlabSettings &settings);

// How the two token-endpoint answers become bundles (no request).
Result<OAuthTokenBundle> refresh_answer_bundle(const OrderedJson &answer, std::int64_t now);
Result<OAuthTokenBundle> code_answer_bundle(const OrderedJson &answer);

// The commands.
Status gitlab_auth_set_pat(const std::string &token);
Status gitlab_auth_clear_pat();
Result<OrderedJson> gitlab_auth_status(const GitlabSettings &settings);
Result<OrderedJson> gitlab_auth_begin_oauth(const GitlabSettings &settings);
Result<OrderedJson> gitlab_auth_complete_oauth(const GitlabSettings &settings, const std::string &code,
                                               const std::string &state, const std::string &code_verifier,
                                               const std::string &redirect_uri);

}  // namespace vc::sync::gitlab
