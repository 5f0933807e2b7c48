#include "sync/gitlab/sync_preview.h"

#include "base/text.h"
#include "sync/core/preview.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/text_rules.h"
#include "sync/workspace_registry.h"

namespace vc::sync::gitlab {
namespace {

constexpr ListingMessages kIssueListing{"GitLab issue listing", "Failed to list GitLab issues",
                                        "Failed to parse GitLab issues JSON response: ",
                                        "GitLab issues response was not an array"};

}  // namespace

std::string gitlab_remote_root(const std::optional<std::string> &remote_root) {
  const std::string_view given = remote_root ? trim_unicode(*remote_root) : std::string_view();
  const std::string_view root = without_trailing_slashes(given);
  return root.empty() ? std::string(kDefaultRemoteRoot) : std::string(root);
}

std::vector<RemoteIssue> gitlab_issues_of_page(const OrderedJson &page) {
  std::vector<RemoteIssue> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &item : page) {
    const std::uint64_t iid = json_u64_member(item, "iid").value_or(0);
    if (iid == 0) continue;
    out.push_back({iid, json_string_member(item, "title").value_or(""),
                   json_string_member(item, "description").value_or(""), json_string_member(item, "state").value_or(""),
                   gitlab_normalize_labels(issue_label_names(item, false))});
  }
  return out;
}

Result<std::vector<RemoteIssue>> gitlab_list_issues(const HttpClient &client, const GitlabSettings &settings,
                                                    const GitlabToken &token, std::string_view project) {
  VC_TRY(const std::string base, project_url(settings, project));
  std::vector<RemoteIssue> issues;
  VC_TRY_STATUS(walk_listing(
      gitlab_api(client, token), kIssueListing,
      [&](std::size_t page) { return base + "/issues?state=all&per_page=100&page=" + std::to_string(page); },
      [&](const OrderedJson &items) {
        for (RemoteIssue &issue : gitlab_issues_of_page(items)) issues.push_back(std::move(issue));
      }));
  return issues;
}

Result<OrderedJson> gitlab_sync_preview(const GitlabSettings &settings, const std::string &owner,
                                        const std::string &repo, const std::optional<std::string> &branch,
                                        const std::optional<std::string> &remote_root) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  const std::string root = gitlab_remote_root(remote_root);
  const std::string project = join_remote_path(names.owner, names.repo);
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  // The marker rule and the annotation are the shared ones: the documentId
  // attribute, the last issue in list order wins.
  return sync_preview(
      GitlabProject(session.client, settings, session.token, project), branch, root,
      [&] { return gitlab_list_issues(session.client, settings, session.token, project); }, true);
}

}  // namespace vc::sync::gitlab
