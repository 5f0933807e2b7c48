#include "base/text.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(Trim, UnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  a b \t\n", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},            // NBSP, ideographic space
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space kept
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},        // byte-order mark kept
      {"\xC2\x85x\xE2\x80\xA8", "x"},            // NEL, line separator
      {"", ""},
      {" \t ", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(LenientUtf8, OneReplacementPerMaximalSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"abc", "abc"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82", R},                       // truncated three-byte sequence: one subpart
      {"\xE2\x82" "a", R + "a"},
      {"\xF0\x80\x80", R + R + R},           // overlong lead: each byte alone
      {"\xED\xA0\x80", R + R + R},           // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},   // above U+10FFFF
      {"\xC0\xAF", R + R},
      {"\xF0\x9F\x98", R},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) EXPECT_EQ(decode_utf8_lenient(c.in), c.out);
}

TEST(OsError, TextAndCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vc
