#include "sync/gitlab/sync_preview.h"

#include "base/text.h"
#include "sync/github/preview.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/repo_commands.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

constexpr ListingMessages kIssueListing{"GitLab issue listing", "Failed to list GitLab issues",
                                        "Failed to parse GitLab issues JSON response: ",
                                        "GitLab issues response was not an array"};

std::optional<OrderedJson> ordered(const std::optional<Json> &value) {
  if (!value) return std::nullopt;
  return OrderedJson(*value);
}

}  // namespace

std::string gitlab_remote_root(const std::optional<std::string> &remote_root) {
  const std::string_view root = remote_root ? trim_unicode(*remote_root) : std::string_view();
  return root.empty() ? std::string(kDefaultRemoteRoot) : std::string(root);
}

std::vector<RemoteIssue> gitlab_issues_of_page(const OrderedJson &page) {
  std::vector<RemoteIssue> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &item : page) {
    const std::uint64_t iid = json_u64_member(item, "iid").value_or(0);
    if (iid == 0) continue;
    RemoteIssue issue;
    issue.number = iid;
    issue.title = json_string_member(item, "title").value_or("");
    issue.body = json_string_member(item, "description").value_or("");
    issue.state = json_string_member(item, "state").value_or("");
    std::vector<std::string> names;
    if (const auto labels = item.find("labels"); labels != item.end() && labels->is_array()) {
      for (const OrderedJson &label : *labels) {
        if (label.is_string()) names.push_back(label.get<std::string>());
      }
    }
    issue.labels = gitlab_normalize_labels(names);
    out.push_back(std::move(issue));
  }
  return out;
}

Result<std::vector<RemoteIssue>> gitlab_list_issues(const HttpClient &client, const GitlabSettings &settings,
                                                    const GitlabToken &token, std::string_view project) {
  VC_TRY(const std::string project_part, path_segment(project, "project"));
  const std::string base = settings.api_base + "/projects/" + project_part + "/issues?state=all&per_page=100&page=";
  std::vector<RemoteIssue> issues;
  VC_TRY_STATUS(walk_listing(
      client, token, kIssueListing, [&](std::size_t page) { return base + std::to_string(page); },
      [&](const OrderedJson &items) {
        for (RemoteIssue &issue : gitlab_issues_of_page(items)) issues.push_back(std::move(issue));
      }));
  return issues;
}

Result<OrderedJson> gitlab_sync_preview(const GitlabSettings &settings, const std::string &owner,
                                        const std::string &repo, const std::optional<std::string> &branch,
                                        const std::optional<std::string> &remote_root) {
  const std::string_view owner_name = trim_unicode(owner);
  const std::string_view repo_name = trim_unicode(repo);
  if (owner_name.empty() || repo_name.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  const std::string root = gitlab_remote_root(remote_root);
  const std::string project = join_remote_path(owner_name, repo_name);
  VC_TRY(const GitlabToken token, gitlab_access_token(settings));
  VC_TRY(const HttpClient client, gitlab_client());
  VC_TRY(const GitlabProjectInfo info, gitlab_project_info(client, settings, token, project, branch));
  VC_TRY(const auto manifest_text,
         gitlab_read_file(client, settings, token, project, root + "/manifest.json", info.branch));
  VC_TRY(const auto workspace_text,
         gitlab_read_file(client, settings, token, project, root + "/workspace.json", info.branch));
  VC_TRY(const std::vector<RemoteIssue> issues, gitlab_list_issues(client, settings, token, project));
  // The marker rule and the annotation are the ones the GitHub preview
  // uses: the documentId attribute, the last issue in list order wins.
  std::optional<Json> workspace = github::remote_json(workspace_text);
  if (workspace) github::annotate_remote_workspace(*workspace, issues);

  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  const auto manifest = ordered(github::remote_json(manifest_text));
  out["remoteManifest"] = manifest ? *manifest : OrderedJson(nullptr);
  write_remote_workspace(out, ordered(workspace));
  write_remote_issues(out, issues);
  return out;
}

}  // namespace vc::sync::gitlab
