// The REST exchange both providers speak: the HTTP client of one command,
// one request sent and its answer read whole, the reading of a JSON answer
// under one provider's texts, and the API of one command (its client and the
// headers every request carries, the token's among them).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::sync {

inline constexpr std::string_view kUserAgent = "vellumcraft-desktop/0.1";
inline constexpr std::chrono::milliseconds kRequestTimeout{20000};

// The HTTP client of one provider command, with the time-out and the system
// proxy settings. Besides the usual ones, the `credential_headers` are
// dropped when a redirect leaves the origin. A client that cannot be built
// fails with `prefix` + the client's text.
Result<HttpClient> provider_client(std::string_view prefix, std::chrono::milliseconds timeout,
                                   const std::vector<std::string> &credential_headers = {});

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

// Parses an answer body. The error is the JSON reader's message without the
// text it had read, so that no part of a body (which may hold a token)
// reaches a message.
Result<OrderedJson> parse_answer_json(std::string_view text);

// A request for the method and address carrying the headers, in order.
HttpRequest make_request(std::string_view method, std::string url, std::vector<HttpHeader> headers);

// The body as compact JSON, with its content type.
void set_json_body(HttpRequest &request, const Json &body);

// How one provider's REST answers read: the prefixes of a request not sent,
// of a body not read and of a body that is no JSON; the message of a status
// outside 200..299 ("<refusal> (<status>): <excerpt>"); and whether an empty
// 2xx body reads as null or as a body that is no JSON.
struct ApiDialect {
  std::string_view send_prefix;
  std::string_view read_prefix;
  std::string_view parse_prefix;
  std::string (*refusal)(std::string_view method, std::string_view url);
  bool empty_body_is_null = false;
};

// A JSON answer read by the dialect's rules.
Result<OrderedJson> read_json_answer(const ApiDialect &dialect, std::string_view method, std::string_view url,
                                     int status, std::string_view body);

// One command's API of one provider: the client, the dialect and the headers
// every request carries, in order. The client refuses a header value with CR,
// LF or another control character before anything is sent, and never shows
// header values in its texts.
class RestApi {
 public:
  RestApi(const HttpClient &client, const ApiDialect &dialect, std::vector<HttpHeader> headers)
      : client_(client), dialect_(dialect), headers_(std::move(headers)) {}

  const HttpClient &client() const { return client_; }
  const ApiDialect &dialect() const { return dialect_; }

  // A request for the method and address with the headers. Sends nothing.
  HttpRequest request(std::string_view method, std::string url) const;
  // Sends it under the dialect's prefixes.
  Result<Answer> send(const HttpRequest &request, const std::function<bool(int)> &skip_body = {}) const;
  // Sends a request (with the JSON body, if any) and reads its JSON answer.
  Result<OrderedJson> json(std::string_view method, const std::string &url,
                           const std::optional<Json> &body = std::nullopt) const;

 private:
  const HttpClient &client_;
  const ApiDialect &dialect_;
  std::vector<HttpHeader> headers_;
};

}  // namespace vc::sync
