#include "sync/gitlab/client.h"

#include <ctime>

#include "base/percent_coding.h"
#include "base/text.h"
#include "sync/github/client.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

bool is_unreserved(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

std::string_view strip_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

GitlabSettings gitlab_settings_for(std::string web_base) {
  GitlabSettings settings;
  while (!web_base.empty() && web_base.back() == '/') web_base.pop_back();
  settings.api_base = web_base + "/api/v4";
  settings.web_base = std::move(web_base);
  return settings;
}

Result<HttpClient> gitlab_client(std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.timeout = timeout;
  // A redirect to another origin must not carry either kind of token.
  options.credential_headers.push_back("private-token");
  auto client = HttpClient::build(std::move(options));
  if (!client.ok()) return Error::internal("Failed to initialize GitLab client: " + client.error());
  return std::move(client).value();
}

HttpRequest gitlab_headers(std::string_view method, std::string url, const GitlabToken &token) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  // GitLab takes a personal access token in PRIVATE-TOKEN and an OAuth
  // access token only as a bearer token. The client refuses a value with a
  // control character before anything is sent and never shows header values
  // in its texts.
  if (token.kind == GitlabToken::Kind::OAuth) {
    request.headers.push_back({"Authorization", "Bearer " + token.token});
  } else {
    request.headers.push_back({"PRIVATE-TOKEN", token.token});
  }
  request.headers.push_back({"User-Agent", std::string(kUserAgent)});
  request.headers.push_back({"Accept", "application/json"});
  return request;
}

Result<GitlabAnswer> gitlab_send(const HttpClient &client, const HttpRequest &request,
                                 const std::function<bool(int)> &skip_body) {
  VC_TRY(github::Answer answer, github::exchange(client, request, "GitLab API request failed: ",
                                                 "Failed to read GitLab API response: ", skip_body));
  return GitlabAnswer{answer.status, std::move(answer.headers), std::move(answer.body)};
}

Result<OrderedJson> gitlab_request_json(const HttpClient &client, std::string_view method, const std::string &url,
                                        const GitlabToken &token, const std::optional<Json> &body) {
  HttpRequest request = gitlab_headers(method, url, token);
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = dump_json(*body);
  }
  VC_TRY(const GitlabAnswer answer, gitlab_send(client, request));
  return gitlab_answer_json(answer.status, answer.body);
}

Result<OrderedJson> gitlab_answer_json(int status, std::string_view body) {
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status),
                 "GitLab API request failed (" + std::to_string(status) + "): " + gitlab_error_excerpt(body)};
  }
  // An empty body is no JSON value: no null is put in its place.
  auto parsed = github::parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitLab API JSON response: " + parsed.error());
  return std::move(parsed).value();
}

std::string encode_path_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      append_percent_byte(out, c);
    }
  }
  return out;
}

Result<std::string> path_segment(std::string_view text, std::string_view what) {
  if (text.empty() || text == "." || text == "..") {
    return Error::invalid_argument("Invalid " + std::string(what) + " `" + std::string(text) +
                                   "`: empty, `.` and `..` are not allowed");
  }
  return encode_path_component(text);
}

std::string join_remote_path(std::string_view a, std::string_view b) {
  const std::string_view first = strip_slashes(trim_unicode(a));
  const std::string_view second = strip_slashes(trim_unicode(b));
  if (first.empty()) return std::string(second);
  return std::string(first) + "/" + std::string(second);
}

std::string gitlab_error_excerpt(std::string_view body) { return error_body_excerpt(body); }

std::vector<std::string> gitlab_normalize_labels(const std::vector<std::string> &labels) {
  return normalize_labels(labels);
}

std::optional<std::string> gitlab_marker_attribute(std::string_view body) {
  return marker_attribute(body, "documentId");
}

Result<OrderedJson> listing_page_answer(const ListingMessages &messages, int status, std::string_view body) {
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), std::string(messages.status_prefix) + " (" +
                                                    std::to_string(status) + "): " + gitlab_error_excerpt(body)};
  }
  auto parsed = github::parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable(std::string(messages.parse_prefix) + parsed.error());
  if (!parsed->is_array()) return Error::unavailable(std::string(messages.not_array));
  return std::move(parsed).value();
}

Status walk_listing(const HttpClient &client, const GitlabToken &token, const ListingMessages &messages,
                    const std::function<std::string(std::size_t page)> &page_url,
                    const std::function<void(const OrderedJson &page)> &take) {
  // A server that keeps answering full pages cannot hold the command
  // forever: the guard bounds the number of pages.
  github::PageGuard guard{std::string(messages.listing)};
  for (std::size_t page = 1;; ++page) {
    VC_TRY_STATUS(guard.next(std::to_string(page)));
    VC_TRY(const GitlabAnswer answer, gitlab_send(client, gitlab_headers("GET", page_url(page), token)));
    VC_TRY(const OrderedJson items, listing_page_answer(messages, answer.status, answer.body));
    take(items);
    if (items.size() < 100) return {};
  }
}

}  // namespace vc::sync::gitlab
