/*
 * Checks line matching by comparing two routes to the same answer: a pattern compiled as a
 * LinePattern, which picks its engine and scans the text, and the same pattern compiled as a plain
 * Regex that tries each line by itself. Both routes render their matches to one string, so a
 * single comparison covers line numbers, text and order. A fixed table also pins the engine
 * expected for each pattern, and seeded random patterns try combinations the table lacks.
 */
#include "tools/line_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/regex.h"

namespace vc::tools {
namespace {

using Engine = LinePattern::Engine;

// The lines a pattern matches in a text, as "number:line" items, and the
// count of skipped ones.
std::string scan_lines(const LinePattern &pattern, std::string_view text) {
  LinePattern::Scratch scratch(pattern);
  std::string out;
  const std::uint64_t skipped = pattern.for_each_match(text, scratch, [&](std::uint64_t number, std::string_view line) {
    // The closing "|" keeps an empty matching line visible: the empty pattern on "a\n\nb" gives
    // "1:a|2:|3:b|".
    out += std::to_string(number) + ":" + std::string(line) + "|";
  });
  // The reference never writes this suffix, so a line skipped at the work limit fails the
  // comparison.
  if (skipped > 0) out += "skipped " + std::to_string(skipped);
  return out;
}

// The same through PCRE2 alone, one line at a time, without a work limit.
std::string reference_lines(std::string_view pattern, std::string_view text) {
  RegexOptions options;
  options.match_limit = 0;
  auto regex = Regex::compile(pattern, options);
  EXPECT_TRUE(regex.ok()) << pattern;
  std::string out;
  // The whole-text scan does its own cutting and counting, so this loop checks its line numbers
  // independently.
  for_each_line(text, [&](std::uint64_t number, std::string_view line) {
    if (found(regex->matches(line))) out += std::to_string(number) + ":" + std::string(line) + "|";
  });
  return out;
}

struct PatternCase {
  const char *pattern;
  Engine engine;
};

// Which engine answers: RE2 for what it reads alike, PCRE2 for the rest.
const PatternCase kPatterns[] = {
    {"", Engine::kLinear},
    {"a.b", Engine::kLinear},
    {R"(^(\w+\s?)+$)", Engine::kLinear},
    {"(a+)+$", Engine::kLinear},
    {R"(^\s+b)", Engine::kLinear},
    {R"(\d{2,3}|\D\W\S)", Engine::kLinear},
    {R"([\w-]+@[^\s\d]+)", Engine::kLinear},
    {R"(\h\v\H\V)", Engine::kLinear},
    {"[[:alpha:]][[:digit:]]+[[:^space:]]?", Engine::kBacktracking},
    {"[[:word:][:space:]]+x", Engine::kLinear},
    {"[]a]|[^]b]", Engine::kLinear},
    {R"(\p{Lu}\p{L}*|\pN|\P{Nd}\p{^Zs})", Engine::kLinear},
    {R"((?i)\p{Lu})", Engine::kBacktracking},
    {"(?i)straße|KELVIN", Engine::kLinear},
    {"(?i)[[:upper:]]", Engine::kBacktracking},
    {R"(\p{Greek})", Engine::kBacktracking},
    {"(?<year>\\d{4})-(?P<month>\\d\\d)", Engine::kLinear},
    {R"(\Qa.b(\E+)", Engine::kLinear},
    {"(?s:a.b)|(?m)^c$|(?U)d+", Engine::kLinear},
    {R"(\Aab|cd\z)", Engine::kLinear},
    {"(?-m)^a", Engine::kLinear},
    {R"(\bword\b|\Bx)", Engine::kLinearAsciiBoundary},
    {R"((\w)\1)", Engine::kBacktracking},
    {"a(?=b)", Engine::kBacktracking},
    {"(?<!a)b", Engine::kBacktracking},
    {"(?>a+)b", Engine::kBacktracking},
    {"a++b", Engine::kBacktracking},
    {"a{2000}", Engine::kBacktracking},
    {"(?x) a b ", Engine::kBacktracking},
    {R"(\R|\X)", Engine::kBacktracking},
    {"a{,3}|b{2,}|c{1,2}", Engine::kLinear},
};

const char *const kText =
    "ab\naxb\n  beta\nword wordy sword\ncafé word\nπ word\nStraße STRASSE strasse\nK\xE2\x84\xAA kelvin\n"
    "12 345 ٣٤٥\nx@y z-1@w\n\t\xC2\xA0\xE2\x80\x83\n\n2024-05 year\na.b(\nsame éé\nend\xC2\xA0\n[]ab]\nGreek Ωmega\n"
    "aaaa\nabab\nc\nddd\nlast line";

TEST(LinePattern, AnswersAsTheBacktrackingEngineDoes) {
  for (const auto &c : kPatterns) {
    SCOPED_TRACE(c.pattern);
    auto pattern = LinePattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    // Needed beside the comparison below: a pattern that fell back to PCRE2 would still give the
    // right lines.
    EXPECT_EQ(pattern->engine(), c.engine);
    // The first two texts hold the same lines, the third adds an empty last line, and the fourth
    // has "\r\n", which makes the scan go one line at a time even for RE2 patterns.
    for (const std::string &text : {std::string(kText), std::string(kText) + "\n", std::string(kText) + "\n\n",
                                   "\r\n" + std::string(kText) + "\r\n"}) {
      EXPECT_EQ(scan_lines(*pattern, text), reference_lines(c.pattern, text));
    }
  }
}

TEST(LinePattern, CompileErrorsAreTheBacktrackingEngines) {
  for (const char *bad : {"(", "a**", "[z-a]", R"(\C)", "(?<=a+)b"}) {
    auto pattern = LinePattern::compile(bad);
    ASSERT_FALSE(pattern.ok()) << bad;
    // The expected text comes from Regex itself, so PCRE2's wording is not repeated here.
    EXPECT_EQ(pattern.error(), Regex::compile(bad).error()) << bad;
  }
}

// Random patterns from pieces that differ between the engines, on random
// lines: RE2's answer, where it gives one, must be PCRE2's.
TEST(LinePattern, RandomPatternsAgree) {
  static const char *const kPieces[] = {
      "a", "b", "é", "Σ", "σ", "ς", "K", "k", "\xE2\x84\xAA", "ſ", "s", "_", "1", "٣", " ", "\xC2\xA0", "\t", "-",
      ".", "^", "$", "\\b", "\\B", "\\w", "\\W", "\\d", "\\D", "\\s", "\\S", "\\h", "\\v", "[", "]", "[^", "(", ")",
      "(?:", "(?i)", "(?-i)", "|", "*", "+", "?", "{2}", "{1,}", "{,2}", "[[:alpha:]]", "[[:space:]]", "\\p{L}",
      "\\p{Nd}", "\\pZ", "\\Q", "\\E", "\\A", "\\z", "\\.", "\\-", "x"};
  static const char *const kLineBits[] = {"a", "b", "é", "Σ", "σ", "ς", "K", "k", "\xE2\x84\xAA", "ſ", "s", "_",
                                          "1", "٣", " ", "\xC2\xA0", "\t", "-", ".", "x", "ab", "\n", "\r\n", "S"};
  // The fixed seed gives the same patterns and texts on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  int compared = 0;
  for (int n = 0; n < 2500; ++n) {
    std::string pattern;
    // One to eight pieces are joined blindly, so some patterns, such as a lone "(", do not compile
    // and are passed over below.
    for (std::size_t i = rng() % 8 + 1; i > 0; --i) pattern += kPieces[rng() % std::size(kPieces)];
    auto compiled = LinePattern::compile(pattern);
    if (!compiled.ok()) continue;
    std::string text;
    // Zero to 23 pieces, so the text may be empty.
    for (std::size_t i = rng() % 24; i > 0; --i) text += kLineBits[rng() % std::size(kLineBits)];
    ASSERT_EQ(scan_lines(*compiled, text), reference_lines(pattern, text))
        << ::testing::PrintToString(pattern) << " on " << ::testing::PrintToString(text);
    compared += compiled->engine() != Engine::kBacktracking;
  }
  // Without this floor the test would pass even if every pattern fell back and PCRE2 were only
  // compared with itself.
  EXPECT_GT(compared, 250);
}

}  // namespace
}  // namespace vc::tools
