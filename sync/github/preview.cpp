#include "sync/github/preview.h"

#include "base/text.h"
#include "sync/github/auth.h"
#include "sync/github/discussions.h"
#include "sync/github/repo_commands.h"
#include "sync/github/repo_reads.h"
#include "sync/text_rules.h"
#include "sync/workspace_registry.h"

namespace vc::sync::github {
namespace {

constexpr ListingMessages kIssueListing{"GitHub issue listing", "Failed to list issues",
                                        "Failed to parse GitHub issues JSON response: ",
                                        "GitHub issues response was not an array"};

// Objects keep their members in ascending key order (Json is a sorted map).
std::optional<OrderedJson> ordered(const std::optional<Json> &value) {
  if (!value) return std::nullopt;
  return OrderedJson(*value);
}

}  // namespace

std::vector<RemoteIssue> issues_of_page(const OrderedJson &page) {
  std::vector<RemoteIssue> out;
  if (!page.is_array()) return out;
  for (const OrderedJson &item : page) {
    if (item.is_object() && item.contains("pull_request")) continue;
    const std::uint64_t number = json_u64_member(item, "number").value_or(0);
    if (number == 0) continue;
    RemoteIssue issue;
    issue.number = number;
    issue.title = json_string_member(item, "title").value_or("");
    issue.body = json_string_member(item, "body").value_or("");
    issue.state = json_string_member(item, "state").value_or("");
    std::vector<std::string> names;
    if (const auto labels = item.find("labels"); labels != item.end() && labels->is_array()) {
      for (const OrderedJson &label : *labels) {
        if (label.is_string()) {
          names.push_back(label.get<std::string>());
        } else if (auto name = json_string_member(label, "name")) {
          names.push_back(std::move(*name));
        }
      }
    }
    issue.labels = normalize_labels(names);
    out.push_back(std::move(issue));
  }
  return out;
}

Result<std::vector<RemoteIssue>> github_list_issues(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo) {
  VC_TRY(const std::string base, repo_path(owner, repo));
  std::vector<RemoteIssue> issues;
  VC_TRY_STATUS(walk_rest_listing(
      client, token, kIssueListing,
      [&](std::size_t page) {
        return settings.api_base + base + "/issues?state=all&per_page=100&page=" + std::to_string(page);
      },
      [&](const OrderedJson &items) {
        for (RemoteIssue &issue : issues_of_page(items)) issues.push_back(std::move(issue));
      }));
  return issues;
}

void annotate_remote_workspace(Json &workspace, const std::vector<RemoteIssue> &issues) {
  if (!workspace.is_object() || issues.empty()) return;
  const auto documents = workspace.find("documents");
  if (documents == workspace.end() || !documents->is_object()) return;
  for (const RemoteIssue &issue : issues) {
    const auto document_id = marker_attribute(issue.body, "documentId");
    if (!document_id) continue;
    const auto document = documents->find(*document_id);
    if (document == documents->end() || !document->is_object()) continue;
    (*document)["remoteIssueLabels"] = issue.labels;
    (*document)["remoteIssueNumber"] = issue.number;
  }
}

std::optional<Json> remote_json(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

Result<OrderedJson> github_sync_preview(const GithubSettings &settings, const std::string &owner,
                                        const std::string &repo, const std::optional<std::string> &branch,
                                        const std::optional<std::string> &remote_root,
                                        const std::optional<std::string> &comment_mode) {
  const std::string owner_name(trim_unicode(owner));
  const std::string repo_name(trim_unicode(repo));
  if (owner_name.empty() || repo_name.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  VC_TRY(const std::string root, normalize_remote_root(remote_root));
  const bool discussions = is_discussions_mode(comment_mode);
  VC_TRY(const ProviderCredential credential, require_github_credential());
  VC_TRY(const HttpClient client, github_client());
  const std::string &token = credential.token;
  VC_TRY(const RepoInfo info, github_repo_info(client, settings, token, owner_name, repo_name, branch));
  VC_TRY(const auto manifest_text,
         github_read_file(client, settings, token, owner_name, repo_name, info.branch, root + "/manifest.json"));
  VC_TRY(const auto workspace_text,
         github_read_file(client, settings, token, owner_name, repo_name, info.branch, root + "/workspace.json"));
  std::optional<Json> workspace = remote_json(workspace_text);

  std::vector<RemoteIssue> items;
  if (discussions) {
    VC_TRY(const auto listed, github_list_discussions(client, settings, token, owner_name, repo_name));
    for (const RemoteDiscussion &d : listed) items.push_back({d.number, d.title, d.body, d.is_closed ? "closed" : "open", {}});
  } else {
    VC_TRY(items, github_list_issues(client, settings, token, owner_name, repo_name));
    if (workspace) annotate_remote_workspace(*workspace, items);
  }

  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = info.head_sha;
  const auto manifest = ordered(remote_json(manifest_text));
  out["remoteManifest"] = manifest ? *manifest : OrderedJson(nullptr);
  write_remote_workspace(out, ordered(workspace));
  write_remote_issues(out, items);
  return out;
}

}  // namespace vc::sync::github
