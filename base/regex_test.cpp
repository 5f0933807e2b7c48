/*
 * Exercises the regex wrapper from compiling through searching to replacing. Compiling and
 * searching return a Result, so a test checks ok() first and then reads whether something was
 * found: "no match" is a successful Result holding false, while an error means the search itself
 * gave up. For details, a RegexMatch is built from the compiled pattern, filled by find() and then
 * asked for offsets and groups. The last test shares one pattern between threads while each thread
 * keeps its own RegexMatch.
 */
#include "base/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vc {
namespace {

using ::testing::HasSubstr;

// Searches rather than matching the whole subject, so the tests that need a full match anchor the
// pattern with "^" and "$".
bool matches(std::string_view pattern, std::string_view subject, RegexOptions options = {}) {
  auto re = Regex::compile(pattern, options);
  EXPECT_TRUE(re.ok()) << pattern << ": " << (re.ok() ? "" : re.error());
  auto m = re->matches(subject);
  EXPECT_TRUE(m.ok());
  return found(m);
}

TEST(Regex, LineFeedIsTheOnlyNewline) {
  // "." stops at a line feed only; a lone carriage return is ordinary text.
  EXPECT_TRUE(matches("^a.b$", "a\rb"));
  EXPECT_FALSE(matches("^a.b$", "a\nb"));
  // Without (?m) "$" is the very end: not before a final line feed.
  EXPECT_FALSE(matches("a$", "a\n"));
  // With (?m) "^" follows a line feed, never a lone carriage return.
  EXPECT_TRUE(matches("(?m)^b", "a\nb"));
  EXPECT_FALSE(matches("(?m)^b", "a\rb"));
  // The option must have the same effect as an inline (?m), and dotall below lets "." cross the
  // line feed that stopped it above.
  EXPECT_TRUE(matches("^b", "a\nb", {.multiline = true}));
  EXPECT_TRUE(matches("a.b", "a\nb", {.dotall = true}));
}

TEST(Regex, ClassesAndCaseFoldingAreUnicodeAware) {
  EXPECT_TRUE(matches(R"(^\d{2}:\d{2}$)", "\u0661\u0662:\u0663\u0664"));  // Arabic-Indic digits
  EXPECT_TRUE(matches(R"(^a\sb$)", "a\u00A0b"));                         // no-break space
  EXPECT_TRUE(matches(R"(^a\sb$)", "a\u3000b"));                         // ideographic space
  EXPECT_FALSE(matches(R"(^a\sb$)", "a\u200Bb"));                        // zero-width space is not space
  EXPECT_TRUE(matches(R"(^\w+$)", "\u00E9t\u00E9"));
  EXPECT_FALSE(matches(R"(table\b)", "table\u00E9"));  // é is a word character
  EXPECT_TRUE(matches(R"(table\b)", "table="));
  // Folding is needed in both directions here: lower-case é in the pattern meets É, and upper-case
  // É meets é.
  EXPECT_TRUE(matches("(?i)^\u00E9T\u00C9$", "\u00C9t\u00E9"));
  EXPECT_TRUE(matches("^stra\u00DFe$", "STRA\u00DFE", {.caseless = true}));
}

TEST(Regex, GroupsAndOffsets) {
  // Covers both spellings of a named group, plus an optional third group that takes no part in the
  // match.
  auto re = Regex::compile(R"((?P<home>\w+) - (?<away>\w+)(x)?)");
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(re->group_count(), 3u);
  EXPECT_EQ(re->group_index("home"), 1);
  EXPECT_EQ(re->group_index("away"), 2);
  EXPECT_EQ(re->group_index("none"), -1);

  RegexMatch m(*re);
  const std::string subject = "é: Red - Blue; Gold - Sand";
  auto found = re->find(subject, m);
  ASSERT_TRUE(found.ok() && *found);
  // The é is itself a word character, but a colon follows it instead of " - ", so the match starts
  // after é (2 bytes), ":" and " ", at 2 + 1 + 1 = 4.
  EXPECT_EQ(m.start(), 4u);  // byte offsets: é is two bytes
  EXPECT_EQ(m[1], "Red");
  EXPECT_EQ(m[2], "Blue");
  // A group that took no part reads as empty text, so only matched() tells it apart from a group
  // that matched nothing.
  EXPECT_FALSE(m.matched(3));
  EXPECT_EQ(m[3], "");

  // Passing the previous end as the new start walks the subject: "Red - Blue", then "Gold - Sand",
  // then no match.
  found = re->find(subject, m.end(), m);
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ(m[1], "Gold");
  found = re->find(subject, m.end(), m);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(*found);
  // A failed search must not leave the groups of the previous match readable.
  EXPECT_FALSE(m.matched(0));
  // A start beyond the end of the subject counts as "no match", not as an error.
  found = re->find(subject, subject.size() + 5, m);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(*found);
}

TEST(Regex, InvalidUtf8SubjectNeverFails) {
  auto re = Regex::compile(R"(b+)");
  ASSERT_TRUE(re.ok());
  RegexMatch m(*re);
  const std::string subject = "a\xFF\xC3(bb";
  auto found = re->find(subject, m);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(*found);
  // The malformed bytes still count in offsets: a, FF, C3 and "(" fill bytes 0 to 3. The C3 must
  // not swallow the "(" after it.
  EXPECT_EQ(m.start(), 4u);
  auto none = Regex::compile(".")->matches("\xFF\xFE");
  ASSERT_TRUE(none.ok());
  // Malformed bytes are not characters, so even "." finds nothing in them.
  EXPECT_FALSE(*none);
}

TEST(Regex, CompileErrorsAndWorkLimits) {
  auto bad = Regex::compile("(a");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.code(), ErrorCode::kInvalidArgument);
  EXPECT_THAT(bad.error(), HasSubstr("missing closing parenthesis"));
  // Offset 2 is the end of the two-byte pattern, where the parenthesis was still expected.
  EXPECT_THAT(bad.error(), HasSubstr("at offset 2"));

