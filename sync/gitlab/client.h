// The request layer of the GitLab provider over the shared REST exchange:
// the client every GitLab command builds, the headers of an API request, the
// one call that sends a request and gives its JSON answer or GitLab's error
// text, and GitLab's names of three shared text rules.
//
// The token travels in the header its kind calls for (an OAuth access token
// as "Authorization: Bearer", a personal access token as "PRIVATE-TOKEN")
// and only to the configured GitLab host: both headers are dropped when a
// redirect leaves that origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/core/paging.h"
#include "sync/core/paths.h"
#include "sync/core/rest.h"

namespace vc::sync::gitlab {

// The GitLab instance and the OAuth application the GitLab commands use.
// The application fills them from its build settings.
struct GitlabSettings {
  std::string web_base;  // scheme and host, no trailing slash
  std::string api_base;  // web_base + "/api/v4"
  // The registered OAuth application; empty means "not built in", and the
  // environment variables QEL_GITLAB_CLIENT_ID / QEL_GITLAB_CLIENT_SECRET
  // are read instead.
  std::string client_id;
  std::string client_secret;
  std::string pages_domain;
  // Unix seconds; the system clock when not set (tests pin it).
  std::function<std::int64_t()> now;
};

// The settings for a GitLab web address (the API lives under "/api/v4").
GitlabSettings gitlab_settings_for(std::string web_base);

// The token of one command, with its kind, held in memory only.
struct GitlabToken {
  enum class Kind { OAuth, Pat };
  Kind kind = Kind::Pat;
  std::string token;
};

// How GitLab's answers read: "GitLab API request failed (<status>):
// <excerpt>"; an empty body is no JSON value, and no null is put in its place.
extern const ApiDialect kGitlabRest;

// The HTTP client of one GitLab command: 20-second time-out, the system
// proxy settings; the token headers never follow a redirect to another
// origin.
Result<HttpClient> gitlab_client(std::chrono::milliseconds timeout = kRequestTimeout);

// The REST API of one command: the token header of its kind, User-Agent and
// Accept application/json on every request, in this order.
RestApi gitlab_api(const HttpClient &client, const GitlabToken &token);

// A request with those headers. Sends nothing.
HttpRequest gitlab_headers(std::string_view method, std::string url, const GitlabToken &token);

// Sends the request: "GitLab API request failed: " + the client's text when
// it cannot be sent, "Failed to read GitLab API response: " + the text when
// the body cannot be read. With `skip_body` true for the status, the body is
// not read.
Result<Answer> gitlab_send(const HttpClient &client, const HttpRequest &request,
                           const std::function<bool(int)> &skip_body = {});

// Sends the request (with the JSON body, if any) and gives the parsed answer
// or the message of its status.
Result<OrderedJson> gitlab_request_json(const HttpClient &client, std::string_view method, const std::string &url,
                                        const GitlabToken &token, const std::optional<Json> &body);

// How an answer's status and body become the JSON value or the message of
// gitlab_request_json.
Result<OrderedJson> gitlab_answer_json(int status, std::string_view body);

// "<api>/projects/<project>" with the project's full path as one segment
// (refused when empty, "." or "..", naming `project`).
Result<std::string> project_url(const GitlabSettings &settings, std::string_view project);

// The shared text rules under GitLab's names.
std::string gitlab_error_excerpt(std::string_view body);
std::vector<std::string> gitlab_normalize_labels(const std::vector<std::string> &labels);
std::optional<std::string> gitlab_marker_attribute(std::string_view body);

}  // namespace vc::sync::gitlab
