/*
 * Answers a request that the browser has paused: the event's JSON is read into a PausedRequest,
 * its URL is gated, our own client fetches it, and the outcome is packed as the command that lets
 * the browser go on. A malformed event ends as an Error with no answer to send; once a
 * PausedRequest exists, refusals and failed fetches come back as answers under its request id.
 * Nothing is kept between requests, since each fetch builds its own client.
 */
#include "tools/page_requests.h"

#include <algorithm>

#include "base/base64.h"
#include "base/text.h"
#include "base/url.h"
#include "tools/render_page.h"

namespace vc::tools {
namespace {

// Request headers the client sets itself (the connection, the length, the
// encodings it decodes) or that belong to one hop only.
constexpr std::string_view kDroppedRequestHeaders[] = {
    "host", "connection", "keep-alive", "content-length", "transfer-encoding", "te", "upgrade", "expect",
    "accept-encoding", "proxy-authorization", "proxy-connection"};
// Response headers that no longer fit the body as the client hands it over
// (decoded, whole).
constexpr std::string_view kDroppedResponseHeaders[] = {"content-encoding", "content-length", "transfer-encoding",
                                                        "connection", "keep-alive"};

// Compares exactly, and the lists are in lower case, so a name like "Host" is found only once it
// is lowered.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// A missing member and one that is not a string give the same error; an empty string is accepted.
Result<std::string> string_member(const Json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return Error::invalid_argument(missing_field(key));
  return it->get<std::string>();
}

// The network error the browser reports for a failed request.
std::string_view error_reason(const Error &error) {
  switch (error.code) {
    case ErrorCode::kUnauthenticated:
    case ErrorCode::kPermissionDenied:
      return "AccessDenied";
    case ErrorCode::kDeadlineExceeded:
      return "TimedOut";
    default:
      return "Failed";
  }
}

// Only the code of the error survives, as a reason; its message is not sent.
PageRequestAnswer fail(const std::string &request_id, const Error &error) {
  return {"Fetch.failRequest", {{"requestId", request_id}, {"errorReason", error_reason(error)}}};
}

}  // namespace

Result<PausedRequest> read_paused_request(const Json &params) {
  if (!params.is_object()) return Error::invalid_argument("paused request parameters are not an object");
  PausedRequest paused;
  VC_TRY(paused.request_id, string_member(params, "requestId"));
  auto request = params.find("request");
  if (request == params.end() || !request->is_object()) return Error::invalid_argument(missing_field("request"));
  VC_TRY(paused.url, string_member(*request, "url"));
  VC_TRY(paused.method, string_member(*request, "method"));
  if (auto headers = request->find("headers"); headers != request->end()) {
    if (!headers->is_object()) return Error::invalid_argument(invalid_type(*headers, "a map"));
    for (auto it = headers->begin(); it != headers->end(); ++it) {
      if (!it.value().is_string()) return Error::invalid_argument(invalid_type(it.value(), "a string"));
      paused.headers.push_back({it.key(), it.value().get<std::string>()});
    }
  }
  // Entries win over postData when both are present. Each is Base64 of its own and may end in
  // padding, so it is decoded before joining: "YQ==" and "Yg==" give "a" and "b", hence "ab".
  if (auto entries = request->find("postDataEntries"); entries != request->end() && entries->is_array()) {
    std::string body;
    for (const Json &entry : *entries) {
      if (!entry.is_object()) return Error::invalid_argument(invalid_type(entry, "a post data entry"));
      auto bytes = entry.find("bytes");
      if (bytes == entry.end()) continue;
      if (!bytes->is_string()) return Error::invalid_argument(invalid_type(*bytes, "a string"));
      VC_TRY(std::string part, base64_decode(bytes->get<std::string>()));
      body += part;
    }
    // An empty array still sets an empty body, and postData is then not looked at.
    paused.body = std::move(body);
  } else if (auto data = request->find("postData"); data != request->end()) {
    // postData is taken as it stands, without decoding.
    if (!data->is_string()) return Error::invalid_argument(invalid_type(*data, "a string"));
    paused.body = data->get<std::string>();
  }
  return paused;
}

PageRequestAnswer fetch_page_request(const NetworkSettings &settings, const PausedRequest &paused,
                                     const CancelToken &cancel) {
  // The request below uses the href of this checked target rather than the raw string, so that
  // what was checked is what is fetched.
  auto target = check_outbound_url(paused.url, settings);
  if (!target.ok()) return fail(paused.request_id, target.failure());

  HttpClientOptions options;
  options.timeout = kPageRequestTimeout;
  options.follow_redirects = false;
  options.address_check = check_connected_address;
  options.cancel = cancel;
  auto client = HttpClient::build(std::move(options));
  if (!client.ok()) return fail(paused.request_id, client.failure());

  HttpRequest request;
  request.method = paused.method;
  request.url = target->href();
  for (const HttpHeader &header : paused.headers) {
    // The lowered name serves the comparison only: "Accept-Encoding" is dropped, while a header
    // that passes keeps its own spelling.
    if (!listed(kDroppedRequestHeaders, ascii_lower(header.name))) request.headers.push_back(header);
  }
  request.body = paused.body;
  auto response = client->fetch(request, kPageRequestMaxBytes);
  if (!response.ok()) return fail(paused.request_id, response.failure());

  // Starts as an array so that a response with no headers to pass on gives [] and not null.
  Json headers = Json::array();
  for (const HttpHeader &header : response->headers) {
    if (!listed(kDroppedResponseHeaders, header.name)) headers.push_back({{"name", header.name}, {"value", header.value}});
  }
  Json params = {{"requestId", paused.request_id},
                 {"responseCode", response->status},
                 {"responseHeaders", std::move(headers)},
                 {"body", base64_encode(response->body)}};
  // The phrase is optional: a status without one leaves the member out.
  if (const std::string_view phrase = http_reason_phrase(response->status); !phrase.empty()) {
    params["responsePhrase"] = phrase;
  }
  return {"Fetch.fulfillRequest", std::move(params)};
}

}  // namespace vc::tools
