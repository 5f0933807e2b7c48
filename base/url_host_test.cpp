#include "base/url_host.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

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
