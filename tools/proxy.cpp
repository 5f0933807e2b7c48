/*
 * Makes outbound HTTP calls for a caller and returns either raw bytes or a response ready to
 * become JSON. Both sending functions keep one order: the URL passes the gate, a client bound by
 * the same gate is built, headers are checked, and only then does the request go out. The body
 * streams through handlers into a capped buffer that lives on the caller's stack for the length of
 * the send. The byte variant turns a status outside 200 to 299 into an error, while the general
 * one reports the status as data and shapes the body by the requested response type.
 */
#include "tools/proxy.h"

#include <algorithm>

#include "base/base64.h"
#include "base/text.h"
#include "base/url.h"
#include "tools/commands.h"
#include "tools/url_gate.h"

namespace vc::tools {
namespace {

// Entries must be lower case, because names are lowered before the lookup and compared exactly.
constexpr const char *kFetchAllowedHeaders[] = {"accept",        "accept-language",  "user-agent",
                                                "range",         "if-none-match",    "if-modified-since"};
// Names that start with "x-" pass in send_proxy_request even when they are not listed here.
constexpr const char *kRequestAllowedHeaders[] = {
    "accept",        "accept-language", "authorization", "content-type", "if-none-match", "if-modified-since",
    "range",         "user-agent",      "x-api-key",     "x-auth-token", "api-key"};
constexpr const char *kAllowedMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};

template <std::size_t N>
bool contains(const char *const (&list)[N], const std::string &value) {
  // One side is a std::string, so == compares the characters and not the pointers.
  return std::any_of(std::begin(list), std::end(list), [&](const char *item) { return value == item; });
}

// Shifts only a to z, so "p" (112) becomes "P" (80); other bytes, including those of multi-byte
// UTF-8, stay as they are whatever the locale.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// A client for one proxy call: the gate runs again on every redirect target,
// and every address connected to must pass the gate's address rules, so a
// name that resolves to a private address is refused as well. Keys and
// tokens are not carried to another origin by a redirect.
Result<HttpClient> build_proxy_client(const NetworkSettings &settings, std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.timeout = timeout;
  // The settings are captured by copy because the check is stored in the options and runs later,
  // during the send.
  options.redirect_check = [settings](const Url &target) { return check_outbound_url(target.href(), settings); };
  options.address_check = check_connected_address;
  // A credential header newly added to kRequestAllowedHeaders needs an entry here too, or the rule
  // about other origins will not cover it.
  options.credential_headers = {"authorization", "cookie", "proxy-authorization", "x-api-key", "x-auth-token",
                                "api-key"};
  return HttpClient::build(set_app_user_agent(std::move(options), settings));
}

// Reads the final response's body into memory under the proxy's cap, with
// the given wording ("Fetch" or "Response").
struct CappedBody {
  std::string prefix;
  std::string bytes;

  // Refuses an oversized body by its declared length, before any of it is buffered. A response
  // without a length passes, so append still has to count the bytes; a length equal to the limit
  // is accepted.
  Status check_declared(const HttpResponseHead &head) const {
    if (head.content_length && *head.content_length > kProxyMaxResponseBytes) {
      return Error::resource_exhausted(prefix + " payload too large (" + std::to_string(*head.content_length) +
                                       " bytes). Limit is " + std::to_string(kProxyMaxResponseBytes) + " bytes.");
    }
    return {};
  }
  Status append(std::string_view chunk) {
    // The test comes before the append, so the buffer never holds more than the limit; a chunk
    // that fills it exactly still fits.
    if (bytes.size() + chunk.size() > kProxyMaxResponseBytes) {
      bytes.clear();
      // clear() alone keeps the capacity, so this asks for the memory back as well.
      bytes.shrink_to_fit();
      return Error::resource_exhausted(prefix + " payload exceeded limit of " + std::to_string(kProxyMaxResponseBytes) +
                                       " bytes.");
    }
    bytes.append(chunk);
    return {};
  }
};

Error header_not_allowed(const std::string &name, std::string_view command) {
  return Error::permission_denied("Header `" + name + "` is not allowed for " + std::string(command));
}

Error header_value_too_large(const std::string &name) {
  return Error::resource_exhausted("Header `" + name + "` value is too large");
}

// Accepts bytes 32 to 126 and the tab. A UTF-8 "é" fails on its first byte, 195, and an empty
// value passes.
bool is_visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 32 && c <= 126) || c == '\t';
  });
}

