#include "sync/gitlab/client.h"

#include "sync/core/issue_phase.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

std::string refusal(std::string_view, std::string_view) { return "GitLab API request failed"; }

// GitLab takes a personal access token in PRIVATE-TOKEN and an OAuth access
// token only as a bearer token.
std::vector<HttpHeader> gitlab_header_list(const GitlabToken &token) {
  std::vector<HttpHeader> headers;
  if (token.kind == GitlabToken::Kind::OAuth) {
    headers.push_back({"Authorization", "Bearer " + token.token});
  } else {
    headers.push_back({"PRIVATE-TOKEN", token.token});
  }
  headers.push_back({"User-Agent", std::string(kUserAgent)});
  headers.push_back({"Accept", "application/json"});
  return headers;
}

}  // namespace

const ApiDialect kGitlabRest{"GitLab API request failed: ", "Failed to read GitLab API response: ",
                             "Failed to parse GitLab API JSON response: ", refusal, false};

GitlabSettings gitlab_settings_for(std::string web_base) {
  GitlabSettings settings;
  while (!web_base.empty() && web_base.back() == '/') web_base.pop_back();
  settings.api_base = web_base + "/api/v4";
  settings.web_base = std::move(web_base);
  return settings;
}

Result<HttpClient> gitlab_client(std::chrono::milliseconds timeout) {
  // A redirect to another origin must not carry either kind of token.
  return provider_client("Failed to initialize GitLab client: ", timeout, {"private-token"});
}

RestApi gitlab_api(const HttpClient &client, const GitlabToken &token) {
  return RestApi(client, kGitlabRest, gitlab_header_list(token));
}

HttpRequest gitlab_headers(std::string_view method, std::string url, const GitlabToken &token) {
  return make_request(method, std::move(url), gitlab_header_list(token));
}

Result<Answer> gitlab_send(const HttpClient &client, const HttpRequest &request,
                           const std::function<bool(int)> &skip_body) {
  return exchange(client, request, kGitlabRest.send_prefix, kGitlabRest.read_prefix, skip_body);
}

Result<OrderedJson> gitlab_request_json(const HttpClient &client, std::string_view method, const std::string &url,
                                        const GitlabToken &token, const std::optional<Json> &body) {
  return gitlab_api(client, token).json(method, url, body);
}

Result<OrderedJson> gitlab_answer_json(int status, std::string_view body) {
  return read_json_answer(kGitlabRest, "", "", status, body);
}

Result<std::string> project_url(const GitlabSettings &settings, std::string_view project) {
  VC_TRY(const std::string project_part, path_segment(project, "project"));
  return settings.api_base + "/projects/" + project_part;
}

std::string gitlab_error_excerpt(std::string_view body) { return error_body_excerpt(body); }

std::vector<std::string> gitlab_normalize_labels(const std::vector<std::string> &labels) {
  return normalize_labels(labels);
}

std::optional<std::string> gitlab_marker_attribute(std::string_view body) { return document_marker(body); }

}  // namespace vc::sync::gitlab
