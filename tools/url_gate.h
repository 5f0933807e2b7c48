// The URL gate: the check every outbound request made for the front end
// (proxy fetch, proxy request, page rendering) passes before any traffic.
// It admits only http and https URLs of a sane length (check_url_length,
// before parsing) with a host that is neither the local machine nor an
// address that is not globally reachable, and that is on the network
// allowlist (QEL_NETWORK_ALLOWLIST, else the default list).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"

struct sockaddr;

namespace vc::tools {

inline constexpr const char *kNetworkAllowlistVariable = "QEL_NETWORK_ALLOWLIST";
inline constexpr const char *kBlockedTargetMessage = "Local/private network targets are blocked";

// What the application's settings tell the web tools.
struct NetworkSettings {
  std::string maker_site_url;     // its host is on the built-in allowlist; the user agent names it
  std::string network_allowlist;  // the build's default allowlist; empty: the built-in list
};

// Returns the parsed URL to send the request to, or the refusal message.
// Reads the environment on every call; keeps no state.
Result<Url> check_outbound_url(std::string_view url, const NetworkSettings &settings);

// The normalised, non-empty, distinct entries of an allowlist text: split at
// ',', ';', ' ', tab and line feed; each piece trimmed, stripped of leading
// dots and lower-cased (ASCII).
std::vector<std::string> parse_allowlist_entries(std::string_view text);
// The same normalisation for a list of entries.
std::vector<std::string> normalize_allowlist_entries(const std::vector<std::string> &entries);
// The default allowlist: the build setting's list when it yields entries,
// else the built-in hosts (code hosting, search, the maker's site, AI APIs,
// sign-in).
std::vector<std::string> default_network_allowlist(const NetworkSettings &settings);

// Address rules of the gate, shared with the check of connected addresses:
// refused is every address that IANA's special-purpose address registries
// mark as not globally reachable (loopback, private, shared, link-local,
// documentation, benchmarking, protocol assignments, ...), multicast, the
// reserved 240.0.0.0/4 and all IPv6 space outside global unicast 2000::/3.
// IPv6 addresses that embed an IPv4 address (IPv4-mapped, IPv4-compatible,
// NAT64 64:ff9b::/96, 6to4 2002::/16) are judged by the embedded address;
// Teredo (2001::/32) by both its server and its client address.
bool is_blocked_ipv4(std::uint32_t address);
bool is_blocked_ipv6(const std::array<std::uint16_t, 8> &pieces);
// For the HTTP client: refuses a connection to a blocked address.
Status check_connected_address(const sockaddr &address);
// The gate's rules for the host alone, without scheme or allowlist: refuses
// the local machine's names ("localhost", "*.localhost", "*.local") and
// blocked IP addresses written as the host.
Status check_target_host(const Url &url);

}  // namespace vc::tools
