// The client of the GitHub REST and GraphQL APIs: the fixed headers, the
// time-out, what counts as success and the error texts that every GitHub
// command passes on, over the shared REST exchange. Also the building of
// repository addresses, whose path segments are percent-encoded so that no
// owner, branch or file path can move a request to another repository or
// endpoint.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/core/paging.h"
#include "sync/core/paths.h"
#include "sync/core/rest.h"

namespace vc::sync::github {

inline constexpr std::string_view kApiVersion = "2022-11-28";

// The addresses and the OAuth application the GitHub commands use. The
// application fills them from its build settings.
struct GithubSettings {
  std::string api_base;      // scheme and host, no trailing slash
  std::string web_base;      // GitHub's web site (device-flow endpoints)
  std::string client_id;     // the OAuth application's identifier
  std::string pages_domain;  // the Pages domain (e.g. "github.io")
};

// How GitHub's REST answers read: "GitHub API <METHOD> <url> failed
// (<status>): <excerpt>", an empty 2xx body as null.
extern const ApiDialect kGithubRest;

// The HTTP client of one GitHub command.
Result<HttpClient> github_client(std::chrono::milliseconds timeout = kRequestTimeout);

// The REST API of one command: Authorization (bearer token), Accept,
// X-GitHub-Api-Version and User-Agent on every request, in this order.
RestApi github_api(const HttpClient &client, std::string_view token);

// A request for the method and address with those headers. Sends nothing.
HttpRequest github_request(std::string_view method, std::string url, std::string_view token);

// A REST request whose answer is JSON (null for an empty 2xx body).
Result<OrderedJson> github_request_json(const HttpClient &client, std::string_view token, std::string_view method,
                                        const std::string &url, const std::optional<Json> &body);

// One GraphQL query; gives the answer's `data` member.
Result<OrderedJson> github_graphql(const HttpClient &client, std::string_view api_base, std::string_view token,
                                   std::string_view query, const Json &variables);

// How a REST answer (status and body) becomes the JSON value or the message
// of github_request_json; how a GraphQL answer becomes its `data`.
Result<OrderedJson> rest_answer_json(std::string_view method, std::string_view url, int status,
                                     std::string_view body);
Result<OrderedJson> graphql_answer_data(int status, std::string_view body);

// "/repos/<owner>/<repo>" with both names encoded as one segment each;
// empty, "." and ".." are refused.
Result<std::string> repo_path(std::string_view owner, std::string_view repo);

// The target of rel="next" in a Link header value, if any.
std::optional<std::string> link_next(std::string_view link_header);

}  // namespace vc::sync::github
