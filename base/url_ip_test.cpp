#include "base/url_ip.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(UrlIpv4, NumberFormsRangesAndTheLastPartRule) {
  const std::pair<const char *, std::optional<std::uint32_t>> cases[] = {
      {"127.0.0.1", 0x7F000001u},
      {"0x7f.1", 0x7F000001u},       // hexadecimal, then the rest fills three bytes
      {"0177.0.0.1", 0x7F000001u},   // octal
      {"2130706433", 0x7F000001u},   // one number for all four bytes
      {"127.1", 0x7F000001u},
      {"1.2.3.4.", 0x01020304u},     // one trailing dot is allowed
      {"0x", 0u},                     // a bare prefix is zero
      {"4294967295", 0xFFFFFFFFu},
      {"4294967296", std::nullopt},  // above 32 bits
      {"256.0.0.1", std::nullopt},   // only the last part may exceed a byte
      {"1.2.3.4.5", std::nullopt},
      {"09.1", std::nullopt},        // 9 is no octal digit
      {"1..2", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // saturates, stays out of range
  };
  for (const auto &[text, want] : cases) EXPECT_EQ(parse_ipv4(text), want) << text;
  EXPECT_EQ(serialise_ipv4(0x0A000001u), "10.0.0.1");

  EXPECT_TRUE(ends_in_a_number("a.1"));
  EXPECT_TRUE(ends_in_a_number("a.0x1f."));
  EXPECT_TRUE(ends_in_a_number("a.09"));  // digits only: must then parse as IPv4, and fails
  EXPECT_FALSE(ends_in_a_number("1.example"));
  EXPECT_FALSE(ends_in_a_number("a.0xg"));
  EXPECT_FALSE(ends_in_a_number("."));
}

TEST(UrlIpv6, ParsesAndSerialisesCanonically) {
  const std::pair<const char *, const char *> v6[] = {
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},  // the longer run wins
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},  // equal runs: the first
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},  // a single zero is not compressed
      {"::", "::"},
      {"::ffff:10.0.0.1", "::ffff:a00:1"},
  };
  for (const auto &[in, out] : v6) {
    auto pieces = parse_ipv6(in);
    ASSERT_TRUE(pieces) << in;
    EXPECT_EQ(serialise_ipv6(*pieces), out);
  }
  for (const char *bad :
       {":1", "1:2:3:4:5:6:7:8:9", "1::2::3", "12345::", "::1.2.3", "::1.2.3.04", "1:2:3:4:5:6:7:1.2.3.4", "g::"}) {
    EXPECT_EQ(parse_ipv6(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vc