  // Catastrophic backtracking stops at the work limit.
  auto runaway = Regex::compile("^(a+)+$");
  ASSERT_TRUE(runaway.ok());
  // The final "!" rules out a match, and 40 letters can be split into groups in 2^39 ways, so
  // plain backtracking would not finish in useful time.
  const std::string subject = std::string(40, 'a') + "!";
  auto r = runaway->matches(subject);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ErrorCode::kResourceExhausted) << r.error();
}

TEST(Regex, EscapedTextMatchesItselfOnly) {
  const std::string text = R"(a.b*c+(d)[e]{f}|g^h$i\j?k#l-m&n~o /p)";
  auto re = Regex::compile("^" + regex_escape(text) + "$");
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_TRUE(*re->matches(text));
  // Differs from the text only at the first dot, which an unescaped "." would have accepted.
  EXPECT_FALSE(*re->matches("aXb*c+(d)[e]{f}|g^h$i\\j?k#l-m&n~o /p"));
  auto paren = Regex::compile(regex_escape("("));
  ASSERT_TRUE(paren.ok());
  EXPECT_TRUE(*paren->matches("f(x)"));
}

TEST(Regex, ReplaceAll) {
  const Regex re = Regex::fixed("asset://([a-z0-9-]+)");
  std::string text = "x asset://ab.png y asset://c-d asset://";
  auto changed = re.replace_all(text, [](const RegexMatch &m, std::string &out) {
    out += "<";
    out += m[1];
    out += ">";
  });
  ASSERT_TRUE(changed.ok());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(text, "x <ab>.png y <c-d> asset://");

  std::string untouched = "nothing here";
  // Remembers the buffer address, since a call that replaces nothing is expected to leave the
  // string's storage in place.
  const char *before = untouched.data();
  changed = re.replace_all(untouched, [](const RegexMatch &, std::string &out) { out += "!"; });
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(untouched.data(), before);

  // Empty matches step over whole characters.
  std::string word = "\u00E9a";
  ASSERT_TRUE(Regex::fixed("x*").replace_all(word, [](const RegexMatch &, std::string &out) { out += "-"; }).ok());
  // "x*" matches emptily at bytes 0, 2 and 3; a match at byte 1 would put a dash inside the
  // two-byte é.
  EXPECT_EQ(word, "-\u00E9-a-");
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
  static const Regex re = Regex::fixed(R"((\d+)-(\d+))");
  std::vector<std::thread> threads;
  std::vector<int> hits(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The loop variable is copied because it changes while the threads run. Each thread writes
    // only its own element of hits, so no lock is needed.
    threads.emplace_back([t, &hits] {
      RegexMatch m(re);
      for (int i = 0; i < 2000; ++i) {
        const std::string s = "n " + std::to_string(t) + "-" + std::to_string(i);
        auto found = re.find(s, m);
        if (found.ok() && *found && m[1] == std::to_string(t) && m[2] == std::to_string(i)) ++hits[t];
      }
    });
  }
  // Joining first makes the plain int counters readable here without a race.
  for (auto &th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 2000);
}

}  // namespace
}  // namespace vc
