#include "sync/gitlab/repo_reads.h"

#include "base/base64.h"
#include "base/text.h"
#include "sync/github/client.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

// Where the first invalid UTF-8 sequence starts.
std::string utf8_error_description(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t at = i;
    char32_t c = 0;
    if (!next_code_point(bytes, i, c)) return "invalid utf-8 sequence from index " + std::to_string(at);
  }
  return "invalid utf-8";
}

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
  VC_TRY(const std::string project_part, path_segment(project, "project"));
  VC_TRY(const std::string branch_part, path_segment(branch, "branch"));
  const std::string url = settings.api_base + "/projects/" + project_part + "/repository/branches/" + branch_part;
  VC_TRY(const GitlabAnswer answer,
         gitlab_send(client, gitlab_headers("GET", url, token), [](int status) { return status == 404; }));
  return branch_answer_head(branch, answer.status, answer.body);
}

Result<std::string> branch_answer_head(std::string_view branch, int status, std::string_view body) {
  if (status == 404) return Error::not_found("Branch `" + std::string(branch) + "` does not exist on GitLab");
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "Failed to resolve branch `" + std::string(branch) + "` (" +
                                                    std::to_string(status) + "): " + gitlab_error_excerpt(body)};
  }
  auto parsed = github::parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitLab branch JSON response: " + parsed.error());
  std::string head = head_of(*parsed);
  if (trim_unicode(head).empty()) {
    return Error::unavailable("Failed to resolve GitLab branch head SHA for `" + dump_json(*parsed) + "`");
  }
  return head;
}

Result<GitlabProjectInfo> gitlab_project_info(const HttpClient &client, const GitlabSettings &settings,
                                              const GitlabToken &token, std::string_view project,
                                              const std::optional<std::string> &branch) {
  VC_TRY(const std::string project_part, path_segment(project, "project"));
  VC_TRY(const OrderedJson record,
         gitlab_request_json(client, "GET", settings.api_base + "/projects/" + project_part, token, std::nullopt));
  GitlabProjectInfo info;
  const auto default_branch = json_string_member(record, "default_branch");
  if (!default_branch || trim_unicode(*default_branch).empty()) {
    return Error::unavailable("GitLab did not return default branch");
  }
  info.default_branch = *default_branch;
  const auto visibility = json_string_member(record, "visibility");
  info.is_private = visibility && ascii_lower(*visibility) == "private";
  const std::string_view requested = branch ? trim_unicode(*branch) : std::string_view();
  info.branch = requested.empty() ? info.default_branch : std::string(requested);
  VC_TRY(info.head_sha, gitlab_branch_head(client, settings, token, project, info.branch));
  return info;
}

Result<std::optional<std::string>> gitlab_read_file(const HttpClient &client, const GitlabSettings &settings,
                                                    const GitlabToken &token, std::string_view project,
                                                    std::string_view path, std::string_view ref) {
  VC_TRY(const std::string project_part, path_segment(project, "project"));
  VC_TRY(const std::string file_part, path_segment(path, "path"));
  const std::string url = settings.api_base + "/projects/" + project_part + "/repository/files/" + file_part + "?" +
                          github::query_pair("ref", ref);
  VC_TRY(const GitlabAnswer answer, gitlab_send(client, gitlab_headers("GET", url, token)));
  return file_answer_text(path, answer.status, answer.body);
}

Result<std::optional<std::string>> file_answer_text(std::string_view path, int status, std::string_view body) {
  if (status == 404) return std::optional<std::string>();
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "Failed to read `" + std::string(path) + "` from GitLab (" +
                                                    std::to_string(status) + "): " + gitlab_error_excerpt(body)};
  }
  auto parsed = github::parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitLab file response JSON: " + parsed.error());
  std::string content = json_string_member(*parsed, "content").value_or("");
  std::erase(content, '\n');
  if (content.empty()) return std::optional<std::string>();
  auto decoded = base64_decode(content);
  if (!decoded.ok()) return Error::unavailable("Failed to decode GitLab file base64 content: " + decoded.error());
  if (!is_valid_utf8(*decoded)) {
    return Error::invalid_argument("GitLab file content is not valid UTF-8: " + utf8_error_description(*decoded));
  }
  return std::optional<std::string>(std::move(decoded).value());
}

}  // namespace vc::sync::gitlab
