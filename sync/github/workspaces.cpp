#include "sync/github/workspaces.h"

#include "base/text.h"
#include "sync/github/auth.h"
#include "sync/github/repo_commands.h"
#include "sync/github/repo_reads.h"
#include "sync/workspace_registry.h"

namespace vc::sync::github {

Result<OrderedJson> github_repo_workspaces_list(const GithubSettings &settings, const std::string &owner,
                                                const std::string &repo, const std::optional<std::string> &branch,
                                                const std::optional<std::string> &repo_root) {
  const std::string owner_name(trim_unicode(owner));
  const std::string repo_name(trim_unicode(repo));
  if (owner_name.empty() || repo_name.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  VC_TRY(const std::string root, normalize_repo_root(repo_root));
  VC_TRY(const ProviderCredential credential, require_github_credential());
  VC_TRY(const HttpClient client, github_client());
  VC_TRY(const RepoInfo info, github_repo_info(client, settings, credential.token, owner_name, repo_name, branch));
  VC_TRY(const auto registry_text, github_read_file(client, settings, credential.token, owner_name, repo_name,
                                                    info.branch, root + "/workspaces.json"));
  VC_TRY(const auto legacy_text, github_read_file(client, settings, credential.token, owner_name, repo_name,
                                                  info.branch, root + "/workspace.json"));
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  out["legacyDetected"] = legacy_text.has_value();
  write_workspace_registry(out, registry_text ? read_workspace_registry(*registry_text, root)
                                              : std::optional<WorkspaceRegistry>());
  return out;
}

}  // namespace vc::sync::github
