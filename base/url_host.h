// Hosts of URLs: the host parser of the URL Standard (domains through
// UTS #46, IPv4 and IPv6 addresses, opaque hosts of non-special URLs) and
// the name test that allow and proxy lists make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

enum class UrlHostKind {
  None,    // no host at all (mailto:x, or a path-only URL)
  Empty,   // an empty host ("file:///x")
  Domain,  // an ASCII domain of a special URL
  Opaque,  // the percent-encoded host of a non-special URL
  IPv4,
  IPv6,
};

struct UrlHost {
  UrlHostKind kind = UrlHostKind::None;
  // The serialised host: the domain, dotted IPv4, bracketed IPv6, the
  // encoded opaque host, or "".
  std::string text;
  std::uint32_t ipv4 = 0;            // when kind is IPv4 (host order)
  std::array<std::uint16_t, 8> ipv6{};  // when kind is IPv6
};

// The host parser: `input` is the host as it stands in the URL (UTF-8,
// brackets around an IPv6 address); `is_opaque` for the host of a
// non-special URL. nullopt: no valid host.
std::optional<UrlHost> parse_url_host(std::string_view input, bool is_opaque);

// The Standard's "domain to ASCII" with beStrict false: UTS #46 ToASCII
// (non-transitional, CheckBidi, CheckJoiners, no STD3 rules, no DNS length
// check) followed by the forbidden-domain-code-point test.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// Whether `host` is `domain` itself or a name below it: "docs.example.com"
// and "example.com" are in "example.com", "badexample.com" is not. Both are
// compared as they are (callers bring them to one case).
bool host_in_domain(std::string_view host, std::string_view domain);

}  // namespace vc
