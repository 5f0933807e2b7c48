// The client of the GitHub REST and GraphQL APIs: the fixed headers, the
// time-out, what counts as success and the error texts that every GitHub
// command passes on. Also the building of API addresses, whose path segments
// are percent-encoded so that no owner, branch or file path can move a
// request to another repository or endpoint.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::sync::github {

inline constexpr std::string_view kUserAgent = "vellumcraft-desktop/0.1";
inline constexpr std::chrono::milliseconds kRequestTimeout{20000};
inline constexpr std::string_view kApiVersion = "2022-11-28";

// The addresses and the OAuth application the GitHub commands use. The
// application fills them from its build settings.
struct GithubSettings {
  std::string api_base;      // scheme and host, no trailing slash
  std::string web_base;      // GitHub's web site (device-flow endpoints)
  std::string client_id;     // the OAuth application's identifier
  std::string pages_domain;  // the Pages domain (e.g. "github.io")
};

// The HTTP client of one GitHub command.
Result<HttpClient> github_client(std::chrono::milliseconds timeout = kRequestTimeout);

// A request for the method and address with Authorization (bearer token),
// Accept, X-GitHub-Api-Version and User-Agent, in this order. Sends nothing.
HttpRequest github_request(std::string_view method, std::string url, std::string_view token);

// One answer, read whole (or only its head when the caller skipped the body).
struct Answer {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
};

// Sends the request. A failure before the answer's head arrived is
// `send_prefix` + the client's text; a failure while reading the body is
// `read_prefix` + the text. When `skip_body` says so for the status, the body
// is not read.
Result<Answer> exchange(const HttpClient &client, const HttpRequest &request, std::string_view send_prefix,
                        std::string_view read_prefix, const std::function<bool(int)> &skip_body = {});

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

// Parses an answer body. The error is the JSON reader's message without the
// text it had read, so that no part of a body (which may hold a token)
// reaches a message.
Result<OrderedJson> parse_answer_json(std::string_view text);

// RFC 3986 percent-encoding of one path segment (unreserved characters kept).
std::string encode_path_segment(std::string_view text);

// "/repos/<owner>/<repo>" with both names encoded as one segment each;
// empty, "." and ".." are refused.
Result<std::string> repo_path(std::string_view owner, std::string_view repo);

// A branch or file path: each "/"-separated segment encoded; empty, "." and
// ".." segments are refused (`what` names the value in the message).
Result<std::string> encode_repo_subpath(std::string_view path, std::string_view what);

// The query component "name=value" with the value form-encoded.
std::string query_pair(std::string_view name, std::string_view value);

// One value in the application/x-www-form-urlencoded form: letters, digits
// and "*-._" kept, a blank as "+", every other byte as "%XX".
std::string form_encode(std::string_view text);
// application/x-www-form-urlencoded, fields in the given order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>> &fields);

// Guards a listing that walks pages: refuses a page key (cursor, link or page
// address) seen before and more than kMaxPages pages.
class PageGuard {
 public:
  static constexpr std::size_t kMaxPages = 1000;
  explicit PageGuard(std::string what) : what_(std::move(what)) {}
  Status next(const std::string &key);

 private:
  std::string what_;
  std::set<std::string> seen_;
};

// The failure texts of one REST listing: the page guard's (PageGuard), "<status_prefix> (<status>): <excerpt>",
// parse_prefix + the reader's message, and not_array.
struct ListingMessages {
  std::string_view listing;  // names the listing in the page guard's texts
  std::string_view status_prefix;
  std::string_view parse_prefix;
  std::string_view not_array;
};

// The array of one listing page, or its message.
Result<OrderedJson> listing_page_answer(const ListingMessages &messages, int status, std::string_view body);

// Walks a REST listing 100 elements per page: GET page_url(1), page_url(2),
// ... (the address ends in "per_page=100&page=<n>"), handing each page's
// array to `take`, until a page holds fewer than 100 elements. A page that
// cannot be sent or read fails with the API's request and read texts.
Status walk_rest_listing(const HttpClient &client, std::string_view token, const ListingMessages &messages,
                         const std::function<std::string(std::size_t page)> &page_url,
                         const std::function<void(const OrderedJson &page)> &take);

// The target of rel="next" in a Link header value, if any.
std::optional<std::string> link_next(std::string_view link_header);

}  // namespace vc::sync::github
