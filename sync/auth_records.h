// Sign-in records shared by both providers: the stored OAuth bundle and the
// connection status the status and sign-in commands answer with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vc::sync {

// A stored OAuth sign-in, kept as compact JSON in the credential store.
struct OAuthTokenBundle {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;  // Unix seconds
  std::optional<std::string> scope;
  std::string token_type = "bearer";
};

// Compact JSON, all five members in order, absent values as null.
std::string write_oauth_bundle(const OAuthTokenBundle &bundle);
// The error is the JSON reader's message; it never quotes the stored text.
Result<OAuthTokenBundle> read_oauth_bundle(std::string_view text);

// GitHub's form of the account (GitLab's adds an id).
struct ProviderUser {
  std::optional<std::uint64_t> id;  // GitLab only
  std::string username;
  std::optional<std::string> name;
  std::optional<std::string> avatar_url;
};

struct ProviderAuthStatus {
  bool connected = false;
  bool token_stored = false;
  std::optional<std::string> auth_method;  // "oauth", "pat"
  std::optional<ProviderUser> user;
  std::string message;
};

// {available, connected, tokenStored, authMethod, user, message}.
OrderedJson auth_status_json(const ProviderAuthStatus &status);

}  // namespace vc::sync
