/*
 * Checks the text rules at their limits: the last length that passes unchanged, the first that is
 * cut, and the exact text left after a cut. Long inputs are built by repeating one unit, with
 * ASCII letters and the two-byte `é` in turn, so that a rule counting bytes where it should count
 * characters gives a different result. A second character counter, independent of the code under
 * test, confirms the totals.
 */
#include "sync/text_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vc::sync {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes, which equals the number of characters
// only for well-formed text.
std::size_t chars(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(TextRules, DiscussionsMode) {
  EXPECT_TRUE(is_discussions_mode(std::string(" Discussions\n")));
  EXPECT_FALSE(is_discussions_mode(std::string("discussion")));
  EXPECT_FALSE(is_discussions_mode(std::string("")));
  EXPECT_FALSE(is_discussions_mode(std::nullopt));
}

TEST(TextRules, ErrorBodyExcerpt) {
  EXPECT_EQ(error_body_excerpt("  \n\t "), "empty response");
  // The blanks around the 350 letters are trimmed before the length is measured, so nothing is
  // cut.
  EXPECT_EQ(error_body_excerpt(" " + repeat("a", 350) + "\n"), repeat("a", 350));
  EXPECT_EQ(error_body_excerpt(repeat("a", 351)), repeat("a", 350) + "...");
  // Byte 350 falls inside a two-byte character: the cut moves before it.
  const std::string excerpt = error_body_excerpt("a" + repeat("é", 200));
  // The input has 1 + 2 * 200 = 401 bytes. Each `é` starts at an odd offset, so the cut moves from
  // 350 to 349, which is 1 + 2 * 174.
  EXPECT_EQ(excerpt, "a" + repeat("é", 174) + "...");
}

TEST(TextRules, ClampTitle) {
  EXPECT_EQ(clamp_github_title("  Title \n"), "Title");
  EXPECT_EQ(clamp_github_title(repeat("t", 256)), repeat("t", 256));
  EXPECT_EQ(clamp_github_title(repeat("t", 257)), repeat("t", 253) + "...");
  // Characters, not bytes.
  EXPECT_EQ(clamp_github_title(repeat("é", 256)), repeat("é", 256));
  EXPECT_EQ(clamp_github_title(repeat("é", 300)), repeat("é", 253) + "...");
}

TEST(TextRules, ClampBody) {
  const std::string note(kTruncationNote);
  // The expected lengths below rest on this count: 65536 - 67 = 65469. Rewording the note means
  // working them out again.
  ASSERT_EQ(chars(note), 67u);
  EXPECT_EQ(clamp_github_body(repeat("b", 65536)), repeat("b", 65536));

  EXPECT_EQ(clamp_github_body(repeat("b", 70000)), repeat("b", 65469) + note);

  // The fixed parts of the block take 42 characters, 38 before the filler and 4 after it, so 18
  // letters bring it to 60.
  const std::string block = "<!-- qel:workspaceId=w documentId=d-1 " + repeat("x", 60 - 42) + " -->";
  ASSERT_EQ(block.size(), 60u);
  const std::string clamped = clamp_github_body(repeat("b", 70000 - 60) + block);
  // 65536 - 67 for the note - 60 for the block leaves 65409 characters of text.
  EXPECT_EQ(clamped, repeat("b", 65409) + note + block);
  EXPECT_EQ(chars(clamped), 65536u);

  // Only the last block survives whole.
  const std::string two = "<!-- qel:first -->" + repeat("b", 70000) + "<!-- qel:last -->";
  const std::string kept = clamp_github_body(two);
  EXPECT_THAT(kept, EndsWith(note + "<!-- qel:last -->"));
  EXPECT_EQ(chars(kept), 65536u);

  // A last block too long to keep is cut like a body without a marker.
  const std::string huge = "x<!-- qel:" + repeat("m", 65600);
  // The tail from the marker on has 9 + 65600 = 65609 characters, more than the 65469 left beside
  // the note, so the marker gets no special treatment.
  EXPECT_EQ(clamp_github_body(huge), huge.substr(0, 65469) + note);

  // Multi-byte characters count once.
  const std::string wide = clamp_github_body(repeat("é", 70000));
  EXPECT_EQ(wide, repeat("é", 65469) + note);
}

TEST(TextRules, TruncateChars) {
  EXPECT_EQ(truncate_chars("abc", 0), "");
  EXPECT_EQ(truncate_chars("abc", 5), "abc");
  EXPECT_EQ(truncate_chars("aéb", 2), "aé");
}

TEST(TextRules, MarkerAttribute) {
  const std::string body = "Text\n\n<!-- qel:workspaceId=w-1 documentId=d-7 -->";
  EXPECT_EQ(marker_attribute(body, "documentId"), "d-7");
  EXPECT_EQ(marker_attribute(body, "parentId"), std::nullopt);
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"(<!-- qel:documentId="d-2" -->)", "d-2"},
      {"<!-- qel:documentId='d-3' -->", "d-3"},
      {"<!-- qel:documentId=>", std::nullopt},
      {"<!-- qel:commentId=c1 parentId= -->", std::nullopt},
      {"<!-- qel:documentId=d-4-->", "d-4--"},
      {"see documentId=mine\n<!-- qel:documentId=d-5 -->", "mine"},
      {"documentId=tail", "tail"},
  };
  for (const Case &c : cases) EXPECT_EQ(marker_attribute(c.text, "documentId"), c.want) << c.text;
  // The space right after `parentId=` ends the value at once, and an empty value reads as absent.
  EXPECT_EQ(marker_attribute("<!-- qel:commentId=c1 parentId= -->", "parentId"), std::nullopt);
}

