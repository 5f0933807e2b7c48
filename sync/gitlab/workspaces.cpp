#include "sync/gitlab/workspaces.h"

#include "base/text.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/repo_commands.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/records.h"
#include "sync/workspace_registry.h"

namespace vc::sync::gitlab {

Result<OrderedJson> gitlab_repo_workspaces_list(const GitlabSettings &settings, const std::string &owner,
                                                const std::string &repo, const std::optional<std::string> &branch,
                                                const std::optional<std::string> &repo_root) {
  const std::string_view owner_name = trim_unicode(owner);
  const std::string_view repo_name = trim_unicode(repo);
  if (owner_name.empty() || repo_name.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  VC_TRY(const std::string root, normalize_repo_root(repo_root));
  const std::string project = join_remote_path(owner_name, repo_name);
  VC_TRY(const GitlabToken token, gitlab_access_token(settings));
  VC_TRY(const HttpClient client, gitlab_client());
  VC_TRY(const GitlabProjectInfo info, gitlab_project_info(client, settings, token, project, branch));
  VC_TRY(const auto registry_text,
         gitlab_read_file(client, settings, token, project, root + "/workspaces.json", info.branch));
  VC_TRY(const auto legacy_text, gitlab_read_file(client, settings, token, project, root + "/workspace.json", info.branch));
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  out["legacyDetected"] = legacy_text.has_value();
  write_workspace_registry(out, registry_text ? read_workspace_registry(*registry_text, root)
                                              : std::optional<WorkspaceRegistry>());
  return out;
}

}  // namespace vc::sync::gitlab
