#include "sync/gitlab/workspaces.h"

#include "sync/gitlab/auth.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/workspace_registry.h"

namespace vc::sync::gitlab {

Result<OrderedJson> gitlab_repo_workspaces_list(const GitlabSettings &settings, const std::string &owner,
                                                const std::string &repo, const std::optional<std::string> &branch,
                                                const std::optional<std::string> &repo_root) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  VC_TRY(const std::string root, normalize_repo_root(repo_root));
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  const GitlabProject project(session.client, settings, session.token, join_remote_path(names.owner, names.repo));
  return workspace_listing(project, branch, root);
}

}  // namespace vc::sync::gitlab