TEST(TextRules, NormalizeLabels) {
  // Blanks inside a label stay, as in `a b`, and the space sorts it before the other labels.
  EXPECT_EQ(normalize_labels({" Docs", "docs", "", "Feature ", "a b"}),
            (std::vector<std::string>{"a b", "docs", "feature"}));
}

TEST(TextRules, JsonMembers) {
  const Json v = Json::parse(R"({"n":7,"s":"7","neg":-7,"f":7.0,"null":null,"empty":""})");
  EXPECT_EQ(json_u64_member(v, "n"), 7u);
  // Neither a numeric string nor the float 7.0 is converted to an integer.
  EXPECT_EQ(json_u64_member(v, "s"), std::nullopt);
  EXPECT_EQ(json_u64_member(v, "neg"), std::nullopt);
  EXPECT_EQ(json_u64_member(v, "f"), std::nullopt);
  EXPECT_EQ(json_u64_member(v, "missing"), std::nullopt);
  EXPECT_EQ(json_string_member(v, "null"), std::nullopt);
  EXPECT_EQ(json_string_member(v, "empty"), "");
  EXPECT_EQ(json_string_member(Json::array(), "s"), std::nullopt);
  // This value exceeds the signed 64-bit range, so it has to be read through the unsigned branch.
  EXPECT_EQ(json_as_u64(Json::parse("18446744073709551615")), 18446744073709551615ull);
}

TEST(TextRules, CommitMessageAndNormalisers) {
  const std::string message = default_sync_commit_message(std::nullopt);
  ASSERT_THAT(message, StartsWith("vellumcraft sync unix-"));
  // The prefix `vellumcraft sync unix-` is 22 characters long, so the digits start at offset 22.
  const long long seconds = std::stoll(message.substr(22));
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // `now` is read after the message was made; the five seconds allow for a slow run.
  EXPECT_LE(now - seconds, 5);
  EXPECT_EQ(default_sync_commit_message(std::string("Mine")), "Mine");
  EXPECT_EQ(trim_optional_string(std::string("  x ")), "x");
  // Blank text stays present as an empty string, distinct from no text at all.
  EXPECT_EQ(trim_optional_string(std::string("   ")), "");
  EXPECT_EQ(trim_optional_string(std::nullopt), std::nullopt);
  EXPECT_EQ(normalize_visibility(std::string(" PRIVATE ")), "private");
  EXPECT_EQ(normalize_visibility(std::nullopt), std::nullopt);
}

TEST(TextRules, NameOrder) {
  std::vector<std::string> names{"beta2", "Zed", "Beta", "alpha", "zed"};
  // `Zed` and `zed` compare as equivalent, so their expected order relies on the stable sort
  // keeping the input order.
  std::stable_sort(names.begin(), names.end(), compare_names_case_insensitive);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "beta2", "Zed", "zed"}));
  EXPECT_FALSE(compare_names_case_insensitive("Zed", "zed"));
  EXPECT_FALSE(compare_names_case_insensitive("zed", "Zed"));
}

}  // namespace
}  // namespace vc::sync
