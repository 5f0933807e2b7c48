// The one layer through which provider tokens reach the desktop keyring (the
// Secret Service over D-Bus). Secrets never go to files, logs or messages, and
// there is no fallback store: when the keyring is out of reach the calls fail.
//
// Each key is one keyring item with the attributes service = kSecretService
// and key = <key>, labelled "<key>.<service>", holding the secret as UTF-8
// text. Items written by another program with the same two attributes are
// found and replaced the same way.
//
// The calls keep no state and may run on any thread at the same time; they
// block on the bus (and on an unlock prompt when the keyring is locked).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vc::config {

inline constexpr std::string_view kSecretService = "vellumcraft-desktop";

// The keys the program stores under kSecretService.
inline constexpr std::string_view kGithubPatKey = "github_pat";
inline constexpr std::string_view kGithubOauthKey = "github_oauth";
inline constexpr std::string_view kGitlabPatKey = "gitlab_pat";
inline constexpr std::string_view kGitlabOauthKey = "gitlab_oauth";

// Most UTF-16 code units a stored secret may have (2,560 bytes as UTF-16).
inline constexpr std::size_t kSecretMaxUtf16Units = 1280;

// The names of one entry, checked and bound to the keyring. Opening an entry
// does not touch the keyring.
struct SecretEntry {
  std::string service;
  std::string key;
  std::string label;  // "<key>.<service>"
};

Result<SecretEntry> open_secret_entry(std::string_view key);

// Stores the value without surrounding white space, replacing what the key
// held. An empty (or all white space) value fails with "Secret value is
// empty" and leaves the stored value as it was.
Status store_secret(std::string_view key, std::string_view value);

// The stored secret without surrounding white space; none when nothing (or
// only white space) is stored under the key.
Result<std::optional<std::string>> read_secret(std::string_view key);

// Removes the key's secret; succeeds when there was none.
Status delete_secret(std::string_view key);

}  // namespace vc::config
