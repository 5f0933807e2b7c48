// Fuzzes the outbound URL gate. Any URL the gate admits must be http or
// https with a host and within the length cap, a literal address it admits
// must not be one the address rules block, and an admitted IPv6 literal lies
// in global unicast space or carries an IPv4 address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/http_client.h"
#include "base/text.h"
#include "tools/url_gate.h"

namespace {
const vc::tools::NetworkSettings kSettings{"https://vellumcraft.app", ""};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Every name is on the list, so the address rules decide.
  setenv(vc::tools::kNetworkAllowlistVariable, "*", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const auto checked = vc::tools::check_outbound_url(input, kSettings);
  if (!checked.ok()) return 0;
  if (vc::trim_unicode(input).size() > vc::max_url_bytes()) __builtin_trap();
  const vc::Url &url = checked.value();
  if (url.scheme() != "http" && url.scheme() != "https") __builtin_trap();
  if (!url.has_host() || url.hostname().empty()) __builtin_trap();
  if (url.host_kind() == vc::UrlHostKind::IPv4 && vc::tools::is_blocked_ipv4(url.ipv4())) __builtin_trap();
  if (url.host_kind() == vc::UrlHostKind::IPv6) {
    const auto &p = url.ipv6();
    if (vc::tools::is_blocked_ipv6(p)) __builtin_trap();
    const bool global_unicast = (p[0] & 0xE000) == 0x2000;
    const bool carries_ipv4 = (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0 &&
                               (p[5] == 0 || p[5] == 0xFFFF)) ||
                              (p[0] == 0x64 && p[1] == 0xFF9B && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[5] == 0);
    if (!global_unicast && !carries_ipv4) __builtin_trap();
  }
  return 0;
}
