/*
 * Clones a provider's repository by running git as a child process, and turns what git reports
 * into a result or a message for the user. clone_repository checks the names and folders first,
 * then that git runs, then the stored token, and only after that starts the clone. Two short git
 * runs then read the branch and commit from the new folder; if one fails, its field stays empty
 * and the clone still counts as done. Nothing here keeps state between calls.
 */
#include "bridge/git_clone.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/base64.h"
#include "base/text.h"
#include "bridge/process.h"

namespace vc::bridge {
namespace fs = std::filesystem;

namespace {

// The views point at string literals, so a copy stays valid for the whole run. `token_key` is what
// the token reader is asked for, and `user` is the name half of the basic credentials.
struct ProviderInfo {
  std::string_view name;
  std::string_view token_key;
  std::string_view label;
  std::string_view user;
};

// The last return answers for every value but kGithub, so a provider added to the enum needs its
// own branch here.
ProviderInfo info(GitProvider p) {
  if (p == GitProvider::kGithub) return {"github", "github_pat", "GitHub", "x-access-token"};
  return {"gitlab", "gitlab_pat", "GitLab", "oauth2"};
}

// Outer spaces go first, then slashes at both ends: " /acme/ " becomes "acme" and " // " becomes
// "". Slashes inside stay, so "group/sub" is unchanged.
std::string normalise(std::string_view text) {
  std::string_view t = trim_unicode(text);
  while (!t.empty() && t.front() == '/') t.remove_prefix(1);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// How long git may take to say its version or read the clone's head.
constexpr std::chrono::milliseconds kShortGitRun{15000};

// A run that ends with a non-zero status is still a success here; callers must look at `status`.
// Cancellation passes through untouched, while other failures gain the path of the git that was
// tried.
Result<ProcessOutput> run_git(const ResolvedExecutable &git, const std::vector<std::string> &args,
                              const Bounds &bounds, const EnvPairs &env = {}) {
  RunOptions options;
  options.bounds = bounds;
  auto run = run_command(git, args, env, options);
  if (!run.ok() && run.code() == ErrorCode::kCancelled) return run;
  if (!run.ok()) {
    return run.failure().with_message("Failed to run git command via `" + path_text(git) + "`: " + run.error());
  }
  return run;
}

// Whether the clone may go to `target`: nothing there, or an empty folder
// (a link is never followed).
bool target_is_free(const fs::path &target) {
  struct stat st;
  // Only a missing entry counts as free. Other lstat errors, such as a parent that may not be
  // searched, count as taken, and so does a folder that cannot be listed.
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;
  std::error_code ec;
  return fs::is_empty(target, ec) && !ec;
}

// Expects names that normalise has been through, so that "/" alone arrives as empty.
Status check_names(GitProvider provider, const std::string &owner, const std::string &repo) {
  if (owner.empty()) return Error::invalid_argument("Repository owner/group path is required");
  if (contains(owner, "\\")) return Error::invalid_argument("Owner/group path contains invalid separators");
  if (owner == "." || owner == "..") return Error::invalid_argument("Owner/group path is invalid");
  if (contains(owner, "/../") || contains(owner, "/./")) return Error::invalid_argument("Owner/group path is invalid");
  // GitLab groups nest, so "group/sub" is a valid owner there but is refused for GitHub.
  if (provider == GitProvider::kGithub && contains(owner, "/")) {
    return Error::invalid_argument("GitHub owner must not include `/`");
  }
  if (repo.empty()) return Error::invalid_argument("Repository name is required");
  // The name becomes the last part of the target path, so a separator or ".." would move the clone
  // away from <destination>/<repo>.
  if (contains(repo, "/") || contains(repo, "\\")) {
    return Error::invalid_argument("Repository name must not contain path separators");
  }
  if (repo == "." || repo == "..") return Error::invalid_argument("Repository name is invalid");
  return {};
}

}  // namespace

std::optional<GitProvider> parse_git_provider(std::string_view text) {
  if (text == "github") return GitProvider::kGithub;
  if (text == "gitlab") return GitProvider::kGitlab;
  return std::nullopt;
}

// Describes a finished clone, so "ok" is constant; failures leave clone_repository as an error
// instead. An empty branch or headSha is written as "", not left out.
OrderedJson to_json(const GitCloneResult &r) {
  OrderedJson out;
  out["ok"] = true;
  out["provider"] = r.provider;
  out["owner"] = r.owner;
  out["repo"] = r.repo;
  out["localPath"] = r.local_path;
  out["branch"] = r.branch;
  out["headSha"] = r.head_sha;
  out["message"] = r.message;
  return out;
}

namespace {

// The first line that is not empty once trimmed and that `skip` does not
// pass over, trimmed.
template <class Skip>
std::optional<std::string> first_line_where(std::string_view text, Skip skip) {
  std::size_t start = 0;
  // After a trailing newline `start` equals the size: "a\n" gives 2. substr then yields an empty
  // line, which is passed over, and the missing newline ends the loop.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode(line);
    if (!line.empty() && !skip(line)) return std::string(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_nonempty_line(std::string_view text) {
  return first_line_where(text, [](std::string_view) { return false; });
}

std::string classify_git_error(std::string_view text) {
  // Only the matching uses the lowered copy; the fallback line comes from `text` and keeps git's
  // case. The first group that matches wins, so a text with both an authentication failure and
  // "not found" gives the token advice.
  const std::string lower = ascii_lower(text);
  if (contains(lower, "authentication failed") || contains(lower, "invalid username or password") ||
      contains(lower, "http basic: access denied")) {
    return "Authentication failed. Check your token and repository access.";
  }
  if (contains(lower, "repository not found") || contains(lower, "not found")) {
    return "Repository not found. Verify owner/repo and token access.";
  }
  if (contains(lower, "could not resolve host")) return "Could not resolve host. Check your internet connection.";
  if (contains(lower, "permission denied")) {
    return "Permission denied while cloning. Check token scopes and repo permissions.";
  }
  // git says where it clones to before it says what went wrong.
  return first_line_where(text, [](std::string_view line) { return line.starts_with("Cloning into "); })
      .value_or("Git command failed");
}

Result<GitCloneResult> clone_repository(const GitHosts &hosts, const TokenReader &read_token, GitProvider provider,
                                        const std::string &owner_arg, const std::string &repo_arg,
                                        const std::string &destination_arg, const Bounds &bounds) {
  const ProviderInfo p = info(provider);
  const std::string owner = normalise(owner_arg);
  const std::string repo = normalise(repo_arg);
  VC_TRY_STATUS(check_names(provider, owner, repo));

  const std::string destination(trim_unicode(destination_arg));
  if (destination.empty()) return Error::invalid_argument("Destination folder is required");
  struct stat st;
  // stat follows links, so the destination itself may be a link to a folder, unlike the target
  // below it.
  if (::stat(destination.c_str(), &st) != 0) return Error::not_found("Destination folder does not exist");
  if (!S_ISDIR(st.st_mode)) return Error::invalid_argument("Destination path must be a folder");
  const fs::path target = fs::path(destination) / repo;
  const std::string target_text = target.string();
  if (!target_is_free(target)) return Error::already_exists("Target folder already exists: " + decode_utf8_lenient(target_text));

  const ResolvedExecutable git = resolve_executable("git", kGitBinVar);
  // Asking for the version first tells an unusable git apart from a failed clone, and does so
  // before the token is read.
  VC_TRY(ProcessOutput version, run_git(git, {"--version"}, run_bounds(bounds, kShortGitRun)));
  if (version.status != 0) {
    return Error::unavailable("Git is not available. Install Git or set QEL_GIT_BIN. Tried `" + path_text(git) + "`.");
  }

  // A failing store returns its own error here; an empty optional means the store worked but holds
  // no token.
  VC_TRY(std::optional<std::string> token, read_token(p.token_key));
  if (!token) return Error::failed_precondition("No " + std::string(p.label) + " token stored. Save a PAT in Sync Center first.");

  const std::string &web_base = provider == GitProvider::kGithub ? hosts.github_web_base : hosts.gitlab_web_base;
  const std::string header = "AUTHORIZATION: basic " + base64_encode(std::string(p.user) + ":" + *token);
  // The web base must have no trailing slash, as this key and the clone address add their own:
  // "<base>/.extraheader" and "<base>/group/sub/notes.git".
  const std::string config_key = "http." + web_base + "/.extraheader";
  const std::string clone_url = web_base + "/" + owner + "/" + repo + ".git";
  // With GIT_TERMINAL_PROMPT=0 git fails instead of waiting for a password. GIT_CONFIG_COUNT must
  // match the number of KEY_n and VALUE_n pairs, or git ignores the extra ones.
  const EnvPairs env = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_CONFIG_COUNT", "1"},
      {"GIT_CONFIG_KEY_0", config_key},
      {"GIT_CONFIG_VALUE_0", header},
  };
  // "--" ends git's options: a destination that begins with "-" stays a path.
  auto clone = run_git(git, {"clone", "--", clone_url, target_text}, bounds, env);
  if (!clone.ok() && clone.code() == ErrorCode::kDeadlineExceeded) {
    return clone.failure().with_message("Git clone failed: " + clone.error());
  }
  VC_TRY(ProcessOutput cloned, std::move(clone));
  if (cloned.status != 0) {
    return Error::unavailable("Git clone failed: " + classify_git_error(decode_utf8_lenient(cloned.err)));
  }

  // The initialisers follow the field order of GitCloneResult, so a new field there must be
  // matched here.
  GitCloneResult result{std::string(p.name), owner, repo, decode_utf8_lenient(target_text), "", "", ""};
  // These runs read the local clone only, so they are given no credentials.
  const Bounds read_run = run_bounds(bounds, kShortGitRun);
  auto branch = run_git(git, {"-C", target_text, "rev-parse", "--abbrev-ref", "HEAD"}, read_run);
  if (branch.ok() && branch->status == 0) {
    std::string name(trim_unicode(decode_utf8_lenient(branch->out)));
    // For a detached head git prints the word "HEAD" in place of a branch name.
    if (name != "HEAD") result.branch = std::move(name);
  }
  // This exits non-zero when HEAD names a branch without a commit, which leaves head_sha empty and
  // selects the first message below.
  auto head = run_git(git, {"-C", target_text, "rev-parse", "HEAD"}, read_run);
  if (head.ok() && head->status == 0) result.head_sha = std::string(trim_unicode(decode_utf8_lenient(head->out)));
  result.message = result.head_sha.empty() ? "Repository cloned; remote has no commits yet." : "Repository cloned";
  return result;
}

}  // namespace vc::bridge
