#include "sync/github/workspaces.h"

#include "sync/github/auth.h"
#include "sync/github/repo_reads.h"
#include "sync/workspace_registry.h"

namespace vc::sync::github {

Result<OrderedJson> github_repo_workspaces_list(const GithubSettings &settings, const std::string &owner,
                                                const std::string &repo, const std::optional<std::string> &branch,
                                                const std::optional<std::string> &repo_root) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  VC_TRY(const std::string root, normalize_repo_root(repo_root));
  VC_TRY(const GithubSession session, open_github_session());
  return workspace_listing(GithubRepo(session.client, settings, session.token, names), branch, root);
}

}  // namespace vc::sync::github
