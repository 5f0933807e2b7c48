#include "sync/github/apply.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "sync/github/auth.h"
#include "sync/github/git_data.h"
#include "sync/github/issue_ops.h"
#include "sync/github/repo_commands.h"
#include "sync/github/repo_reads.h"
#include "sync/text_rules.h"
#include "sync/workspace_registry.h"

namespace vc::sync::github {

Result<RepoFileInput> no_bootstrap_files_error(const std::optional<RepoFileInput> &file) {
  if (file) return *file;
  return Error::invalid_argument("No files to bootstrap empty repository");
}

Error stale_head_error(std::string_view head, std::string_view expected) {
  return Error::failed_precondition(std::string(kStaleHeadPrefix) + " Remote HEAD (" + std::string(head) +
                                    ") does not match expected (" + std::string(expected) + ")");
}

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
  if (request.files.empty() && no_deletions && no_operations) {
    return Error::invalid_argument("No files, deletions, or issue operations to sync");
  }
  std::unordered_set<std::string> paths;
  paths.reserve(request.files.size());
  for (const RepoFileInput &file : request.files) {
    const std::string path(trim_unicode(file.path));
    if (path.empty()) return Error::invalid_argument("One or more files had an empty path");
    if (!paths.insert(path).second) return Error::invalid_argument("Duplicate file path in sync payload: " + path);
  }
  if (!request.files.empty()) {
    const std::string root(remote_root);
    if (paths.count(root + "/manifest.json") == 0 || paths.count(root + "/workspace.json") == 0) {
      return Error::invalid_argument("Sync payload missing root metadata files");
    }
  }
  // The tree request sends each file path as given: one that is not a plain
  // relative path would write outside the folder it names (or be refused by
  // GitHub half-way through the blobs).
  if (check_paths) {
    for (const RepoFileInput &file : request.files) VC_TRY_STATUS(check_repo_path(trim_unicode(file.path), "file path"));
  }
  std::vector<std::string> deletions;
  if (request.delete_paths) {
    std::unordered_set<std::string> kept;
    for (const std::string &given : *request.delete_paths) {
      const std::string path(trim_unicode(given));
      if (path.empty() || paths.count(path) != 0 || !kept.insert(path).second) continue;
      if (check_paths) VC_TRY_STATUS(check_repo_path(path, "delete path"));
      deletions.push_back(path);
    }
    std::sort(deletions.begin(), deletions.end());
  }
  return deletions;
}

Result<OrderedJson> apply_github_sync(const GithubSettings &settings, const SyncApplyRequest &request) {
  const std::string owner(trim_unicode(request.owner));
  const std::string repo(trim_unicode(request.repo));
  if (owner.empty() || repo.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  VC_TRY(const std::string root, normalize_remote_root(request.remote_root));
  const bool discussions = is_discussions_mode(request.comment_mode);
  VC_TRY(const std::vector<std::string> deletions, validate_sync_payload(request, root));
  const bool file_changes = !request.files.empty() || !deletions.empty();

  VC_TRY(const ProviderCredential credential, require_github_credential());
  VC_TRY(const HttpClient client, github_client());
  const std::string &token = credential.token;
  VC_TRY(RepoInfo info, github_repo_info(client, settings, token, owner, repo, request.branch));
  const std::string default_branch = info.default_branch;

  if (info.head_sha == kEmptyRepo) {
    std::optional<RepoFileInput> chosen;
    for (const RepoFileInput &file : request.files) {
      if (file.path.ends_with("manifest.json")) {
        chosen = file;
        break;
      }
    }
    if (!chosen && !request.files.empty()) chosen = request.files.front();
    VC_TRY(const RepoFileInput bootstrap, no_bootstrap_files_error(chosen));
    VC_TRY([[maybe_unused]] const OrderedJson put,
           github_put_file(client, settings, token, owner, repo, info.branch, bootstrap.path, bootstrap.content,
                           kSyncBootstrapMessage, std::nullopt));
    VC_TRY(const RepoInfo after, github_repo_info(client, settings, token, owner, repo, info.branch));
    info.branch = after.branch;
    info.head_sha = after.head_sha;
  }

  VC_TRY_STATUS(check_expected_head(info.head_sha, request.expected_head_sha));

  std::string head = info.head_sha;
  if (file_changes) {
    VC_TRY(const std::string base_tree, github_base_tree(client, settings, token, owner, repo, head));
    VC_TRY(const std::string tree,
           github_create_tree(client, settings, token, owner, repo, base_tree, request.files, deletions));
    const auto trimmed = trim_optional_string(request.commit_message);
    const std::string message =
        trimmed && !trimmed->empty() ? *trimmed : default_sync_commit_message(std::nullopt);
    VC_TRY(const std::string commit, github_create_commit(client, settings, token, owner, repo, message, tree, head));
    VC_TRY_STATUS(github_update_ref(client, settings, token, owner, repo, info.branch, commit));
    head = commit;
  }

  IssueMappings mappings;
  if (request.issue_ops) {
    auto phase = apply_issue_operations(client, settings, token, owner, repo, discussions, *request.issue_ops, mappings);
    if (!phase.ok()) {
      Error failure = std::move(phase).take_error();
      failure.message += mappings_written_note(mappings);
      return failure;
    }
  }

  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = default_branch;
  out["headSha"] = head;
  out["issueMappings"] = issue_mappings_json(mappings);
  return out;
}

Result<OrderedJson> github_sync_apply(const GithubSettings &settings, const SyncApplyRequest &request) {
  return apply_github_sync(settings, request);
}

}  // namespace vc::sync::github
