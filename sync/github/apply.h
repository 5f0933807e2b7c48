// The sync apply: everything the page wants changed on the remote side in
// one call. Checks the payload before anything is sent, reads the branch,
// gives an empty repository its first file, refuses to write over a branch
// that moved since the page's preview ("STALE_HEAD:"), writes the files and
// deletions as one commit, then runs the issue operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

inline constexpr std::string_view kSyncBootstrapMessage = "Initial workspace bootstrap";
inline constexpr std::string_view kStaleHeadPrefix = "STALE_HEAD:";

struct SyncApplyRequest {
  std::string owner;
  std::string repo;
  std::optional<std::string> branch;
  std::optional<std::string> remote_root;
  std::optional<std::string> comment_mode;
  std::optional<std::string> commit_message;
  std::vector<RepoFileInput> files;
  std::optional<std::vector<std::string>> delete_paths;
  std::optional<std::vector<SyncIssueOperationInput>> issue_ops;
  std::optional<std::string> expected_head_sha;
};

// The file of an empty repository's first commit, or
// "No files to bootstrap empty repository".
Result<RepoFileInput> no_bootstrap_files_error(const std::optional<RepoFileInput> &file);

// "STALE_HEAD: Remote HEAD (<head>) does not match expected (<expected>)"
// when the trimmed texts differ.
Status check_expected_head(std::string_view head, const std::optional<std::string> &expected);
// That message for a head and an expected head.
Error stale_head_error(std::string_view head, std::string_view expected);

// Whether a repository path is a plain relative path: no empty, "." or ".."
// segment, no leading "/", no backslash. `what` names it in the message.
Status check_repo_path(std::string_view path, std::string_view what);

// The checks that run before any request; gives the deletion list. With
// `check_paths`, every file and deletion must be a plain relative path
// (GitLab takes the paths inside one commit request, which it refuses
// whole, so its engine leaves that check to GitLab).
Result<std::vector<std::string>> validate_sync_payload(const SyncApplyRequest &request, std::string_view remote_root,
                                                       bool check_paths = true);

Result<OrderedJson> apply_github_sync(const GithubSettings &settings, const SyncApplyRequest &request);

// The command: the engine's answer unchanged.
Result<OrderedJson> github_sync_apply(const GithubSettings &settings, const SyncApplyRequest &request);

}  // namespace vc::sync::github
