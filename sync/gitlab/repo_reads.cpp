/*
 * Reads a branch head, a project record or a file from GitLab, and turns each answer into a value
 * or an error. The request functions build the URL, send it and pass status and body to a helper
 * that makes no request, so answers can be interpreted without a server. The project read ends
 * with a branch-head read, because its record needs the head of the branch in use.
 */
#include "sync/gitlab/repo_reads.h"

#include "base/text.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

// A non-object answer, a missing commit and a missing id all give an empty string, so the caller
// needs only one check for "no head".
std::string head_of(const OrderedJson &answer) {
  if (!answer.is_object()) return "";
  const auto commit = answer.find("commit");
  if (commit == answer.end()) return "";
  return json_string_member(*commit, "id").value_or("");
}

}  // namespace

Result<std::string> gitlab_branch_head(const HttpClient &client, const GitlabSettings &settings,
                                       const GitlabToken &token, std::string_view project,
                                       std::string_view branch) {
  VC_TRY(const std::string base, project_url(settings, project));
  // The branch is encoded as one segment; a slash in a name such as "feat/x" would otherwise add a
  // level to the URL.
  VC_TRY(const std::string branch_part, path_segment(branch, "branch"));
  VC_TRY(const Answer answer, gitlab_send(client, gitlab_headers("GET", base + "/repository/branches/" + branch_part, token),
                                          [](int status) { return status == 404; }));
  return branch_answer_head(branch, answer.status, answer.body);
}

Result<std::string> branch_answer_head(std::string_view branch, int status, std::string_view body) {
  // The status is judged before parsing, so an error page is not reported as bad JSON.
  if (auto failure = branch_answer_failure("GitLab", branch, status, body)) return std::move(*failure);
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitLab branch JSON response: " + parsed.error());
  std::string head = head_of(*parsed);
  // Trimming serves only this check; the head is returned as GitLab sent it.
  if (trim_unicode(head).empty()) {
    // The answer written back as compact JSON, cut to an excerpt: it can be
    // any size.
    return Error::unavailable("Failed to resolve GitLab branch head SHA for `" + error_body_excerpt(dump_json(*parsed)) +
                              "`");
  }
  return head;
}

Result<GitlabProjectInfo> gitlab_project_info(const HttpClient &client, const GitlabSettings &settings,
                                              const GitlabToken &token, std::string_view project,
                                              const std::optional<std::string> &branch) {
  VC_TRY(const std::string base, project_url(settings, project));
  VC_TRY(const OrderedJson record, gitlab_api(client, token).json("GET", base));
  GitlabProjectInfo info;
  const auto default_branch = json_string_member(record, "default_branch");
  // The default branch is required even when the caller names another one.
  if (!default_branch || trim_unicode(*default_branch).empty()) {
    return Error::unavailable("GitLab did not return default branch");
  }
  info.default_branch = *default_branch;
  const auto visibility = json_string_member(record, "visibility");
  // "internal", or no visibility at all, leaves the flag false.
  info.is_private = visibility && ascii_lower(*visibility) == "private";
  // The branch must be settled before the next step, which reads its head.
  info.branch = branch_in_use(branch, info.default_branch);
  VC_TRY(info.head_sha, gitlab_branch_head(client, settings, token, project, info.branch));
  return info;
}

Result<std::optional<std::string>> gitlab_read_file(const HttpClient &client, const GitlabSettings &settings,
                                                    const GitlabToken &token, std::string_view project,
                                                    std::string_view path, std::string_view ref) {
  VC_TRY(const std::string base, project_url(settings, project));
  VC_TRY(const std::string file_part, path_segment(path, "path"));
  const std::string url = base + "/repository/files/" + file_part + "?" + query_pair("ref", ref);
  VC_TRY(const Answer answer, gitlab_send(client, gitlab_headers("GET", url, token)));
  return file_answer_text(path, answer.status, answer.body);
}

Result<std::optional<std::string>> file_answer_text(std::string_view path, int status, std::string_view body) {
  // A missing file is a normal result, so 404 is taken out before the shared handling of other
  // statuses.
  if (status == 404) return std::optional<std::string>();
  return file_content_answer("GitLab", path, status, body);
}

}  // namespace vc::sync::gitlab
