// The guarded network proxy of the front end: proxy_fetch (one GET, body as
// bytes, only 2xx) and proxy_request (any of six methods, the response
// described as a record whatever its status). Both pass the URL gate first,
// on every redirect hop and for every connected address.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "tools/url_gate.h"

namespace vc::tools {

// The user agent of the web tools: "vellumcraft/1.0 (+<maker's site>)".
std::string app_user_agent(const NetworkSettings &settings);
// Makes app_user_agent() the client's default User-Agent header.
HttpClientOptions set_app_user_agent(HttpClientOptions options, const NetworkSettings &settings);

inline constexpr std::uint64_t kProxyMaxResponseBytes = 5242880;
inline constexpr std::size_t kProxyFetchMaxHeaderValue = 1024;
inline constexpr std::chrono::milliseconds kProxyFetchTimeout{12000};
inline constexpr std::size_t kProxyRequestMaxHeaderValue = 8192;
inline constexpr std::size_t kProxyRequestMaxBody = 1048576;
inline constexpr std::uint64_t kProxyRequestDefaultTimeoutMs = 12000;
inline constexpr std::uint64_t kProxyRequestMinTimeoutMs = 1000;
inline constexpr std::uint64_t kProxyRequestMaxTimeoutMs = 60000;

// The `request` argument of proxy_request.
struct ProxyRequestInput {
  std::string url;
  std::optional<std::string> method;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::string> response_type;
  std::optional<std::uint64_t> timeout_ms;
};

// Reads ProxyRequestInput from JSON; the error is the reason of an argument
// error ("missing field `url`", "invalid type: ...").
Result<ProxyRequestInput> read_proxy_request_input(const Json &value);

struct ProxyResponse {
  std::uint16_t status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;  // one per name, lower case
  std::string body;
  std::string response_type;  // "json", "text" or "base64"
  std::string url;
};

// {status, statusText, headers, body, responseType, url}
OrderedJson to_json(const ProxyResponse &response);

// The body of proxy_request as a record (the command replies to_json of it).
Result<ProxyResponse> send_proxy_request(const NetworkSettings &settings, const ProxyRequestInput &request);

}  // namespace vc::tools
