// Connect overrides for tests: lets a test send a request for a public-looking
// host to a server on 127.0.0.1.
//
// The HTTP client only declares the hook, weakly; its one definition lives in
// the test support library (testing/local_server.cpp), which only test
// binaries link. In the program the hook resolves to nothing, so no caller
// can route a request around the address checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vc::http_test {

struct ConnectOverride {
  std::string host;  // host as it appears in the URL (brackets for IPv6)
  std::uint16_t port = 0;
  std::string address;  // numeric address to connect to instead
  std::uint16_t to_port = 0;
  // false: the connection stands in for the public host, and the client's
  // address check is skipped for it. true: the host merely resolves to
  // `resolves_to` (or, when that is empty, to `address`), the address check
  // applies to that as it would to DNS, and a connection it admits goes to
  // `address`:`to_port` all the same.
  bool check_address = false;
  std::string resolves_to;  // numeric, without brackets
};

// The overrides in force. Defined only in test binaries.
__attribute__((weak)) std::vector<ConnectOverride> connect_overrides();

// Stands in for the system resolver: the numeric addresses `host` resolves
// to (an empty list when it does not resolve), or nullopt to ask the system.
// Runs on the client's resolver thread and may block, as a name server that
// never answers does. Defined only in test binaries.
__attribute__((weak)) std::optional<std::vector<std::string>> resolve_override(const std::string &host);

}  // namespace vc::http_test
