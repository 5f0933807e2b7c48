#include "tools/url_gate.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>

#include "base/settings.h"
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

std::vector<std::string> default_network_allowlist() {
  auto configured = parse_allowlist_entries(build_settings().network_allowlist);
  if (!configured.empty()) return configured;
  std::vector<std::string> hosts(std::begin(kBuiltInAllowlist), std::end(kBuiltInAllowlist));
  if (auto maker = Url::parse(build_settings().maker_site_url); maker && maker->has_host()) {
    hosts.push_back(maker->hostname());
  }
  return normalize_allowlist_entries(hosts);
}

bool is_blocked_ipv4(std::uint32_t a) {
  return a == 0 || a == 0xFFFFFFFFu || in_prefix(a, 0x0A000000u, 8) || in_prefix(a, 0x7F000000u, 8) ||
         in_prefix(a, 0xA9FE0000u, 16) || in_prefix(a, 0xAC100000u, 12) || in_prefix(a, 0xC0000200u, 24) ||
         in_prefix(a, 0xC0A80000u, 16) || in_prefix(a, 0xC6336400u, 24) || in_prefix(a, 0xCB007100u, 24);
}

bool is_blocked_ipv6(const std::array<std::uint16_t, 8> &p) {
  const bool first_five_zero = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
  if (first_five_zero && p[5] == 0 && p[6] == 0 && (p[7] == 0 || p[7] == 1)) return true;  // :: and ::1
  if ((p[0] & 0xFE00) == 0xFC00) return true;                                             // fc00::/7
  if ((p[0] & 0xFFC0) == 0xFE80) return true;                                             // fe80::/10
  const std::uint32_t embedded = (std::uint32_t{p[6]} << 16) | p[7];
  const bool mapped = first_five_zero && p[5] == 0xFFFF;                                  // ::ffff:a.b.c.d
  const bool compatible = first_five_zero && p[5] == 0;                                   // ::a.b.c.d
  const bool nat64 = p[0] == 0x64 && p[1] == 0xFF9B && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[5] == 0;
  return (mapped || compatible || nat64) && is_blocked_ipv4(embedded);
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

Result<Url> check_outbound_url(std::string_view input) {
  auto parsed = Url::parse(trim_unicode(input));
  if (!parsed) return Error::invalid_argument(std::string(kInvalidUrlMessage));
  Url url = std::move(*parsed);
  if (url.scheme() != "http" && url.scheme() != "https") return Error::permission_denied("Only http/https URLs are allowed");
  if (!url.has_host() || url.hostname().empty()) return Error::invalid_argument("URL host is required");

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

  const std::string &host_text = url.hostname();
  const std::string host = ascii_lower(trim_unicode(host_text));
  const std::string host_without_dot(without_trailing_dot(host));
  const char *raw = std::getenv(kNetworkAllowlistVariable);
  std::string_view value = raw != nullptr ? std::string_view(raw) : std::string_view();
  if (!is_valid_utf8(value)) value = std::string_view();
  std::vector<std::string> entries = parse_allowlist_entries(value);
  if (entries.empty()) entries = default_network_allowlist();
  for (const auto &entry : entries) {
    if (is_wildcard(entry) || host_in_domain(host, entry) || host_in_domain(host_without_dot, entry)) return url;
  }
  return Error::permission_denied("Outbound domain `" + host_text + "` is not allowlisted. Set " +
                                  kNetworkAllowlistVariable + " to permit it.");
}

}  // namespace vc::tools
