#include "sync/gitlab/commit.h"

#include "base/text.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

// The paths the branch has, as of `ref`; a tree GitLab does not find (a
// branch without commits) lists nothing.
Result<std::unordered_set<std::string>> existing_paths(const HttpClient &client, const GitlabToken &token,
                                                       const std::string &project_base, std::string_view ref) {
  static constexpr ListingMessages kTree{"GitLab repository tree listing", "Failed to list GitLab repository tree",
                                         "Failed to parse GitLab tree JSON response: ",
                                         "GitLab repository tree response was not an array"};
  std::unordered_set<std::string> paths;
  const std::string base =
      project_base + "/repository/tree?" + query_pair("ref", ref) + "&recursive=true&per_page=100&page=";
  // A server that keeps answering the same full page cannot hold the commit
  // forever.
  PageGuard guard{std::string(kTree.listing)};
  for (std::size_t page = 1;; ++page) {
    VC_TRY_STATUS(guard.next(std::to_string(page)));
    VC_TRY(const Answer answer, gitlab_send(client, gitlab_headers("GET", base + std::to_string(page), token)));
    if (answer.status == 404) break;
    VC_TRY(const OrderedJson items, listing_page_answer(kTree, answer.status, answer.body));
    VC_TRY_STATUS(guard.fresh(items));
    add_tree_blobs(items, paths);
    if (items.size() < 100) break;
  }
  return paths;
}

// The last commit that changed the file, as of `ref` (the file's record in
// the headers of a HEAD request).
Result<std::string> last_commit_of(const HttpClient &client, const GitlabToken &token, const std::string &project_base,
                                   const std::string &path, std::string_view ref) {
  VC_TRY(const std::string file_part, path_segment(path, "path"));
  const std::string url = project_base + "/repository/files/" + file_part + "?" + query_pair("ref", ref);
  VC_TRY(const Answer answer, gitlab_send(client, gitlab_headers("HEAD", url, token)));
  if (answer.status < 200 || answer.status > 299) {
    return gitlab_answer_json(answer.status, answer.body).take_error();
  }
  for (const HttpHeader &header : answer.headers) {
    if (ascii_lower(header.name) == "x-gitlab-last-commit-id" && !trim_unicode(header.value).empty()) {
      return std::string(trim_unicode(header.value));
    }
  }
  return Error::unavailable("GitLab did not return the last commit of `" + path + "`");
}

}  // namespace

void add_tree_blobs(const OrderedJson &page, std::unordered_set<std::string> &paths) {
  if (!page.is_array()) return;
  for (const OrderedJson &item : page) {
    if (json_string_member(item, "type") != "blob") continue;
    auto path = json_string_member(item, "path");
    if (path && !trim_unicode(*path).empty()) paths.insert(std::move(*path));
  }
}

OrderedJson build_file_actions(const std::vector<RepoFileInput> &files, const std::vector<std::string> &deletions,
                               const std::unordered_set<std::string> &existing) {
  OrderedJson actions = OrderedJson::array();
  for (const RepoFileInput &file : files) {
    const std::string path(trim_unicode(file.path));
    if (path.empty()) continue;
    OrderedJson action = OrderedJson::object();
    action["action"] = existing.count(path) != 0 ? "update" : "create";
    action["content"] = file.content;
    action["encoding"] = "text";
    action["file_path"] = path;
    actions.push_back(std::move(action));
  }
  for (const std::string &given : deletions) {
    const std::string path(trim_unicode(given));
    if (path.empty() || existing.count(path) == 0) continue;
    OrderedJson action = OrderedJson::object();
    action["action"] = "delete";
    action["file_path"] = path;
    actions.push_back(std::move(action));
  }
  return actions;
}

Result<std::string> commit_answer_id(const OrderedJson &answer) {
  auto id = json_string_member(answer, "id");
  if (!id || trim_unicode(*id).empty()) return Error::unavailable("GitLab did not return commit SHA");
  return std::move(*id);
}

Result<std::string> gitlab_commit_files(const HttpClient &client, const GitlabSettings &settings,
                                        const GitlabToken &token, std::string_view project, std::string_view branch,
                                        std::string_view message, const std::vector<RepoFileInput> &files,
                                        const std::vector<std::string> &deletions,
                                        const std::optional<HeadGuard> &guard) {
  VC_TRY(const std::string base, project_url(settings, project));
  const std::string_view ref = guard ? std::string_view(guard->head) : branch;
  VC_TRY(const auto existing, existing_paths(client, token, base, ref));
  OrderedJson actions = build_file_actions(files, deletions, existing);
  if (actions.empty()) return Error::invalid_argument("No file actions to commit");
  if (guard) {
    for (OrderedJson &action : actions) {
      if (action["action"] == "create") continue;
      VC_TRY(const std::string last,
             last_commit_of(client, token, base, action["file_path"].get<std::string>(), ref));
      action["last_commit_id"] = last;
    }
  }
  Json body = Json::object();
  body["actions"] = Json(actions);
  body["branch"] = std::string(branch);
  body["commit_message"] = std::string(message);
  auto answer = gitlab_api(client, token).json("POST", base + "/repository/commits", body);
  const bool refused = !answer.ok() && (answer.code() == ErrorCode::kInvalidArgument ||
                                        answer.code() == ErrorCode::kFailedPrecondition);
  if (refused && guard) {
    // GitLab refuses an action on a file that changed since the checked
    // head; a head that moved is the caller's stale-head failure.
    auto current = gitlab_branch_head(client, settings, token, project, branch);
    if (current.ok() && *current != guard->head) return guard->moved(*current);
  }
  VC_TRY(const OrderedJson commit, std::move(answer));
  return commit_answer_id(commit);
}

}  // namespace vc::sync::gitlab
