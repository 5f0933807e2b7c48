// Cloning a GitHub or GitLab repository with the user's own git, signed in
// with the personal access token saved for that provider.
//
// The token reaches git only in its environment, as an http.extraHeader
// setting scoped to the provider's web host (GIT_CONFIG_COUNT / _KEY_0 /
// _VALUE_0): never in the clone address, a command line, the clone's
// .git/config, a message or the reply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::bridge {

enum class GitProvider { kGithub, kGitlab };

// "github" or "gitlab"; none for any other text.
std::optional<GitProvider> parse_git_provider(std::string_view text);

// The web addresses of the two providers (product settings): scheme and host,
// no trailing slash, such as "https://github.com".
struct GitHosts {
  std::string github_web_base;
  std::string gitlab_web_base;
};

// Reads a stored secret by key: the token, none, or the store's failure.
using TokenReader = std::function<Result<std::optional<std::string>>(std::string_view key)>;

struct GitCloneResult {
  std::string provider;
  std::string owner;
  std::string repo;
  std::string local_path;
  std::string branch;    // "" when detached or unknown
  std::string head_sha;  // "" for a repository without commits
  std::string message;
};
OrderedJson to_json(const GitCloneResult &result);

// Clones <web base>/<owner>/<repo>.git into <destination>/<repo>. The
// destination must be an existing folder, and the clone's folder in it must
// be absent or an empty folder; nothing that is there is ever deleted. Every
// git run ends within `bounds` ("Git clone failed: timed out after <n> ms").
Result<GitCloneResult> clone_repository(const GitHosts &hosts, const TokenReader &read_token, GitProvider provider,
                                        const std::string &owner, const std::string &repo,
                                        const std::string &destination, const Bounds &bounds = {});

// git's error text as a message for the user: a known failure's sentence,
// else git's first line that says something (not its "Cloning into '...'..."
// progress line).
std::string classify_git_error(std::string_view text);

// The first line that is not empty once trimmed, trimmed.
std::optional<std::string> first_nonempty_line(std::string_view text);

}  // namespace vc::bridge
