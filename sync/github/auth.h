// GitHub sign-in: the credential lookup every GitHub command starts with,
// the stored OAuth bundle, the account lookup, the connection status and the
// device flow.
#pragma once

#include <optional>
#include <string>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/auth_records.h"
#include "sync/github/client.h"

namespace vc::sync::github {

inline constexpr std::string_view kDeviceFlowScope = "repo user read:org";
inline constexpr std::string_view kNotAuthenticated = "GitHub not authenticated. Connect in Sync Center.";
// The device flow without an OAuth application: the build names none.
inline constexpr std::string_view kClientIdMissing =
    "GitHub OAuth client id not set at build time (VC_SETTING_GITHUB_CLIENT_ID)";

// The token a GitHub call uses, held in memory only.
struct ProviderCredential {
  enum class Kind { OAuth, Pat };
  Kind kind = Kind::Pat;
  std::string token;
};

// The stored OAuth bundle's token, else the personal access token, else none.
Result<std::optional<ProviderCredential>> load_github_credential();

// load_github_credential, failing with kNotAuthenticated when nothing is
// stored: how every GitHub command other than sign-in starts.
Result<ProviderCredential> require_github_credential();

// The credential's token and the one client of a command, in this order.
struct GithubSession {
  std::string token;
  HttpClient client;
};
Result<GithubSession> open_github_session();

Status store_github_oauth_bundle(const OAuthTokenBundle &bundle);

// GET <api>/user.
Result<OrderedJson> github_current_user(const HttpClient &client, const GithubSettings &settings,
                                        std::string_view token);

Result<ProviderAuthStatus> github_connection_status(const GithubSettings &settings);

struct DeviceFlowStart {
  std::string client_id;
  std::string scope;
  std::optional<std::string> device_code;
  std::optional<std::string> user_code;
  std::optional<std::string> verification_uri;
  std::optional<std::uint64_t> expires_in;
};
OrderedJson device_flow_start_json(const DeviceFlowStart &start);

// How the two device-flow answers become the start record and the bundle.
Result<DeviceFlowStart> device_flow_start_answer(const GithubSettings &settings, const OrderedJson &answer);
Result<OAuthTokenBundle> device_token_answer(const OrderedJson &answer);

// The commands. The device flow's two requests are not sent without a
// client id (kClientIdMissing): GitHub can only refuse them.
Status github_auth_set_pat(const std::string &token);
Status github_auth_clear_pat();
Result<OrderedJson> github_auth_status(const GithubSettings &settings);
Result<OrderedJson> github_auth_begin_oauth(const GithubSettings &settings);
Result<OrderedJson> github_auth_complete_oauth(const GithubSettings &settings, const std::string &code,
                                               const std::string &state, const std::string &code_verifier,
                                               const std::string &redirect_uri);
// Whether the device flow can be offered: null, or what it lacks, so that the
// page offers no sign-in that cannot work. Sends nothing.
OrderedJson github_auth_sign_in_check(const GithubSettings &settings);

}  // namespace vc::sync::github