// A missing key and an explicit null both give an empty optional; a value that read_string rejects
// is an error, not an absence.
Result<std::optional<std::string>> optional_string_field(const Json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  VC_TRY(std::string value, read_string(*it));
  return std::optional<std::string>(std::move(value));
}

}  // namespace

std::string app_user_agent(const NetworkSettings &settings) {
  return "vellumcraft/1.0 (+" + settings.maker_site_url + ")";
}

HttpClientOptions set_app_user_agent(HttpClientOptions options, const NetworkSettings &settings) {
  options.user_agent = app_user_agent(settings);
  return options;
}

Result<ProxyRequestInput> read_proxy_request_input(const Json &value) {
  if (!value.is_object()) return Error::invalid_argument(invalid_type(value, "struct ProxyRequestInput"));
  ProxyRequestInput input;
  auto url = value.find("url");
  if (url == value.end()) return Error::invalid_argument(missing_field("url"));
  // The URL is required, so null is not treated as absent here as it is for the optional fields.
  VC_TRY(input.url, read_string(*url));
  VC_TRY(input.method, optional_string_field(value, "method"));
  if (auto h = value.find("headers"); h != value.end() && !h->is_null()) {
    if (!h->is_object()) return Error::invalid_argument(invalid_type(*h, "a map"));
    std::map<std::string, std::string> headers;
    for (auto it = h->begin(); it != h->end(); ++it) {
      VC_TRY(std::string v, read_string(it.value()));
      headers.emplace(it.key(), std::move(v));
    }
    input.headers = std::move(headers);
  }
  VC_TRY(input.body, optional_string_field(value, "body"));
  VC_TRY(input.response_type, optional_string_field(value, "responseType"));
  if (auto t = value.find("timeoutMs"); t != value.end() && !t->is_null()) {
    // The number is stored as given; send_proxy_request clamps it to the permitted range.
    VC_TRY(std::uint64_t ms, read_u64(*t));
    input.timeout_ms = ms;
  }
  return input;
}

OrderedJson to_json(const ProxyResponse &response) {
  OrderedJson headers = OrderedJson::object();
  // Names are already unique, since send_proxy_request merges repeated headers, so no value is
  // overwritten here.
  for (const auto &[name, value] : response.headers) headers[name] = value;
  OrderedJson out = OrderedJson::object();
  out["status"] = response.status;
  out["statusText"] = response.status_text;
  out["headers"] = std::move(headers);
  out["body"] = response.body;
  out["responseType"] = response.response_type;
  out["url"] = response.url;
  return out;
}

Result<std::vector<std::uint8_t>> proxy_fetch(const NetworkSettings &settings, const std::string &url,
                                              const std::optional<std::map<std::string, std::string>> &headers) {
  VC_TRY(Url target, check_outbound_url(trim_unicode(url), settings));
  VC_TRY(HttpClient client, build_proxy_client(settings, kProxyFetchTimeout));

  HttpRequest request;
  request.method = "GET";
  // The request uses the URL the gate returned, not the caller's text, so what was checked is what
  // is sent.
  request.url = target.href();
  if (headers) {
    for (const auto &[raw_name, raw_value] : *headers) {
      const std::string name = ascii_lower(trim_unicode(raw_name));
      if (!contains(kFetchAllowedHeaders, name)) return header_not_allowed(name, "proxy_fetch");
      const std::string_view value = trim_unicode(raw_value);
      if (value.size() > kProxyFetchMaxHeaderValue) return header_value_too_large(name);
      request.headers.push_back(HttpHeader{name, std::string(value)});
    }
  }

  CappedBody body{"Fetch", {}};
  HttpResponseHandler handler;
  handler.on_head = [&](const HttpResponseHead &head) -> Status {
    // A 304 counts as a failure too, even though callers may send "if-none-match".
    if (head.status < 200 || head.status > 299) {
      const std::string_view phrase = http_reason_phrase(head.status);
      return Error{http_status_error_code(head.status),
                   "Fetch failed with status: " + std::to_string(head.status) + " " +
                       (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase))};
    }
    return body.check_declared(head);
  };
  handler.on_data = [&](std::string_view chunk) { return body.append(chunk); };
  VC_TRY_STATUS(client.send(request, handler));
  return std::vector<std::uint8_t>(body.bytes.begin(), body.bytes.end());
}

