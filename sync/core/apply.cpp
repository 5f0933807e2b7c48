/*
 * Checks a sync request and then carries it out through a provider's SyncTarget.
 * validate_sync_payload works on the request alone and returns the cleaned deletion list, which
 * the caller hands to run_sync_apply; that function does not check paths again. The apply then
 * goes in a fixed order: the checked head, at most one commit, the issue phase, the answer. An
 * error at any step ends the run and is returned as it is.
 */
#include "sync/core/apply.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "sync/text_rules.h"
#include "sync/workspace_registry.h"

namespace vc::sync {

Error stale_head_error(std::string_view head, std::string_view expected) {
  return Error::failed_precondition(std::string(kStaleHeadPrefix) + " Remote HEAD (" + std::string(head) +
                                    ") does not match expected (" + std::string(expected) + ")");
}

// Only an absent expected head skips the check; an empty string is a given value and fails against
// any real head.
Status check_expected_head(std::string_view head, const std::optional<std::string> &expected) {
  if (!expected || trim_unicode(*expected) == trim_unicode(head)) return {};
  return stale_head_error(head, *expected);
}

Status check_repo_path(std::string_view path, std::string_view what) {
  if (is_safe_repo_folder(path)) return {};
  return Error::invalid_argument("Invalid " + std::string(what) + " `" + std::string(path) +
                                 "`: use a path inside the repository, without empty, `.` or `..` segments, "
                                 "a leading `/` or backslashes");
}

Result<std::vector<std::string>> validate_sync_payload(const SyncApplyRequest &request, std::string_view remote_root,
                                                       bool check_paths) {
  const bool no_deletions = !request.delete_paths || request.delete_paths->empty();
  const bool no_operations = !request.issue_ops || request.issue_ops->empty();
  // This looks at the lists as given, so a deletion list holding only blanks passes here and comes
  // out empty below.
  if (request.files.empty() && no_deletions && no_operations) {
    return Error::invalid_argument("No files, deletions, or issue operations to sync");
  }
  std::unordered_set<std::string> paths;
  paths.reserve(request.files.size());
  for (const RepoFileInput &file : request.files) {
    const std::string path(trim_unicode(file.path));
    if (path.empty()) return Error::invalid_argument("One or more files had an empty path");
    // Paths are compared after trimming, so " docs/a.md" and "docs/a.md" count as the same file.
    if (!paths.insert(path).second) return Error::invalid_argument("Duplicate file path in sync payload: " + path);
  }
  // Only a request that writes files must bring both metadata files; deletions or issue operations
  // alone may go without them.
  if (!request.files.empty()) {
    const std::string root(remote_root);
    if (paths.count(root + "/manifest.json") == 0 || paths.count(root + "/workspace.json") == 0) {
      return Error::invalid_argument("Sync payload missing root metadata files");
    }
  }
  // A file path that is not a plain relative path would write outside the
  // folder it names (or be refused half-way through the writes).
  if (check_paths) {
    for (const RepoFileInput &file : request.files) VC_TRY_STATUS(check_repo_path(trim_unicode(file.path), "file path"));
  }
  std::vector<std::string> deletions;
  if (request.delete_paths) {
    std::unordered_set<std::string> kept;
    for (const std::string &given : *request.delete_paths) {
      const std::string path(trim_unicode(given));
      // A path that is also written is dropped from the deletions, so one commit never both writes
      // and deletes it. Skipped entries do not reach the path check.
      if (path.empty() || paths.count(path) != 0 || !kept.insert(path).second) continue;
      if (check_paths) VC_TRY_STATUS(check_repo_path(path, "delete path"));
      deletions.push_back(path);
    }
    // Sorting makes the result independent of the order in which the page listed the paths.
    std::sort(deletions.begin(), deletions.end());
  }
  return deletions;
}

std::string sync_commit_message(const std::optional<std::string> &given) {
  const auto trimmed = trim_optional_string(given);
  // A message that is blank after trimming counts as not given.
  return trimmed && !trimmed->empty() ? *trimmed : default_sync_commit_message(std::nullopt);
}

OrderedJson sync_apply_json(std::string_view default_branch, std::string_view head, const IssueMappings &mappings) {
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = std::string(default_branch);
  out["headSha"] = std::string(head);
  out["issueMappings"] = issue_mappings_json(mappings);
  return out;
}

Result<OrderedJson> run_sync_apply(const SyncTarget &target, const SyncApplyRequest &request,
                                   const std::vector<std::string> &deletions) {
  VC_TRY(const RepoInfo info, target.checked_head(request));
  // Without a commit the answer reports the head that was checked; with one, the new head replaces
  // it.
  std::string head = info.head_sha;
  if (!request.files.empty() || !deletions.empty()) {
    VC_TRY(head, target.commit(info, request, sync_commit_message(request.commit_message), deletions));
  }
  IssueMappings mappings;
  if (request.issue_ops) {
    // A failure is the provider's message alone: what was written before it
    // stays, and the next preview finds it again through its markers.
    VC_TRY_STATUS(target.issue_phase(*request.issue_ops, mappings));
  }
  return sync_apply_json(info.default_branch, head, mappings);
}

}  // namespace vc::sync
