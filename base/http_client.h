// The HTTP client of the back end, on libcurl.
//
// A client is a set of options; every send() opens its own connections and
// shares nothing with other calls. What every request gets:
//  - a total time-out, from the start of connecting to the end of the body,
//    across all redirect hops;
//  - the system proxy variables (http_proxy, https_proxy, all_proxy,
//    no_proxy and their upper-case forms, as curl reads them);
//  - content decoding of every encoding libcurl supports (gzip, deflate,
//    br, zstd); bodies and byte caps are counted after decoding;
//  - http and https only, for the first URL and for every redirect;
//  - redirects followed by the client itself (not by libcurl), so that each
//    hop can be checked by the caller; credential headers are dropped when a
//    hop leaves the origin, and 301/302 after POST and 303 turn into GET;
//  - header names that are not HTTP tokens, and values with control
//    characters, are refused before anything is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/result.h"

struct sockaddr;

namespace vc {

class Url;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http or https URL
  // Sent in this order, names as given. A user-agent header here replaces
  // the client's default one. An empty value is sent as an empty header.
  std::vector<HttpHeader> headers;
  // Sent as is; no content type is added. Ignored for GET and HEAD.
  std::optional<std::string> body;
};

// The status and headers of the final response (interim 1xx responses and
// followed redirects are not reported).
struct HttpResponseHead {
  int status = 0;
  std::vector<HttpHeader> headers;  // lower-case names, in the order received
  std::string url;                  // the final URL, after redirects
  // The exact body length when known before reading: the Content-Length of a
  // body that is not content-encoded (0 for HEAD, 204 and 304).
  std::optional<std::uint64_t> content_length;

  // The first value of a header (lower-case name), or nullptr.
  const std::string *header(std::string_view name) const;
};

struct HttpResponse : HttpResponseHead {
  std::string body;
};

// Decides on each redirect target before it is requested: returns the URL to
// go to, or a failure whose message ends the call.
using HttpRedirectCheck = std::function<Result<Url>(const Url &target)>;
// Decides on every address the client is about to connect to (after name
// resolution, and not for a proxy's address): a failure refuses the
// connection and ends the call with its message.
using HttpAddressCheck = std::function<Status(const sockaddr &address)>;

// The options of a client (its builder).
struct HttpClientOptions {
  std::chrono::milliseconds timeout{30000};
  std::string user_agent;  // default User-Agent header; empty sends none
  bool follow_redirects = true;
  int max_redirects = 10;  // hops followed; one more fails the call
  // Request headers dropped when a redirect changes scheme, host or port.
  std::vector<std::string> credential_headers{"authorization", "cookie", "proxy-authorization"};
  HttpRedirectCheck redirect_check;
  HttpAddressCheck address_check;
  // Cap on the bytes of the final response's header block.
  std::size_t max_header_bytes = 256 * 1024;
  // Cancelling it ends a call in flight ("Cancelled"); by default the
  // program's stop does.
  CancelToken cancel = program_stop_token();
};

// Receives the final response: on_head once, before any body byte, then the
// body chunk by chunk (decoded). A failure from either aborts the transfer
// and becomes the result of send().
struct HttpResponseHandler {
  std::function<Status(const HttpResponseHead &head)> on_head;
  std::function<Status(std::string_view chunk)> on_data;
};

class HttpClient {
 public:
  // Fails with the client's error text when libcurl cannot be set up.
  static Result<HttpClient> build(HttpClientOptions options);

  const HttpClientOptions &options() const { return options_; }

  // Sends the request, follows redirects and streams the final response to
  // the handler. Errors (name resolution, connection, TLS, time-out, too many
  // redirects, refused headers) are the client's own texts.
  Result<HttpResponseHead> send(const HttpRequest &request, const HttpResponseHandler &handler) const;

  // send() with the body read into memory; a body that would pass
  // max_body_bytes fails ("Response body exceeds the limit of N bytes").
  Result<HttpResponse> fetch(const HttpRequest &request,
                             std::uint64_t max_body_bytes = std::numeric_limits<std::uint64_t>::max()) const;

 private:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
  HttpClientOptions options_;
};

// The standard reason phrase of a status code ("OK", "Not Found"), or ""
// for a code without one.
std::string_view http_reason_phrase(int status);

// The kind of failure an error status stands for: 404 and 410 not found,
// 401 unauthenticated, 403 permission denied, 409 and 412 failed
// precondition, 408 and 504
// deadline exceeded, 413 and 429 resource exhausted, other 4xx invalid
// argument, anything else unavailable.
ErrorCode http_status_error_code(int status);

// The longest URL text, in bytes, that is accepted: a build setting
// (VC_SETTING_MAX_URL_BYTES in cmake/VcSettings.cmake), 64 KiB by default.
std::size_t max_url_bytes();

// Refuses a URL text longer than max_url_bytes() before anything parses it:
// parsing, and the IDNA step above all, costs far more than the length of the
// text. Every command that takes a URL from outside runs it first; the client
// runs it on the request's URL and on every redirect location. The message
// quotes no part of the URL.
Status check_url_length(std::string_view url, std::string_view what = "URL");

// RFC 9110 token (header names, methods).
bool is_http_token(std::string_view text);
// A header value a request may carry: no control characters except tab.
bool is_valid_http_header_value(std::string_view value);

}  // namespace vc
