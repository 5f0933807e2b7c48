#include "sync/github/client.h"

#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

std::string rest_refusal(std::string_view method, std::string_view url) {
  return "GitHub API " + std::string(method) + " " + std::string(url) + " failed";
}

std::string graphql_refusal(std::string_view, std::string_view) { return "GitHub GraphQL request failed"; }

constexpr ApiDialect kGraphql{"GitHub GraphQL request failed: ", "Failed to read GitHub GraphQL response: ",
                              "Failed to parse GitHub GraphQL JSON response: ", graphql_refusal, false};

// Authorization (bearer token), Accept, X-GitHub-Api-Version, User-Agent.
std::vector<HttpHeader> github_headers(std::string_view token) {
  return {{"Authorization", "Bearer " + std::string(token)},
          {"Accept", "application/vnd.github+json"},
          {"X-GitHub-Api-Version", std::string(kApiVersion)},
          {"User-Agent", std::string(kUserAgent)}};
}

}  // namespace

const ApiDialect kGithubRest{"GitHub API request failed: ", "Failed to read GitHub API response: ",
                             "Failed to parse GitHub API JSON response: ", rest_refusal, true};

Result<HttpClient> github_client(std::chrono::milliseconds timeout) {
  return provider_client("Failed to initialize GitHub client: ", timeout);
}

RestApi github_api(const HttpClient &client, std::string_view token) {
  return RestApi(client, kGithubRest, github_headers(token));
}

HttpRequest github_request(std::string_view method, std::string url, std::string_view token) {
  return make_request(method, std::move(url), github_headers(token));
}

Result<OrderedJson> github_request_json(const HttpClient &client, std::string_view token, std::string_view method,
                                        const std::string &url, const std::optional<Json> &body) {
  return github_api(client, token).json(method, url, body);
}

Result<OrderedJson> rest_answer_json(std::string_view method, std::string_view url, int status,
                                     std::string_view body) {
  return read_json_answer(kGithubRest, method, url, status, body);
}

Result<OrderedJson> github_graphql(const HttpClient &client, std::string_view api_base, std::string_view token,
                                   std::string_view query, const Json &variables) {
  Json payload = Json::object();
  payload["query"] = std::string(query);
  payload["variables"] = variables;
  HttpRequest request = github_request("POST", std::string(api_base) + "/graphql", token);
  set_json_body(request, payload);
  VC_TRY(Answer answer, exchange(client, request, kGraphql.send_prefix, kGraphql.read_prefix));
  return graphql_answer_data(answer.status, answer.body);
}

Result<OrderedJson> graphql_answer_data(int status, std::string_view body) {
  VC_TRY(OrderedJson value, read_json_answer(kGraphql, "POST", "", status, body));
  if (value.is_object()) {
    const auto errors = value.find("errors");
    if (errors != value.end() && errors->is_array() && !errors->empty()) {
      std::string joined;
      for (const OrderedJson &e : *errors) {
        const auto message = json_string_member(e, "message");
        if (!message) continue;
        if (!joined.empty()) joined += "; ";
        joined += *message;
      }
      if (joined.empty()) joined = error_body_excerpt(body);
      return Error::unavailable("GitHub GraphQL error: " + joined);
    }
    const auto data = value.find("data");
    if (data != value.end()) return *data;
  }
  return Error::unavailable("GitHub GraphQL response missing `data` field");
}

Result<std::string> repo_path(std::string_view owner, std::string_view repo) {
  VC_TRY(const std::string owner_part, path_segment(owner, "owner"));
  VC_TRY(const std::string repo_part, path_segment(repo, "repository"));
  return "/repos/" + owner_part + "/" + repo_part;
}

std::optional<std::string> link_next(std::string_view header) {
  // <url>; rel="next", <url>; rel="last"
  std::size_t pos = 0;
  while (pos < header.size()) {
    const std::size_t open = header.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = header.find('>', open);
    if (close == std::string_view::npos) break;
    const std::size_t end = header.find(',', close);
    const std::string_view params = header.substr(close + 1, end == std::string_view::npos ? std::string_view::npos
                                                                                            : end - close - 1);
    if (params.find("rel=\"next\"") != std::string_view::npos) {
      return std::string(header.substr(open + 1, close - open - 1));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

}  // namespace vc::sync::github
