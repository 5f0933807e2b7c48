#include "sync/github/client.h"

#include "base/percent_coding.h"
#include "base/text.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

bool is_unreserved(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The message of a failed send, with the kind the client gave (a failure
// without a chosen kind counts as an unreachable service).
Error transport_error(std::string_view prefix, const Error &cause) {
  const ErrorCode code = cause.code == ErrorCode::kInternal ? ErrorCode::kUnavailable : cause.code;
  return Error{code, std::string(prefix) + cause.message};
}

bool is_refused_segment(std::string_view segment) { return segment.empty() || segment == "." || segment == ".."; }

}  // namespace

Result<HttpClient> github_client(std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.timeout = timeout;
  auto client = HttpClient::build(std::move(options));
  if (!client.ok()) return Error::internal("Failed to initialize GitHub client: " + client.error());
  return std::move(client).value();
}

HttpRequest github_request(std::string_view method, std::string url, std::string_view token) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  // The client refuses a value with CR, LF or another control character
  // before anything is sent, and never shows header values in its texts.
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  request.headers.push_back({"Accept", "application/vnd.github+json"});
  request.headers.push_back({"X-GitHub-Api-Version", std::string(kApiVersion)});
  request.headers.push_back({"User-Agent", std::string(kUserAgent)});
  return request;
}

Result<Answer> exchange(const HttpClient &client, const HttpRequest &request, std::string_view send_prefix,
                        std::string_view read_prefix, const std::function<bool(int)> &skip_body) {
  Answer answer;
  bool head_arrived = false;
  bool skipped = false;
  HttpResponseHandler handler;
  handler.on_head = [&](const HttpResponseHead &head) -> Status {
    head_arrived = true;
    answer.status = head.status;
    answer.headers = head.headers;
    if (skip_body && skip_body(head.status)) {
      skipped = true;
      return Error::cancelled();
    }
    return {};
  };
  handler.on_data = [&](std::string_view chunk) -> Status {
    answer.body.append(chunk);
    return {};
  };
  auto sent = client.send(request, handler);
  if (skipped) return answer;
  if (!sent.ok()) return transport_error(head_arrived ? read_prefix : send_prefix, sent.failure());
  return answer;
}

Result<OrderedJson> parse_answer_json(std::string_view text) {
  auto parsed = parse_ordered_json(text);
  if (parsed.ok()) return parsed;
  std::string message = parsed.error();
  // nlohmann ends its parse errors with "; last read: '<text>'".
  const std::size_t cut = message.find("; last read:");
  if (cut != std::string::npos) message.erase(cut);
  return Error::unavailable(std::move(message));
}

Result<OrderedJson> github_request_json(const HttpClient &client, std::string_view token, std::string_view method,
                                        const std::string &url, const std::optional<Json> &body) {
  HttpRequest request = github_request(method, url, token);
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = dump_json(*body);
  }
  VC_TRY(Answer answer, exchange(client, request, "GitHub API request failed: ", "Failed to read GitHub API response: "));
  return rest_answer_json(request.method, url, answer.status, answer.body);
}

Result<OrderedJson> rest_answer_json(std::string_view method, std::string_view url, int status,
                                     std::string_view body) {
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "GitHub API " + std::string(method) + " " + std::string(url) +
                                                    " failed (" + std::to_string(status) +
                                                    "): " + error_body_excerpt(body)};
  }
  if (trim_unicode(body).empty()) return OrderedJson(nullptr);
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitHub API JSON response: " + parsed.error());
  return std::move(parsed).value();
}

Result<OrderedJson> github_graphql(const HttpClient &client, std::string_view api_base, std::string_view token,
                                   std::string_view query, const Json &variables) {
  Json payload = Json::object();
  payload["query"] = std::string(query);
  payload["variables"] = variables;
  HttpRequest request = github_request("POST", std::string(api_base) + "/graphql", token);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = dump_json(payload);
  VC_TRY(Answer answer,
         exchange(client, request, "GitHub GraphQL request failed: ", "Failed to read GitHub GraphQL response: "));
  return graphql_answer_data(answer.status, answer.body);
}

Result<OrderedJson> graphql_answer_data(int status, std::string_view body) {
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), "GitHub GraphQL request failed (" + std::to_string(status) +
                                                    "): " + error_body_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable("Failed to parse GitHub GraphQL JSON response: " + parsed.error());
  OrderedJson value = std::move(parsed).value();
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

std::string encode_path_segment(std::string_view text) {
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

Result<std::string> repo_path(std::string_view owner, std::string_view repo) {
  if (is_refused_segment(owner)) {
    return Error::invalid_argument("Invalid owner `" + std::string(owner) + "`: empty, `.` and `..` are not allowed");
  }
  if (is_refused_segment(repo)) {
    return Error::invalid_argument("Invalid repository `" + std::string(repo) +
                                   "`: empty, `.` and `..` are not allowed");
  }
  return "/repos/" + encode_path_segment(owner) + "/" + encode_path_segment(repo);
}

Result<std::string> encode_repo_subpath(std::string_view path, std::string_view what) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (is_refused_segment(segment)) {
      return Error::invalid_argument("Invalid " + std::string(what) + " `" + std::string(path) +
                                     "`: empty, `.` and `..` segments are not allowed");
    }
    if (!out.empty()) out += '/';
    out += encode_path_segment(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string query_pair(std::string_view name, std::string_view value) {
  return form_encode({{std::string(name), std::string(value)}});
}

namespace {

void append_form_encoded(std::string &out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent_byte(out, c);
    }
  }
}

}  // namespace

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_form_encoded(out, text);
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>> &fields) {
  std::string out;
  for (const auto &[name, value] : fields) {
    if (!out.empty()) out += '&';
    append_form_encoded(out, name);
    out += '=';
    append_form_encoded(out, value);
  }
  return out;
}

Status PageGuard::next(const std::string &key) {
  if (!seen_.insert(key).second) return Error::unavailable(what_ + " stopped: the same page came back twice");
  if (seen_.size() > kMaxPages) {
    return Error::resource_exhausted(what_ + " stopped after " + std::to_string(kMaxPages) + " pages");
  }
  return {};
}

Result<OrderedJson> listing_page_answer(const ListingMessages &messages, int status, std::string_view body) {
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), std::string(messages.status_prefix) + " (" +
                                                    std::to_string(status) + "): " + error_body_excerpt(body)};
  }
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable(std::string(messages.parse_prefix) + parsed.error());
  if (!parsed->is_array()) return Error::unavailable(std::string(messages.not_array));
  return std::move(parsed).value();
}

Status walk_rest_listing(const HttpClient &client, std::string_view token, const ListingMessages &messages,
                         const std::function<std::string(std::size_t page)> &page_url,
                         const std::function<void(const OrderedJson &page)> &take) {
  // Pages are numbered, so none repeats; the guard bounds their number.
  PageGuard guard{std::string(messages.listing)};
  for (std::size_t page = 1;; ++page) {
    VC_TRY_STATUS(guard.next(std::to_string(page)));
    VC_TRY(const Answer answer, exchange(client, github_request("GET", page_url(page), token),
                                         "GitHub API request failed: ", "Failed to read GitHub API response: "));
    VC_TRY(const OrderedJson items, listing_page_answer(messages, answer.status, answer.body));
    take(items);
    if (items.size() < 100) return {};
  }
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
