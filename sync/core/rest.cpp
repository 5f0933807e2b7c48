/*
 * Carries a request to a provider and its answer back as JSON. RestApi::json builds the request
 * from the stored headers, adds the body, sends it through exchange and hands status and text to
 * read_json_answer, which checks the status first, then an empty body, then the JSON. Each stage
 * puts its own prefix before the error text, so a message tells where the exchange failed. RestApi
 * holds the client and the dialect by reference, so both must outlive it.
 */
#include "sync/core/rest.h"

#include "base/text.h"
#include "sync/text_rules.h"

namespace vc::sync {
namespace {

// The message of a failed send, with the kind the client gave (a failure
// without a chosen kind counts as an unreachable service).
Error transport_error(std::string_view prefix, const Error &cause) {
  const ErrorCode code = cause.code == ErrorCode::kInternal ? ErrorCode::kUnavailable : cause.code;
  return Error{code, std::string(prefix) + cause.message};
}

}  // namespace

Result<HttpClient> provider_client(std::string_view prefix, std::chrono::milliseconds timeout,
                                   const std::vector<std::string> &credential_headers) {
  HttpClientOptions options;
  options.timeout = timeout;
  // Appended, because assigning would drop the names the options already start with.
  options.credential_headers.insert(options.credential_headers.end(), credential_headers.begin(),
                                    credential_headers.end());
  auto client = HttpClient::build(std::move(options));
  if (!client.ok()) return Error::internal(std::string(prefix) + client.error());
  return std::move(client).value();
}

Result<Answer> exchange(const HttpClient &client, const HttpRequest &request, std::string_view send_prefix,
                        std::string_view read_prefix, const std::function<bool(int)> &skip_body) {
  Answer answer;
  // `head_arrived` chooses between the send and the read prefix; `skipped` tells a stop asked for
  // here from a real failure.
  bool head_arrived = false;
  bool skipped = false;
  HttpResponseHandler handler;
  handler.on_head = [&](const HttpResponseHead &head) -> Status {
    head_arrived = true;
    answer.status = head.status;
    answer.headers = head.headers;
    if (skip_body && skip_body(head.status)) {
      skipped = true;
      // Returning an error is how the handler makes the client stop before the body, so `send`
      // then reports a failure.
      return Error::cancelled();
    }
    return {};
  };
  handler.on_data = [&](std::string_view chunk) -> Status {
    answer.body.append(chunk);
    return {};
  };
  auto sent = client.send(request, handler);
  // Must come before the check of `sent`, which would turn the deliberate stop into an error. The
  // answer then has its status and headers and an empty body.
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

void set_json_body(HttpRequest &request, const Json &body) {
  // Adds a header without looking for an existing one, so a second call on the same request would
  // repeat it.
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = dump_json(body);
}

Result<OrderedJson> read_json_answer(const ApiDialect &dialect, std::string_view method, std::string_view url,
                                     int status, std::string_view body) {
  if (status < 200 || status > 299) {
    return Error{http_status_error_code(status), dialect.refusal(method, url) + " (" + std::to_string(status) +
                                                    "): " + error_body_excerpt(body)};
  }
  // Trimmed first, so a body of only whitespace counts as empty. Without the flag it goes on to
  // the parser and fails there.
  if (dialect.empty_body_is_null && trim_unicode(body).empty()) return OrderedJson(nullptr);
  auto parsed = parse_answer_json(body);
  if (!parsed.ok()) return Error::unavailable(std::string(dialect.parse_prefix) + parsed.error());
  return std::move(parsed).value();
}

HttpRequest make_request(std::string_view method, std::string url, std::vector<HttpHeader> headers) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

HttpRequest RestApi::request(std::string_view method, std::string url) const {
  // Passes a copy of the headers, so a Content-Type added to one request does not show up in the
  // next.
  return make_request(method, std::move(url), headers_);
}

Result<Answer> RestApi::send(const HttpRequest &request, const std::function<bool(int)> &skip_body) const {
  return exchange(client_, request, dialect_.send_prefix, dialect_.read_prefix, skip_body);
}

Result<OrderedJson> RestApi::json(std::string_view method, const std::string &url,
                                  const std::optional<Json> &body) const {
  // `this->` is needed because the local `request` hides the member function of that name from its
  // own declaration on.
  HttpRequest request = this->request(method, url);
  if (body) set_json_body(request, *body);
  VC_TRY(const Answer answer, send(request));
  return read_json_answer(dialect_, request.method, url, answer.status, answer.body);
}

}  // namespace vc::sync