Result<ProxyResponse> send_proxy_request(const NetworkSettings &settings, const ProxyRequestInput &input) {
  VC_TRY(Url target, check_outbound_url(trim_unicode(input.url), settings));

  // " post " becomes "POST". A missing method means GET, but a blank one becomes an empty string
  // and is refused.
  const std::string method = input.method ? ascii_upper(trim_unicode(*input.method)) : std::string("GET");
  if (!contains(kAllowedMethods, method)) return Error::invalid_argument("HTTP method `" + method + "` is not allowed");

  // A given timeout of 0 is raised to the minimum instead of meaning no limit.
  const std::uint64_t timeout_ms =
      input.timeout_ms ? std::clamp(*input.timeout_ms, kProxyRequestMinTimeoutMs, kProxyRequestMaxTimeoutMs)
                       : kProxyRequestDefaultTimeoutMs;

  const std::string response_type =
      input.response_type ? ascii_lower(trim_unicode(*input.response_type)) : std::string("json");
  // Checked before the send, so an unsupported type cannot leave a POST or DELETE already carried
  // out.
  if (response_type != "json" && response_type != "text" && response_type != "base64") {
    return Error::invalid_argument("responseType `" + response_type + "` is not supported");
  }

  VC_TRY(HttpClient client, build_proxy_client(settings, std::chrono::milliseconds(timeout_ms)));

  HttpRequest request;
  request.method = method;
  request.url = target.href();
  if (input.headers) {
    for (const auto &[raw_name, raw_value] : *input.headers) {
      const std::string name = ascii_lower(trim_unicode(raw_name));
      if (!contains(kRequestAllowedHeaders, name) && !name.starts_with("x-")) {
        return header_not_allowed(name, "proxy_request");
      }
      const std::string_view value = trim_unicode(raw_value);
      if (value.size() > kProxyRequestMaxHeaderValue) return header_value_too_large(name);
      request.headers.push_back(HttpHeader{name, std::string(value)});
    }
  }
  // With GET and HEAD a supplied body is dropped silently, without a size check.
  if (method != "GET" && method != "HEAD" && input.body) {
    if (input.body->size() > kProxyRequestMaxBody) {
      return Error::resource_exhausted("Request body too large (" + std::to_string(input.body->size()) +
                                       " bytes). Limit is " + std::to_string(kProxyRequestMaxBody) + " bytes.");
    }
    request.body = *input.body;
  }

  CappedBody body{"Response", {}};
  HttpResponseHandler handler;
  // The status is not tested here, so a 404 reaches the caller as an ordinary response with its
  // body.
  handler.on_head = [&](const HttpResponseHead &head) { return body.check_declared(head); };
  handler.on_data = [&](std::string_view chunk) { return body.append(chunk); };
  VC_TRY(HttpResponseHead head, client.send(request, handler));

  ProxyResponse response;
  response.status = static_cast<std::uint16_t>(head.status);
  response.status_text = std::string(http_reason_phrase(head.status));
  response.response_type = response_type;
  response.url = head.url;
  // Base64 encodes the raw bytes, so binary data survives; the other types go through lenient
  // UTF-8 decoding first.
  if (response_type == "base64") {
    response.body = base64_encode(body.bytes);
  } else {
    response.body = decode_utf8_lenient(body.bytes);
    if (response_type == "json") {
      // An empty body, as with 204 or HEAD, becomes "null" so that it passes the JSON check below.
      // The body is only validated and stays a string.
      if (trim_unicode(response.body).empty()) response.body = "null";
      if (!Json::accept(response.body)) {
        return Error::invalid_argument("Requested json responseType but response body is not valid JSON");
      }
    }
  }
  for (const auto &[name, value] : head.headers) {
    // A value with other bytes is shown as empty, which keeps the header's name visible.
    std::string shown = is_visible_ascii(value) ? value : std::string();
    auto it = std::find_if(response.headers.begin(), response.headers.end(),
                           [&](const auto &entry) { return entry.first == name; });
    if (it != response.headers.end()) {
      // For a repeated name the last value wins but the first position stays: a=1, b=2, a=3 gives
      // a=3, b=2.
      it->second = std::move(shown);
    } else {
      response.headers.emplace_back(name, std::move(shown));
    }
  }
  return response;
}

Result<OrderedJson> proxy_request(const NetworkSettings &settings, const ProxyRequestInput &request) {
  VC_TRY(ProxyResponse response, send_proxy_request(settings, request));
  return to_json(response);
}

}  // namespace vc::tools
