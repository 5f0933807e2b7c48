#include "base/url_host.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(UrlHost, DomainToAscii) {
  EXPECT_EQ(domain_to_ascii("EXAMPLE.com"), std::optional<std::string>("example.com"));
  EXPECT_EQ(domain_to_ascii("fa\xC3\x9F.de"), std::optional<std::string>("xn--fa-hia.de"));  // non-transitional
  EXPECT_EQ(domain_to_ascii("a-.b--c.-d"), std::optional<std::string>("a-.b--c.-d"));       // no hyphen checks
  EXPECT_EQ(domain_to_ascii("xn--a"), std::nullopt);                                        // bad Punycode
  EXPECT_EQ(domain_to_ascii("a.xn--a"), std::nullopt);  // in any label
  EXPECT_EQ(domain_to_ascii("A.XN--FA-HIA.DE"), std::optional<std::string>("a.xn--fa-hia.de"));
  EXPECT_EQ(domain_to_ascii("a%b"), std::nullopt);
  EXPECT_EQ(domain_to_ascii("\xC2\xAD"), std::nullopt);  // maps to nothing: empty result
}

TEST(UrlHost, KindsOfHosts) {
  struct Case {
    const char *input;
    bool opaque;
    std::optional<UrlHostKind> kind;  // nullopt: no valid host
    const char *text;
  };
  const Case cases[] = {
      {"Ex%41mple.com", false, UrlHostKind::Domain, "example.com"},
      {"0x7f.1", false, UrlHostKind::IPv4, "127.0.0.1"},
      {"a.09", false, std::nullopt, ""},  // ends in a number, so must be an IPv4 address
      {"[::1]", false, UrlHostKind::IPv6, "[::1]"},
      {"[::1]", true, UrlHostKind::IPv6, "[::1]"},
      {"[::1", false, std::nullopt, ""},
      {"Opaque%20Host\xC3\xA9", true, UrlHostKind::Opaque, "Opaque%20Host%C3%A9"},
      {"a b", true, std::nullopt, ""},  // space is a forbidden host code point
      {"", true, UrlHostKind::Empty, ""},
      {"a<b", true, std::nullopt, ""},
      {"a b", false, std::nullopt, ""},
  };
  for (const Case &c : cases) {
    const auto host = parse_url_host(c.input, c.opaque);
    ASSERT_EQ(host.has_value(), c.kind.has_value()) << c.input;
    if (!host) continue;
    EXPECT_EQ(host->kind, *c.kind) << c.input;
    EXPECT_EQ(host->text, c.text) << c.input;
  }
}

TEST(HostInDomain, TheDomainAndNamesBelowItOnly) {
  struct Case {
    const char *host;
    const char *domain;
    bool in;
  };
  const Case cases[] = {
      {"example.com", "example.com", true},
      {"docs.example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false},  // a label boundary is required
      {"example.com", "docs.example.com", false},
      {"example.com.evil", "example.com", false},
      {".example.com", "example.com", true},
      {"com", "example.com", false},
      {"", "example.com", false},
  };
  for (const Case &c : cases) EXPECT_EQ(host_in_domain(c.host, c.domain), c.in) << c.host << " in " << c.domain;
}

}  // namespace
}  // namespace vc
