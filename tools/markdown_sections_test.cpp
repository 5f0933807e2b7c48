/*
 * Checks the section splitter against shared expected cases, one exact JSON reply, and rules that
 * must hold on random documents. The random test builds a text line by line, splits it, and hands
 * text and sections to a checker. That checker normalises line endings itself, because offsets
 * count bytes of the normalised form, then joins sections and gaps and must get the whole text
 * back. The streamed reply must also equal the JSON tree built from the same sections.
 */
#include "tools/markdown_sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "tools/commands.h"
#include "tools/testdata/markdown_cases.h"

namespace vc::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each "\r" dropped moves later offsets back by one: in "a\r\n---\r\nb" the "b" stands at 6, not
// 8.
std::string normalised(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

TEST(MarkdownSections, SharedCases) {
  for (const Json &c : testdata::markdown_cases().at("split")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const std::string markdown = testdata::case_text(c.at("markdown"));
    const auto sections = split_markdown_sections(markdown);
    const Json &expected = c.at("sections");
    // A wrong count ends the test here, so expected[i] below stays in range.
    ASSERT_EQ(sections.size(), expected.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      EXPECT_EQ(sections[i].index, expected[i][0].get<std::size_t>());
      EXPECT_EQ(sections[i].start, expected[i][1].get<std::size_t>());
      EXPECT_EQ(sections[i].end, expected[i][2].get<std::size_t>());
      EXPECT_EQ(sections[i].markdown, expected[i][3].get<std::string>());
    }
  }
}

std::string written_sections(std::string_view markdown) {
  std::string text;
  JsonOut out(text, 64);
  split_markdown_into_sections(markdown, out);
  out.finish();
  return text;
}

TEST(MarkdownSections, CommandResultKeepsMemberOrder) {
  // The first section keeps its own line feed and ends at 2; the separator takes bytes 2 to 5, so
  // the second starts at 6.
  EXPECT_EQ(written_sections("a\n---\nb"),
            R"([{"index":0,"start":0,"end":2,"markdown":"a\n"},{"index":1,"start":6,"end":7,"markdown":"b"}])");
}

bool is_thematic_break(std::string_view line) {
  // Only the ends are trimmed: "---\r" passes, while "- - -" fails on its inner space.
  const std::string_view t = trim_unicode(line);
  if (t.size() < 3) return false;
  for (char c : t) {
    if (c != t.front()) return false;
  }
  return t.front() == '-' || t.front() == '*' || t.front() == '_';
}

// Checks what every split must satisfy: sections cover the text in order,
// each gap between two sections is exactly one thematic-break line with its
// line feed, and every offset falls on a character boundary.
void expect_well_formed(const std::string &raw, const std::vector<MarkdownSection> &sections) {
  const std::string text = normalised(raw);
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.front().start, 0u);
  EXPECT_EQ(sections.back().end, text.size());
  std::string rebuilt;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const MarkdownSection &s = sections[i];
    EXPECT_EQ(s.index, i);
    // Must be fatal: with start past end, the unsigned length given to substr below would wrap.
    ASSERT_LE(s.start, s.end);
    ASSERT_LE(s.end, text.size());
    EXPECT_EQ(s.markdown, text.substr(s.start, s.end - s.start));
    for (std::size_t offset : {s.start, s.end}) {
      // An offset equal to the text size has no byte to test; elsewhere a byte of the form
      // 10xxxxxx would mean a cut inside a character.
      if (offset < text.size()) {
        EXPECT_NE(static_cast<unsigned char>(text[offset]) & 0xC0, 0x80) << offset;
      }
    }
    rebuilt += s.markdown;
    if (i + 1 == sections.size()) break;
    ASSERT_LT(s.end, sections[i + 1].start);
    const std::string gap = text.substr(s.end, sections[i + 1].start - s.end);
    // A break that ends the text without a line feed leaves an empty last section: "a\n---" gives
    // [0,2) and [5,5), with the gap "---".
    const bool last_line = sections[i + 1].start == text.size() && gap.back() != '\n';
    const std::string line = last_line ? gap : gap.substr(0, gap.size() - 1);
    EXPECT_TRUE(last_line || gap.back() == '\n');
    EXPECT_THAT(line, Not(HasSubstr("\n")));
    EXPECT_TRUE(is_thematic_break(line)) << line;
    rebuilt += gap;
  }
  EXPECT_EQ(rebuilt, text);
}

TEST(MarkdownSections, RandomDocumentsSplitIntoWellFormedSections) {
  // Lines without fences or front matter: every thematic break splits, so n
  // of them give n + 1 sections.
  const std::vector<std::string> plain = {"text", "\u00e9t\u00e9 \U0001F600", "", "  ", "--", "- - -", "-*-",
                                          "a---", "\u200b---", "x\ry", "# title", "**bold**"};
  const std::vector<std::string> breaks = {"---", "***", "___", "  ----  ", "\u3000*****\u00a0", "---\r"};
  // Lines that open or close fences and front matter.
  const std::vector<std::string> fences = {"```", "```js", "~~~", "&&&&", "&&&&kanban", "$$$$", "   ````"};
  // The fixed seed gives the same documents on every run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    const bool with_fences = round % 2 == 1;
    const int lines = static_cast<int>(rng() % 14);
    std::string doc;
    std::size_t inserted_breaks = 0;
    for (int i = 0; i < lines; ++i) {
      if (i > 0) doc += rng() % 4 == 0 ? "\r\n" : "\n";
      const unsigned pick = rng() % 10;
      if (pick < 3) {
        doc += breaks[rng() % breaks.size()];
        ++inserted_breaks;
      } else if (with_fences && pick < 5) {
        doc += fences[rng() % fences.size()];
      } else {
        doc += plain[rng() % plain.size()];
      }
    }
    // Some documents thus end in a line feed and others do not, which reaches both forms of the
    // final gap.
    if (rng() % 3 == 0) doc += "\n";
    SCOPED_TRACE(doc);
    const auto sections = split_markdown_sections(doc);
    expect_well_formed(doc, sections);
    // The reply written straight from the document is the tree's text.
    EXPECT_EQ(written_sections(doc), dump_json(markdown_sections_json(sections)));
    // A first line of exactly "---" may open front matter instead of splitting, so such documents
    // are left out of the count.
    if (!with_fences && !doc.starts_with("---\n") && !doc.starts_with("---\r\n")) {
      EXPECT_EQ(sections.size(), inserted_breaks + 1);
    }
  }
}

}  // namespace
}  // namespace vc::tools
