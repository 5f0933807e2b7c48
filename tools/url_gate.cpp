#include "tools/url_gate.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "base/http_client.h"
#include "base/text.h"
#include "base/url_host.h"

namespace vc::tools {
namespace {

// Hosts of the built-in allowlist; the maker's site comes from its setting.
constexpr const char *kBuiltInAllowlist[] = {
    "github.com",           // code hosting, web
    "api.github.com",       // code hosting, REST API
    "gitlab.com",           // code hosting, web
    "api.gitlab.com",       // code hosting, API host
    "duckduckgo.com",       // web search
    "html.duckduckgo.com",  // web search, HTML-only results
    "openrouter.ai",        // AI model gateway
    "api.openai.com",       // AI model provider
    "api.anthropic.com",    // AI model provider
    "chatgpt.com",          // AI chat site
    "accounts.google.com",  // account sign-in
};

bool is_separator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n'; }

std::string normalize_entry(std::string_view piece) {
  piece = trim_unicode(piece);
  while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
  return ascii_lower(piece);
}

void add_distinct(std::vector<std::string> &entries, std::string entry) {
  if (entry.empty()) return;
  if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(std::move(entry));
}

bool is_wildcard(const std::string &entry) { return entry == "*" || entry == "all" || entry == "any"; }

bool in_prefix(std::uint32_t address, std::uint32_t network, int bits) {
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (address & mask) == network;
}

// The name tests treat "localhost." as "localhost": one trailing dot names
// the same host in DNS.
std::string_view without_trailing_dot(std::string_view host) {
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  return host;
}

// A host as a refusal quotes it: whole when it could be a DNS name (253
// bytes at most), else its first 64 bytes and "...", so that a huge host
// does not make a huge message.
std::string quoted_host(const std::string &host) {
  if (host.size() <= 253) return host;
  return host.substr(0, 64) + "...";
}

}  // namespace

std::vector<std::string> parse_allowlist_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      add_distinct(entries, normalize_entry(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return entries;
}

std::vector<std::string> normalize_allowlist_entries(const std::vector<std::string> &entries) {
  std::vector<std::string> out;
  for (const auto &e : entries) add_distinct(out, normalize_entry(e));
  return out;
}

std::vector<std::string> default_network_allowlist(const NetworkSettings &settings) {
  auto configured = parse_allowlist_entries(settings.network_allowlist);
  if (!configured.empty()) return configured;
  std::vector<std::string> hosts(std::begin(kBuiltInAllowlist), std::end(kBuiltInAllowlist));
  if (auto maker = Url::parse(settings.maker_site_url); maker && maker->has_host()) {
    hosts.push_back(maker->hostname());
  }
  return normalize_allowlist_entries(hosts);
}

namespace {

// The IPv4 ranges that are not globally reachable: the special-purpose
// address registry's entries marked so, plus multicast and the reserved
// 240.0.0.0/4 (limited broadcast included).
struct Ipv4Range {
  std::uint32_t network;
  int bits;
};
constexpr Ipv4Range kNonPublicIpv4[] = {
    {0x00000000u, 8},   // 0.0.0.0/8 "this network"
    {0x0A000000u, 8},   // 10.0.0.0/8 private
    {0x64400000u, 10},  // 100.64.0.0/10 shared address space (carrier-grade NAT)
    {0x7F000000u, 8},   // 127.0.0.0/8 loopback
    {0xA9FE0000u, 16},  // 169.254.0.0/16 link-local
    {0xAC100000u, 12},  // 172.16.0.0/12 private
    {0xC0000000u, 24},  // 192.0.0.0/24 protocol assignments (but see below)
    {0xC0000200u, 24},  // 192.0.2.0/24 documentation
    {0xC0586300u, 24},  // 192.88.99.0/24 deprecated 6to4 relay anycast
    {0xC0A80000u, 16},  // 192.168.0.0/16 private
    {0xC6120000u, 15},  // 198.18.0.0/15 benchmarking
    {0xC6336400u, 24},  // 198.51.100.0/24 documentation
    {0xCB007100u, 24},  // 203.0.113.0/24 documentation
    {0xE0000000u, 4},   // 224.0.0.0/4 multicast
    {0xF0000000u, 4},   // 240.0.0.0/4 reserved, and 255.255.255.255
};

// The embedded IPv4 address of IPv6 forms that stand for one: IPv4-mapped
// ::ffff:0:0/96, IPv4-compatible ::/96, NAT64 64:ff9b::/96 and 6to4
// 2002::/16. Teredo has two (server and client) and is handled apart.
std::optional<std::uint32_t> embedded_ipv4(const std::array<std::uint16_t, 8> &p) {
  const bool first_five_zero = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
  const std::uint32_t low = (std::uint32_t{p[6]} << 16) | p[7];
  if (first_five_zero && (p[5] == 0xFFFF || p[5] == 0)) return low;
  if (p[0] == 0x64 && p[1] == 0xFF9B && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[5] == 0) return low;
  if (p[0] == 0x2002) return (std::uint32_t{p[1]} << 16) | p[2];
  return std::nullopt;
}

// Whether the address lies in the prefix of `bits` bits that the leading
// pieces spell (pieces not given are zero).
bool in_prefix6(const std::array<std::uint16_t, 8> &p, std::initializer_list<std::uint16_t> pieces, int bits) {
  auto piece = pieces.begin();
  for (int i = 0; i < 8 && bits > 16 * i; ++i) {
    const std::uint16_t want = piece != pieces.end() ? *piece++ : 0;
    const int take = std::min(16, bits - 16 * i);
    const auto mask = static_cast<std::uint16_t>(0xFFFFu << (16 - take));
    if ((p[i] & mask) != (want & mask)) return false;
  }
  return true;
}

}  // namespace

bool is_blocked_ipv4(std::uint32_t a) {
  // Within 192.0.0.0/24 two anycast addresses are globally reachable.
  if (a == 0xC0000009u || a == 0xC000000Au) return false;
  return std::any_of(std::begin(kNonPublicIpv4), std::end(kNonPublicIpv4),
                     [&](const Ipv4Range &r) { return in_prefix(a, r.network, r.bits); });
}

bool is_blocked_ipv6(const std::array<std::uint16_t, 8> &p) {
  // :: and ::1 read as IPv4-compatible forms of 0.0.0.0 and 0.0.0.1, and
  // are refused with 0.0.0.0/8.
  if (const auto v4 = embedded_ipv4(p)) return is_blocked_ipv4(*v4);
  // Teredo 2001::/32: the server's address in clear, the client's inverted.
  if (p[0] == 0x2001 && p[1] == 0) {
    const std::uint32_t server = (std::uint32_t{p[2]} << 16) | p[3];
    const std::uint32_t client = ~((std::uint32_t{p[6]} << 16) | p[7]);
    return is_blocked_ipv4(server) || is_blocked_ipv4(client);
  }
  // Outside global unicast 2000::/3 nothing is globally reachable: unique
  // local fc00::/7, link-local fe80::/10, site-local fec0::/10, multicast
  // ff00::/8, discard 100::/64, local-use NAT64 64:ff9b:1::/48, ...
  if ((p[0] & 0xE000) != 0x2000) return true;
  // Inside it, the protocol assignments 2001::/23 are not, apart from a few
  // anycast and overlay blocks; nor are the documentation prefixes
  // 2001:db8::/32 and 3fff::/20.
  if (in_prefix6(p, {0x2001, 0x0000}, 23)) {
    const bool anycast = in_prefix6(p, {0x2001, 0x0001}, 112) && p[7] >= 1 && p[7] <= 3;
    const bool reachable = anycast ||                                      // 2001:1::1 to 2001:1::3
                           in_prefix6(p, {0x2001, 0x0003}, 32) ||          // AMT
                           in_prefix6(p, {0x2001, 0x0004, 0x0112}, 48) ||  // AS112
                           in_prefix6(p, {0x2001, 0x0020}, 28) ||          // ORCHIDv2
                           in_prefix6(p, {0x2001, 0x0030}, 28);            // drone remote ID
    return !reachable;
  }
  return in_prefix6(p, {0x2001, 0x0DB8}, 32) || in_prefix6(p, {0x3FFF}, 20);
}

Status check_connected_address(const sockaddr &address) {
  if (address.sa_family == AF_INET) {
    const auto &in4 = reinterpret_cast<const sockaddr_in &>(address);
    if (is_blocked_ipv4(ntohl(in4.sin_addr.s_addr))) return Error::permission_denied(kBlockedTargetMessage);
    return {};
  }
  if (address.sa_family == AF_INET6) {
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
    std::array<std::uint16_t, 8> pieces{};
    for (int i = 0; i < 8; ++i) {
      pieces[i] = static_cast<std::uint16_t>((in6.sin6_addr.s6_addr[2 * i] << 8) | in6.sin6_addr.s6_addr[2 * i + 1]);
    }
    if (is_blocked_ipv6(pieces)) return Error::permission_denied(kBlockedTargetMessage);
    return {};
  }
  return Error::permission_denied(kBlockedTargetMessage);
}

Status check_target_host(const Url &url) {
  switch (url.host_kind()) {
    case UrlHostKind::Domain: {
      const std::string name = ascii_lower(without_trailing_dot(url.hostname()));
      if (name == "localhost" || ends_with(name, ".localhost") || ends_with(name, ".local")) {
        return Error::permission_denied(kBlockedTargetMessage);
      }
      break;
    }
    case UrlHostKind::IPv4:
      if (is_blocked_ipv4(url.ipv4())) return Error::permission_denied(kBlockedTargetMessage);
      break;
    case UrlHostKind::IPv6:
      if (is_blocked_ipv6(url.ipv6())) return Error::permission_denied(kBlockedTargetMessage);
      break;
    default:
      break;
  }
  return {};
}

Result<Url> check_outbound_url(std::string_view input, const NetworkSettings &settings) {
  input = trim_unicode(input);
  VC_TRY_STATUS(check_url_length(input));
  auto parsed = Url::parse(input);
  if (!parsed) return Error::invalid_argument(std::string(kInvalidUrlMessage));
  Url url = std::move(*parsed);
  if (url.scheme() != "http" && url.scheme() != "https") return Error::permission_denied("Only http/https URLs are allowed");
  if (!url.has_host() || url.hostname().empty()) return Error::invalid_argument("URL host is required");
  VC_TRY_STATUS(check_target_host(url));

  const std::string &host_text = url.hostname();
  const std::string host = ascii_lower(trim_unicode(host_text));
  const std::string host_without_dot(without_trailing_dot(host));
  const char *raw = std::getenv(kNetworkAllowlistVariable);
  std::string_view value = raw != nullptr ? std::string_view(raw) : std::string_view();
  if (!is_valid_utf8(value)) value = std::string_view();
  std::vector<std::string> entries = parse_allowlist_entries(value);
  if (entries.empty()) entries = default_network_allowlist(settings);
  for (const auto &entry : entries) {
    if (is_wildcard(entry) || host_in_domain(host, entry) || host_in_domain(host_without_dot, entry)) return url;
  }
  return Error::permission_denied("Outbound domain `" + quoted_host(host_text) + "` is not allowlisted. Set " +
                                  kNetworkAllowlistVariable + " to permit it.");
}

}  // namespace vc::tools
