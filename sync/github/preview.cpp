/*
 * Builds the sync preview of a GitHub repository by handing the shared sync_preview a repository
 * reader, a callable that fetches the items, and a flag for issues mode. Issues come from a paged
 * REST listing and discussions from their own reader, and both are turned into RemoteIssue.
 * Arguments are checked before the session is opened, so a bad owner or folder costs no request.
 */
#include "sync/github/preview.h"

#include "sync/core/preview.h"
#include "sync/github/auth.h"
#include "sync/github/discussions.h"
#include "sync/github/repo_reads.h"
#include "sync/text_rules.h"
#include "sync/workspace_registry.h"

namespace vc::sync::github {
namespace {

constexpr ListingMessages kIssueListing{"GitHub issue listing", "Failed to list issues",
                                        "Failed to parse GitHub issues JSON response: ",
                                        "GitHub issues response was not an array"};

// The discussions as remote items: open or closed, without labels.
Result<std::vector<RemoteIssue>> discussion_items(const GithubSession &session, const GithubSettings &settings,
                                                  const OwnerRepo &names) {
  VC_TRY(const auto listed, github_list_discussions(session.client, settings, session.token, names.owner, names.repo));
  std::vector<RemoteIssue> items;
  for (const RemoteDiscussion &d : listed) items.push_back({d.number, d.title, d.body, d.is_closed ? "closed" : "open", {}});
  return items;
}

}  // namespace

std::vector<RemoteIssue> issues_of_page(const OrderedJson &page) {
  std::vector<RemoteIssue> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &item : page) {
    // GitHub lists pull requests among the issues and marks them with this member. Its presence
    // decides, not its value, so {"number":9,"pull_request":null} is skipped too.
    if (item.is_object() && item.contains("pull_request")) continue;
    // 0 stands for "no usable number": a missing, negative or zero number, or an item that is not
    // an object, ends up here and is dropped.
    const std::uint64_t number = json_u64_member(item, "number").value_or(0);
    if (number == 0) continue;
    out.push_back({number, json_string_member(item, "title").value_or(""), json_string_member(item, "body").value_or(""),
                   json_string_member(item, "state").value_or(""), normalize_labels(issue_label_names(item, true))});
  }
  return out;
}

Result<std::vector<RemoteIssue>> github_list_issues(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo) {
  VC_TRY(const std::string base, repo_path(owner, repo));
  std::vector<RemoteIssue> issues;
  VC_TRY_STATUS(walk_listing(
      github_api(client, token), kIssueListing,
      [&](std::size_t page) {
        // GitHub lists open issues only unless state=all is given, and closed issues belong in the
        // preview as well.
        return settings.api_base + base + "/issues?state=all&per_page=100&page=" + std::to_string(page);
      },
      [&](const OrderedJson &items) {
        for (RemoteIssue &issue : issues_of_page(items)) issues.push_back(std::move(issue));
      }));
  return issues;
}

Result<OrderedJson> github_sync_preview(const GithubSettings &settings, const std::string &owner,
                                        const std::string &repo, const std::optional<std::string> &branch,
                                        const std::optional<std::string> &remote_root,
                                        const std::optional<std::string> &comment_mode) {
  VC_TRY(const OwnerRepo names, owner_and_repo(owner, repo));
  VC_TRY(const std::string root, normalize_remote_root(remote_root));
  const bool discussions = is_discussions_mode(comment_mode);
  VC_TRY(const GithubSession session, open_github_session());
  // The lambda borrows session, settings and names by reference, so it must run before this
  // function returns.
  const auto items = [&]() -> Result<std::vector<RemoteIssue>> {
    if (discussions) return discussion_items(session, settings, names);
    return github_list_issues(session.client, settings, session.token, names.owner, names.repo);
  };
  // The last argument is true in issues mode only. There the issues' numbers and labels are
  // written into the workspace's documents; with discussions the documents keep the values from
  // the file.
  return sync_preview(GithubRepo(session.client, settings, session.token, names), branch, root, items, !discussions);
}

}  // namespace vc::sync::github
