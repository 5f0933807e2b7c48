// The sync apply as both providers run it: the request, the checks of its
// payload before anything is sent, the expected-head check that refuses to
// write over a branch that moved since the page's preview ("STALE_HEAD:"),
// the commit message, and the answer with the mappings of the issue phase.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/issue_phase.h"
#include "sync/core/repo.h"
#include "sync/records.h"

namespace vc::sync {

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

// "STALE_HEAD: Remote HEAD (<head>) does not match expected (<expected>)"
// when an expected head is given and the trimmed texts differ.
Status check_expected_head(std::string_view head, const std::optional<std::string> &expected);
// That message for a head and an expected head.
Error stale_head_error(std::string_view head, std::string_view expected);

// Whether a repository path is a plain relative path: no empty, "." or ".."
// segment, no leading "/", no backslash. `what` names it in the message.
Status check_repo_path(std::string_view path, std::string_view what);

// The checks that run before any request; gives the deletions (trimmed,
// blanks, repeats and written files dropped, in byte order). With
// `check_paths`, every file and deletion must be a plain relative path (a
// provider that takes the paths inside one commit request refuses it whole,
// so its adapter may leave that check to the provider).
Result<std::vector<std::string>> validate_sync_payload(const SyncApplyRequest &request, std::string_view remote_root,
                                                       bool check_paths = true);

// The commit message: the given one trimmed, else "vellumcraft sync unix-<s>".
std::string sync_commit_message(const std::optional<std::string> &given);

// {ok, defaultBranch, headSha, issueMappings}.
OrderedJson sync_apply_json(std::string_view default_branch, std::string_view head, const IssueMappings &mappings);

// One branch of one repository as the sync apply writes it: the adapter
// supplies the reads and writes of its provider.
class SyncTarget {
 public:
  virtual ~SyncTarget() = default;
  // The branch in use and its head, checked against the head the page
  // expects (nothing is written when it moved).
  virtual Result<RepoInfo> checked_head(const SyncApplyRequest &request) const = 0;
  // One commit of the files and deletions on top of the head in `info`;
  // gives the new head.
  virtual Result<std::string> commit(const RepoInfo &info, const SyncApplyRequest &request, const std::string &message,
                                     const std::vector<std::string> &deletions) const = 0;
  virtual Status issue_phase(const std::vector<SyncIssueOperationInput> &operations, IssueMappings &mappings) const = 0;
};

// The apply after its checks: the head, one commit when there are files or
// deletions, the issue phase when operations are given (also none), then the
// answer. What was written before a failure stays written; the failure is
// that step's message alone.
Result<OrderedJson> run_sync_apply(const SyncTarget &target, const SyncApplyRequest &request,
                                   const std::vector<std::string> &deletions);

}  // namespace vc::sync
