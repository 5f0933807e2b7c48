/*
 * Assembles two JSON answers from what a RepoReader gives. Both resolve the branch first through
 * `info` and then read their files at the branch it names; the first step that fails ends the call
 * with its error, so a half-filled answer is not returned. The preview also fetches the remote
 * items and can write their numbers and labels into the workspace record before that record is
 * copied into the answer.
 */
#include "sync/core/preview.h"

#include "sync/core/issue_phase.h"
#include "sync/workspace_registry.h"

namespace vc::sync {
namespace {

// Objects keep their members in ascending key order (Json is a sorted map).
std::optional<OrderedJson> ordered(const std::optional<Json> &value) {
  if (!value) return std::nullopt;
  return OrderedJson(*value);
}

}  // namespace

// Changes `workspace` in place. The record is whatever JSON the repository held, so its shape is
// checked at each level: an issue without a marker, or one naming an unknown document, is passed
// over, and documents are not created here.
void annotate_remote_workspace(Json &workspace, const std::vector<RemoteIssue> &issues) {
  if (!workspace.is_object() || issues.empty()) return;
  const auto documents = workspace.find("documents");
  if (documents == workspace.end() || !documents->is_object()) return;
  for (const RemoteIssue &issue : issues) {
    const auto document_id = document_marker(issue.body);
    if (!document_id) continue;
    const auto document = documents->find(*document_id);
    if (document == documents->end() || !document->is_object()) continue;
    (*document)["remoteIssueLabels"] = issue.labels;
    (*document)["remoteIssueNumber"] = issue.number;
  }
}

Result<OrderedJson> workspace_listing(const RepoReader &repo, const std::optional<std::string> &branch,
                                      std::string_view root) {
  const std::string folder(root);
  VC_TRY(const RepoInfo info, repo.info(branch));
  // Reads at `info.branch`, not at `branch`, which may be none; the files then come from the same
  // branch as `headSha`.
  VC_TRY(const auto registry_text, repo.read_file(info.branch, folder + "/workspaces.json"));
  VC_TRY(const auto legacy_text, repo.read_file(info.branch, folder + "/workspace.json"));
  std::optional<WorkspaceRegistry> registry;
  // Without a registry file `registry` stays empty and is still handed to
  // write_workspace_registry, which puts that case into the answer.
  if (registry_text) {
    VC_TRY(registry, read_workspace_registry(*registry_text, root));
  }
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  out["legacyDetected"] = legacy_text.has_value();
  write_workspace_registry(out, registry);
  return out;
}

Result<OrderedJson> sync_preview(const RepoReader &repo, const std::optional<std::string> &branch,
                                 std::string_view root,
                                 const std::function<Result<std::vector<RemoteIssue>>()> &list_items, bool annotate) {
  const std::string folder(root);
  VC_TRY(const RepoInfo info, repo.info(branch));
  const std::string manifest_path = folder + "/manifest.json";
  VC_TRY(const auto manifest_text, repo.read_file(info.branch, manifest_path));
  VC_TRY(const std::optional<Json> manifest, read_remote_sync_json(manifest_text, manifest_path));
  const std::string workspace_path = folder + "/workspace.json";
  VC_TRY(const auto workspace_text, repo.read_file(info.branch, workspace_path));
  VC_TRY(std::optional<Json> workspace, read_remote_sync_json(workspace_text, workspace_path));
  // Asked for last: a file that cannot be read or is refused ends the preview before any items are
  // listed.
  VC_TRY(const std::vector<RemoteIssue> items, list_items());
  // Has to run before `ordered(workspace)` below, which copies the record; later changes would not
  // reach the answer.
  if (workspace && annotate) annotate_remote_workspace(*workspace, items);

  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  out["remoteManifest"] = manifest ? OrderedJson(*manifest) : OrderedJson(nullptr);
  write_remote_workspace(out, ordered(workspace));
  write_remote_issues(out, items);
  return out;
}

}  // namespace vc::sync
