// The request layer of the GitLab provider: the client every GitLab command
// builds, the headers of an API request, the one call that sends a request
// and gives its JSON answer or GitLab's error text, and the forming of
// project and file paths as single URL path segments.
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

namespace vc::sync::gitlab {

inline constexpr std::string_view kUserAgent = "vellumcraft-desktop/0.1";
inline constexpr std::chrono::milliseconds kRequestTimeout{20000};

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

// The HTTP client of one GitLab command: 20-second time-out, the system
// proxy settings; the token headers never follow a redirect to another
// origin.
Result<HttpClient> gitlab_client(std::chrono::milliseconds timeout = kRequestTimeout);

// A request carrying the token header of its kind, User-Agent and Accept
// application/json, in this order. Sends nothing.
HttpRequest gitlab_headers(std::string_view method, std::string url, const GitlabToken &token);

// One answer, read whole.
struct GitlabAnswer {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
};

// Sends the request: "GitLab API request failed: " + the client's text when
// it cannot be sent, "Failed to read GitLab API response: " + the text when
// the body cannot be read. With `skip_body` true for the status, the body is
// not read.
Result<GitlabAnswer> gitlab_send(const HttpClient &client, const HttpRequest &request,
                                 const std::function<bool(int)> &skip_body = {});

// Sends the request (with the JSON body, if any) and gives the parsed answer
// or the message of its status.
Result<OrderedJson> gitlab_request_json(const HttpClient &client, std::string_view method, const std::string &url,
                                        const GitlabToken &token, const std::optional<Json> &body);

// How an answer's status and body become the JSON value or the message of
// gitlab_request_json.
Result<OrderedJson> gitlab_answer_json(int status, std::string_view body);

// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ ("/" becomes "%2F").
std::string encode_path_component(std::string_view text);

// One URL path segment for a project, branch or file path: encoded, and
// refused when it is empty, "." or ".." (a client would fold such a segment
// into its neighbours and send the request to another endpoint).
Result<std::string> path_segment(std::string_view text, std::string_view what);

// Both parts trimmed and stripped of their leading and trailing "/",
// joined with "/" (the second part alone when the first is empty).
std::string join_remote_path(std::string_view a, std::string_view b);

// The shared text rules under GitLab's names.
std::string gitlab_error_excerpt(std::string_view body);
std::vector<std::string> gitlab_normalize_labels(const std::vector<std::string> &labels);
std::optional<std::string> gitlab_marker_attribute(std::string_view body);

// The failure texts of one paged listing.
struct ListingMessages {
  std::string_view listing;        // names the listing in the page guard's texts
  std::string_view status_prefix;  // "<prefix> (<status>): <excerpt>"
  std::string_view parse_prefix;   // + the JSON reader's message
  std::string_view not_array;
};

// Walks a listing 100 elements per page: GET page_url(1), page_url(2), ...
// handing each page's array to `take`, until a page holds fewer than 100
// elements. Page numbers never repeat; the number of pages is bounded.
Status walk_listing(const HttpClient &client, const GitlabToken &token, const ListingMessages &messages,
                    const std::function<std::string(std::size_t page)> &page_url,
                    const std::function<void(const OrderedJson &page)> &take);

// The array of one listing page, or its message.
Result<OrderedJson> listing_page_answer(const ListingMessages &messages, int status, std::string_view body);

}  // namespace vc::sync::gitlab
