#include "tools/match_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/regex.h"
#include "tools/commands.h"
#include "tools/testdata/markdown_cases.h"

namespace vc::tools {
namespace {

TEST(MatchRows, SharedCases) {
  for (const Json &c : testdata::markdown_cases().at("matchRows")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const auto rows = extract_rows(testdata::case_text(c.at("markdown")));
    const Json &expected = c.at("rows");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Json &e = expected[i];
      EXPECT_EQ(rows[i].competition, e.value("competition", ""));
      EXPECT_EQ(rows[i].time, e.value("time", ""));
      EXPECT_EQ(rows[i].tip, e.value("tip", ""));
      EXPECT_EQ(rows[i].home, e.value("home", ""));
      EXPECT_EQ(rows[i].away, e.value("away", ""));
      EXPECT_EQ(rows[i].link, e.value("link", ""));
    }
  }
}

std::string written_rows(std::string_view markdown) {
  std::string text;
  JsonOut out(text, 64);
  extract_match_rows(markdown, out);
  out.finish();
  return text;
}

TEST(MatchRows, CommandResultKeepsMemberOrder) {
  EXPECT_EQ(written_rows("12:00\nRed - Blue"),
            R"([{"competition":"","time":"12:00","tip":"","home":"Red","away":"Blue","link":""}])");
  // The writer and the tree agree, escapes included.
  const std::string markdown = "ENGLAND - CUP\n19:45\n1X\n[A \"q\"\t](/a) - [B\\](/b)\nx - y";
  EXPECT_EQ(written_rows(markdown), dump_json(match_rows_json(extract_rows(markdown))));
}

// The line tests are scanners that stand for backtracking patterns; the
// patterns, kept here as the reference, must give the same answers on
// random lines built from the characters that matter to them: brackets,
// dashes, white space of every kind (U+00A0, U+180E, U+2003), "s" and its
// case variant U+017F, schemes and paths, and invalid UTF-8.
std::string random_line(std::mt19937 &rng) {
  static const char *const kPieces[] = {
      "[", "]", "(", ")", "](", "[a](b)", " - ", " ", " ", "-", "-", "\t", "\v", "\r", "\xC2\xA0", "\xE1\xA0\x8E",
      "\xE2\x80\x83", "\xC5\xBF", "a", "b", "\xC3\xA9", "A", "Z", "1", ".", "+", "/", ":", "http", "HTTPS",
      "https://", "http://", "hTtP\xC5\xBF://", "://", "/compare/teams/", "/CoMpArE/tEaM\xC5\xBF/", "\xFF", "\xE2\x82"};
  std::string line;
  const std::size_t pieces = rng() % 16;
  for (std::size_t i = 0; i < pieces; ++i) line += kPieces[rng() % std::size(kPieces)];
  return line;
}

TEST(MatchRows, LineTestsAgreeWithTheirPatterns) {
  const Regex linked = Regex::fixed(R"(\[(?P<home>[^\]]+)\]\([^)]*\)\s*-\s*\[(?P<away>[^\]]+)\]\([^)]*\))");
  const Regex plain = Regex::fixed(R"(^(?P<home>[^-]{2,}?)\s+-\s+(?P<away>[^-]{2,}?)$)");
  const Regex competition = Regex::fixed(R"(^[A-Z][-A-Z0-9 .+/()]+\s-\s[-A-Z0-9 .+/()]+$)");
  const Regex link = Regex::fixed(R"((?i)(https?://[^)\s]+/compare/teams/[^)\s]+))");
  RegexMatch linked_match(linked), plain_match(plain), link_match(link);
  std::mt19937 rng(17);
  std::size_t hits[4] = {};
  for (int n = 0; n < 300000; ++n) {
    const std::string line = random_line(rng);
    SCOPED_TRACE(::testing::PrintToString(line));
    std::string_view home, away, found_link;

    const bool linked_found = find_linked_teams(line, home, away);
    ASSERT_EQ(linked_found, *linked.find(line, linked_match));
    if (linked_found) {
      ++hits[0];
      ASSERT_EQ(home, linked_match[1]);
      ASSERT_EQ(away, linked_match[2]);
    }
    const bool plain_found = match_plain_teams(line, home, away);
    ASSERT_EQ(plain_found, *plain.find(line, plain_match));
    if (plain_found) {
      ++hits[1];
      ASSERT_EQ(home, plain_match[1]);
      ASSERT_EQ(away, plain_match[2]);
    }
    // Lines of the competition class need a shape of their own to match.
    std::string upper = "A";
    for (const char c : line) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    for (const std::string &t : {line, upper}) {
      const bool is_competition = is_competition_line(t);
      ASSERT_EQ(is_competition, *competition.matches(t)) << ::testing::PrintToString(t);
      hits[2] += is_competition ? 1 : 0;
    }
    const bool link_found = find_compare_teams_link(line, found_link);
    ASSERT_EQ(link_found, *link.find(line, link_match));
    if (link_found) {
      ++hits[3];
      ASSERT_EQ(found_link, link_match[1]);
    }
  }
  // The lines reach the matching side of every test often enough to count.
  for (const std::size_t h : hits) EXPECT_GT(h, 100u);
}

// Lines on which the backtracking patterns took time quadratic in their
// length (seconds at this size); each must give its answer at once.
TEST(MatchRows, LongLinesOfBacktrackingShapes) {
  constexpr std::size_t kSize = 100000;
  const auto repeat = [](std::string_view piece) {
    std::string s;
    while (s.size() < kSize) s += piece;
    return s;
  };
  // A home, a long gap and an away holding a dash: no row.
  EXPECT_TRUE(extract_rows("a" + std::string(kSize, ' ') + "- b-c").empty());
  // The same gap with a proper away: the row, its teams trimmed.
  auto rows = extract_rows("ab" + std::string(kSize, ' ') + "-   cd");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].home, "ab");
  EXPECT_EQ(rows[0].away, "cd");
  // Endless separators: no competition line unless the line ends in the
  // class, which then names the next fixture's competition.
  rows = extract_rows("A" + repeat(" - ") + "x\nRed - Blue");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].competition, "");
  const std::string competition = "A" + repeat(" - ") + "X";
  rows = extract_rows(competition + "\nRed - Blue");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].competition, competition);
  // Brackets opened again and again before one link.
  rows = extract_rows(repeat("[") + "](x) - [b](y)");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].home, repeat("[").substr(1));
  EXPECT_EQ(rows[0].away, "b");
  EXPECT_TRUE(extract_rows(repeat("[a](") + ") ").empty());
  // Schemes over and over in one word, with and without the path.
  EXPECT_EQ(extract_rows(repeat("http://") + "\nRed - Blue").at(0).link, "");
  const std::string link = repeat("http://") + "/compare/teams/x";
  EXPECT_EQ(extract_rows(link + "\nRed - Blue").at(0).link, link);
}

}  // namespace
}  // namespace vc::tools
