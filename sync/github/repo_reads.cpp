#include "sync/github/repo_reads.h"

#include "base/base64.h"
#include "base/text.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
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

}  // namespace

Result<std::string> github_branch_head(const HttpClient &client, const GithubSettings &settings,
                                       std::string_view token, std::string_view owner, std::string_view repo,
                                       std::string_view branch) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const std::string branch_part, encode_repo_subpath(branch, "branch"));
  const std::string url = settings.api_base + repo_part + "/git/ref/heads/" + branch_part;
  VC_TRY(const Answer answer,
         exchange(client, github_request("GET", url, token), "GitHub API request failed: ",
                  "Failed to read GitHub API response: ", [](int status) { return status == 409 || status == 404; }));
  return branch_ref_answer(branch, answer.status, answer.body);
}

Result<std::string> branch_ref_answer(std::string_view branch, int status, std::string_view body) {
  if (status == 409) return std::string(kEmptyRepo);
  if (status == 404) return Error::not_found("Branch `" + std::string(branch) + "` does not exist on GitHub");
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "Failed to resolve branch `" + std::string(branch) + "` (" +
                                                    std::to_string(status) + "): " + error_body_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitHub branch ref response JSON: " + parsed.error());
  if (parsed->is_object()) {
    const auto object = parsed->find("object");
    if (object != parsed->end()) {
      auto sha = json_string_member(*object, "sha");
      if (sha && !sha->empty()) return std::move(*sha);
    }
  }
  return Error::unavailable("Failed to resolve repository HEAD SHA for branch `" + std::string(branch) + "`");
}

Result<RepoInfo> github_repo_info(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                                  std::string_view owner, std::string_view repo,
                                  const std::optional<std::string> &branch) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const OrderedJson answer,
         github_request_json(client, token, "GET", settings.api_base + repo_part, std::nullopt));
  RepoInfo info;
  info.default_branch = json_string_member(answer, "default_branch").value_or("main");
  if (answer.is_object()) {
    const auto flag = answer.find("private");
    info.is_private = flag != answer.end() && flag->is_boolean() && flag->get<bool>();
  }
  const std::string_view requested = branch ? trim_unicode(*branch) : std::string_view();
  info.branch = requested.empty() ? info.default_branch : std::string(requested);
  VC_TRY(info.head_sha, github_branch_head(client, settings, token, owner, repo, info.branch));
  return info;
}

Result<std::optional<std::string>> github_read_file(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo, std::string_view ref,
                                                    std::string_view path) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const std::string file_part, encode_repo_subpath(path, "path"));
  const std::string url = settings.api_base + repo_part + "/contents/" + file_part + "?" + query_pair("ref", ref);
  VC_TRY(const Answer answer,
         exchange(client, github_request("GET", url, token), "GitHub API request failed: ",
                  "Failed to read GitHub API response: ", [](int status) { return status == 404 || status == 409; }));
  return file_answer_text(path, answer.status, answer.body);
}

Result<std::optional<std::string>> file_answer_text(std::string_view path, int status, std::string_view body) {
  if (status == 404 || status == 409) return std::optional<std::string>();
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "Failed to read `" + std::string(path) + "` from GitHub (" +
                                                    std::to_string(status) + "): " + error_body_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitHub file response JSON: " + parsed.error());
  std::string content = json_string_member(*parsed, "content").value_or("");
  std::erase(content, '\n');
  if (content.empty()) return std::optional<std::string>();
  auto decoded = base64_decode(content);
  if (!decoded.ok()) return Error::unavailable("Failed to decode GitHub file base64 content: " + decoded.error());
  if (!is_valid_utf8(*decoded)) {
    return Error::invalid_argument("GitHub file content is not valid UTF-8: " + utf8_error_description(*decoded));
  }
  return std::optional<std::string>(std::move(decoded).value());
}

Result<OrderedJson> github_put_file(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                                    std::string_view owner, std::string_view repo, std::string_view branch,
                                    std::string_view path, std::string_view content, std::string_view message,
                                    const std::optional<std::string> &sha) {
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  VC_TRY(const std::string file_part, encode_repo_subpath(path, "path"));
  Json body = Json::object();
  body["message"] = std::string(message);
  body["content"] = base64_encode(content);
  body["branch"] = std::string(branch);
  if (sha) body["sha"] = *sha;
  return github_request_json(client, token, "PUT", settings.api_base + repo_part + "/contents/" + file_part, body);
}

}  // namespace vc::sync::github
