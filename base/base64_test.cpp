/*
 * Checks that decoding undoes encoding, that two known texts come out exactly, and that malformed
 * text is refused.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

TEST(Base64, RoundTripAndStrictDecoding) {
  // Lengths 0 to 6 cover each remainder modulo 3; the last sample adds a zero byte and a high
  // byte.
  const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xFF\x10", 3)};
  for (const auto &s : samples) {
    auto back = base64_decode(base64_encode(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(base64_encode(std::string("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string("fo")), "Zm8=");
  for (const char *bad : {"Zm8", "Zm8=a===", "Zm9=", "Zg==Zg==", "Zm-v", "Zm8 ", "=Zm8", "Zh=="}) {
    EXPECT_FALSE(base64_decode(bad).ok()) << bad;
  }
  // Leftover bits are blamed on the last symbol before the padding.
  EXPECT_EQ(base64_decode("Zm9=").error(), "Invalid last symbol, offset 2.");
  // "h" is 33, binary 100001, and its low four bits are not zero.
  EXPECT_EQ(base64_decode("Zh==").error(), "Invalid last symbol, offset 1.");
}

}  // namespace
}  // namespace vc
