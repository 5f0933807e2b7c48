/*
 * Pins the analyser's content tests, token estimate, section marker and fence with tables of input
 * and expected result, and its bounded reads with files in a temporary folder. Many inputs sit
 * right at a limit, so that a changed comparison fails at once. FileReader and read_file_limited
 * read the same files and must agree on the bytes.
 */
#include "analyzer/text_routines.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace vc::analyzer {
namespace {

using testing::TempDir;

// The share of control bytes matters only once the UTF-8 is invalid: six of nine bytes (67%) is
// over the 30% limit, two of twelve (17%) is under it.
TEST(TextRoutines, LooksBinary) {
  // The length 7 keeps the NUL inside the string, which would otherwise end at "abc". One literal
  // is split after \xe9 because the escape would take the next e as a further hex digit.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {std::string("abc\0def", 7), true},
      {"caf\xe9 cr\xe8me br\xfbl\xe9" "e, na\xefve", false},  // Latin-1 with a few accents
      {"\xff\x01\x02\x03\x04\x05\x06 a", true},            // invalid UTF-8, mostly control bytes
      {"\xff\x01\x02 abcdefgh", false},                     // invalid UTF-8, few control bytes
      {"\x01\x02\x03\x04", false},                          // valid UTF-8, whatever it holds
      {"line\r\n\ttabbed\n", false},
  };
  for (const auto &[bytes, binary] : cases) EXPECT_EQ(looks_binary(bytes), binary) << bytes;
}

// Four two-byte characters give 1, where their 8 bytes would give 2. Seven characters round down
// to 1, and empty text is raised from 0 to 1.
TEST(TextRoutines, EstimatesTokensByCharacters) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"", 1}, {"abc", 1}, {"abcdefg", 1}, {"abcdefgh", 2}, {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 1},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 2},
  };
  for (const auto &[text, tokens] : cases) EXPECT_EQ(estimate_tokens(text), tokens) << text;
}

TEST(TextRoutines, LooksMinified) {
  const std::string long_line(1501, 'x');
  EXPECT_TRUE(looks_minified(long_line));
  // The line is 1500 bytes only when its carriage return is not counted.
  EXPECT_FALSE(looks_minified(std::string(1500, 'x') + "\r\nshort"));
  EXPECT_TRUE(looks_minified("1\n2\n3\n4\n" + long_line + "\n"));
  EXPECT_FALSE(looks_minified("1\n2\n3\n4\n5\n" + long_line));
}

// The closing sequence shrinks to one dash until none is left: five dashes and three > become four
// and two, then three and one, then two dashes.
TEST(TextRoutines, SectionMarkerCannotBeBrokenOutOf) {
  const std::pair<const char *, const char *> cases[] = {
      {"Source: a.rs", "<!-- cv:section title=\"Source: a.rs\" -->"},
      {"a-->b", "<!-- cv:section title=\"a-b\" -->"},
      {"say \"hi\"", "<!-- cv:section title=\"say 'hi'\" -->"},
      {"two\r\nlines\n", "<!-- cv:section title=\"two  lines\" -->"},
      {"   \t ", "<!-- cv:section title=\"Section\" -->"},
      {"--->", "<!-- cv:section title=\"--\" -->"},
      // One replacement joins a new "-->"; it is replaced too.
      {"--->>", "<!-- cv:section title=\"-\" -->"},
      {"a----->>>b", "<!-- cv:section title=\"a--b\" -->"},
  };
  for (const auto &[title, marker] : cases) EXPECT_EQ(write_section_marker(title), marker);
}

// The longest run decides, not the last one: runs of 4 and 3 backticks need a fence of 5.
TEST(TextRoutines, CodeFenceOutrunsEveryBacktickRun) {
  const std::pair<std::string, std::string> cases[] = {
      {"no ticks", "```"},
      {"a `b` c", "```"},
      {"x\n```\ny", "````"},
      {"```` and ```", "`````"},
      {"``` ```` ````` `````` ``````` ```````` ````````` ``````````", "```````````"},
      {std::string(12, '`'), std::string(13, '`')},
  };
  for (const auto &[text, fence] : cases) EXPECT_EQ(code_fence(text), fence) << text;
}

TEST(TextRoutines, BoundedReads) {
  TempDir t;
  t.write("exact", std::string(100, 'a'));
  t.write("more", std::string(101, 'a'));
  t.write("big", std::string(40000, 'b'));
  t.write("cut", "ab\xc3\xa9");  // "abé"
  auto exact = read_file_limited(t / "exact", 100);
  ASSERT_TRUE(exact.ok());
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->bytes.size(), 100u);
  auto more = read_file_limited(t / "more", 100);
  ASSERT_TRUE(more.ok());
  EXPECT_TRUE(more->truncated);
  EXPECT_EQ(more->bytes.size(), 100u);
  auto big = read_file_limited(t / "big", 20000);  // across 16 KiB blocks
  ASSERT_TRUE(big.ok());
  EXPECT_TRUE(big->truncated);
  EXPECT_EQ(big->bytes.size(), 20000u);
  auto none = read_file_limited(t / "missing", 10);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.code(), ErrorCode::kNotFound) << none.error();

  // One reader through files of every size, in an order that reuses and
  // grows its memory: the same bytes as a fresh read each time.
  t.write("growing", std::string(70000, 'g'));
  FileReader reader;
  // A limit of UINT64_MAX would expose a limit + 1 that wraps to 0. A limit of 0 must still report
  // a non-empty file as truncated.
  const struct {
    const char *name;
    std::uint64_t limit;
    std::size_t bytes;
    bool truncated;
  } reads[] = {
      {"big", 20000, 20000, true},   {"exact", 100, 100, false}, {"more", 100, 100, true},
      {"growing", UINT64_MAX, 70000, false}, {"cut", 2, 2, true}, {"big", 1000000, 40000, false},
      {"exact", 0, 0, true},
  };
  for (const auto &r : reads) {
    auto view = reader.read(t / r.name, r.limit);
    ASSERT_TRUE(view.ok()) << r.name;
    auto fresh = read_file_limited(t / r.name, r.limit);
    ASSERT_TRUE(fresh.ok()) << r.name;
    EXPECT_EQ(view->bytes.size(), r.bytes) << r.name << " " << r.limit;
    EXPECT_EQ(view->bytes, fresh->bytes) << r.name << " " << r.limit;
    EXPECT_EQ(view->truncated, r.truncated) << r.name << " " << r.limit;
    EXPECT_EQ(view->file_size, std::filesystem::file_size(t / r.name)) << r.name;
    // Must follow the last use of view, whose bytes may be freed here. After the 70000-byte read
    // more than 50000 are held, so the next read starts without memory.
    reader.trim(50000);
  }
  EXPECT_EQ(reader.read(t / "missing", 10).code(), ErrorCode::kNotFound);
  EXPECT_FALSE(reader.read(t.path(), 10).ok());

  // Byte 3 is the first half of the two-byte é, so the cut leaves a lone byte that becomes U+FFFD.
  EXPECT_EQ(read_text_head(t / "cut", 3), "ab\xef\xbf\xbd");
  EXPECT_EQ(read_text_head(t / "cut", 100), "ab\xc3\xa9");
  EXPECT_FALSE(read_text_head(t / "missing", 10).has_value());
  EXPECT_FALSE(read_text_head(t.path(), 10).has_value());
}

}  // namespace
}  // namespace vc::analyzer
