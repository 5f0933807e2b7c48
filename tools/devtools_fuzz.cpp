// Fuzzes the reading of what the browser sends over the DevTools pipe: the
// split into NUL-ended messages (fed in pieces of varying size), each
// message's reading, and the paused requests a page makes. Messages come out
// whole and NUL-free, in order; a paused request that is read once reads the
// same when written back and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/json.h"
#include "tools/devtools.h"
#include "tools/page_requests.h"

namespace {

void check_paused_request(const vc::Json &params) {
  auto paused = vc::tools::read_paused_request(params);
  if (!paused.ok()) return;
  vc::Json headers = vc::Json::object();
  for (const auto &h : paused->headers) headers[h.name] = h.value;
  vc::Json request = {{"url", paused->url}, {"method", paused->method}, {"headers", headers}};
  if (paused->body) request["postDataEntries"] = vc::Json::array({{{"bytes", vc::base64_encode(*paused->body)}}});
  auto again = vc::tools::read_paused_request({{"requestId", paused->request_id}, {"request", request}});
  if (!again.ok()) __builtin_trap();
  if (again->request_id != paused->request_id || again->url != paused->url || again->method != paused->method ||
      again->body != paused->body || again->headers.size() != paused->headers.size()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the pieces the stream arrives in.
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view stream(reinterpret_cast<const char *>(data) + 1, size - 1);
  vc::tools::MessageSplitter splitter(4096);
  std::string joined;
  bool overflowed = false;
  for (std::size_t at = 0; at < stream.size() && !overflowed; at += piece) {
    if (!splitter.feed(stream.substr(at, piece)).ok()) overflowed = true;
    while (auto message = splitter.next()) {
      if (message->find('\0') != std::string::npos) __builtin_trap();
      joined += *message;
      joined.push_back('\0');
      auto parsed = vc::tools::parse_devtools_message(*message);
      if (!parsed.ok()) continue;
      if (parsed->id.has_value() == !parsed->method.empty()) __builtin_trap();
      if (parsed->method == "Fetch.requestPaused") check_paused_request(parsed->params);
    }
  }
  if (!overflowed && stream.substr(0, joined.size()) != joined) __builtin_trap();
  return 0;
}
