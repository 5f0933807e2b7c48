// Fuzzes the outbound URL gate. Any URL the gate admits must be http or
// https with a host, and a literal address it admits must not be one the
// address rules block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/url_gate.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Every name is on the list, so the address rules decide.
  setenv(vc::tools::kNetworkAllowlistVariable, "*", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const auto checked = vc::tools::check_outbound_url(input);
  if (!checked.ok()) return 0;
  const vc::Url &url = checked.value();
  if (url.scheme() != "http" && url.scheme() != "https") __builtin_trap();
  if (!url.has_host() || url.hostname().empty()) __builtin_trap();
  if (url.host_kind() == vc::UrlHostKind::IPv4 && vc::tools::is_blocked_ipv4(url.ipv4())) __builtin_trap();
  if (url.host_kind() == vc::UrlHostKind::IPv6 && vc::tools::is_blocked_ipv6(url.ipv6())) __builtin_trap();
  return 0;
}
