/*
 * Runs one probe string through each encode set, then checks byte-wise encoding and decoding,
 * including malformed escapes.
 */
#include "base/percent_coding.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

std::string encoded(std::u32string_view text, PercentEncodeSet set) {
  std::string out;
  for (char32_t c : text) append_percent_encoded(out, c, set);
  return out;
}

TEST(PercentCoding, EachEncodeSetAddsItsCharacters) {
  // The letter a must stay plain in each set, while U+007F and U+00E9 are always escaped, the
  // latter as its two UTF-8 bytes C3 A9.
  const std::u32string_view probe = U" \"#<>?`{}'/:;=@[\\]^|a\x7F\xE9";
  const std::pair<PercentEncodeSet, const char *> cases[] = {
      {PercentEncodeSet::C0Control, " \"#<>?`{}'/:;=@[\\]^|a%7F%C3%A9"},
      {PercentEncodeSet::Fragment, "%20%22#%3C%3E?%60{}'/:;=@[\\]^|a%7F%C3%A9"},
      {PercentEncodeSet::Query, "%20%22%23%3C%3E?`{}'/:;=@[\\]^|a%7F%C3%A9"},
      {PercentEncodeSet::SpecialQuery, "%20%22%23%3C%3E?`{}%27/:;=@[\\]^|a%7F%C3%A9"},
      {PercentEncodeSet::Path, "%20%22%23%3C%3E%3F%60%7B%7D'/:;=@[\\]^|a%7F%C3%A9"},
      {PercentEncodeSet::Userinfo, "%20%22%23%3C%3E%3F%60%7B%7D'%2F%3A%3B%3D%40%5B%5C%5D%5E%7Ca%7F%C3%A9"},
  };
  // The cast prints the enumerator's number when a case fails.
  for (const auto &[set, want] : cases) EXPECT_EQ(encoded(probe, set), want) << static_cast<int>(set);
  EXPECT_EQ(encoded(U"\x01\U0001F30A", PercentEncodeSet::C0Control), "%01%F0%9F%8C%8A");
}

TEST(PercentCoding, BytesEncodeAndDecode) {
  EXPECT_EQ(percent_encode_bytes("a b\xC3\xA9\x01", PercentEncodeSet::C0Control), "a b%C3%A9%01");
  // The first escape decodes to A; "%zz" has no hex digits and "%4" is one digit short, so both
  // stay.
  EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");
  EXPECT_EQ(percent_decode("%c3%A9%2F%"), "\xC3\xA9/%");
  // The length is explicit because the expected result ends in a zero byte.
  EXPECT_EQ(percent_decode("%FF%00"), std::string("\xFF\0", 2));  // bytes, not text
}

}  // namespace
}  // namespace vc
