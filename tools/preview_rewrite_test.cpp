#include "tools/preview_rewrite.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/regex.h"
#include "tools/commands.h"
#include "tools/testdata/markdown_cases.h"

namespace vc::tools {
namespace {

TEST(PreviewRewrite, SharedCases) {
  for (const Json &c : testdata::markdown_cases().at("rewrite")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    AssetMap assets;
    for (const auto &[id, url] : c.at("assetMap").items()) assets.emplace(id, url.get<std::string>());
    EXPECT_EQ(rewrite_preview(testdata::case_text(c.at("markdown")), assets), c.at("expected").get<std::string>());
  }
}

TEST(PreviewRewrite, PassesRunInOrderOnEachOthersOutput) {
  // The asset pass runs first, so a link inside a Mermaid fence (a code
  // fence to the asset pass) is left alone and carried into the block; the
  // table meta pass then sees the block's lines and skips the ampersand
  // fence.
  const std::string md =
      "![a](asset://img-1)\n```mermaid\nA[asset://img-1]\n```\nTABLE cols=2\n&&&&chart\ntable x=1\n&&&&";
  auto out = rewrite_preview_markdown(md, {{"img-1", "blob:one"}});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out,
            "![a](blob:one)\n\n::Mermaid\n---\ncode: |\n  A[asset://img-1]\n---\n::\n\n"
            "<span class=\"hidden\" data-export-ignore data-qel-table-meta64=\"cWVsOnRhYmxlIGNvbHM9Mg==\"></span>\n"
            "&&&&chart\ntable x=1\n&&&&");
}

TEST(PreviewRewrite, UnclosedFencesAtScale) {
  // An unclosed fence near the start of a large text makes the lazy body of
  // the fence patterns scan to the end at every attempt; the passes must
  // still finish and leave the text (all inside a code fence) as it is.
  for (const std::string opening : {"```mermaid\n", "```vellumcraft-youtube\n"}) {
    std::string md = opening;
    for (int i = 0; i < 200000; ++i) md += "node" + std::to_string(i) + " --> x asset://a\n";
    EXPECT_EQ(rewrite_preview(md, {}), md);
  }
}

// The fence blocks are found by a scanner that stands for a backtracking
// pattern; the pattern, kept here as the reference, must find the same
// blocks one after another in random documents built from the pieces that
// matter to it: fences of both kinds, line feeds and other white space
// (U+180E, U+2028), stray backticks and invalid UTF-8. The table meta
// patterns, made possessive, must agree with their first form too.
std::string random_document(std::mt19937 &rng) {
  static const char *const kPieces[] = {
      "```mermaid", "```vellumcraft-youtube", "```", "```", "`", "\n", "\n", "\n", "\n```", " ", "\t", "\r", "\r\n",
      "\xE1\xA0\x8E", "\xE2\x80\xA8", "x", "graph", "\xC3\xA9", "\xFF", "\xE2\x82", "-->", "=", "table ", "<!--",
      "qel:table", "Table", "<!-- qel:table x=1 -->"};
  std::string doc;
  const std::size_t pieces = rng() % 40;
  for (std::size_t i = 0; i < pieces; ++i) doc += kPieces[rng() % std::size(kPieces)];
  return doc;
}

TEST(PreviewRewrite, ScannersAgreeWithTheirPatterns) {
  const Regex fence[] = {Regex::fixed(R"((?m)^```mermaid\s*\n([\s\S]*?)\n```)"),
                         Regex::fixed(R"((?m)^```vellumcraft-youtube\s*\n([\s\S]*?)\n```)")};
  const char *const info[] = {"mermaid", "vellumcraft-youtube"};
  const Regex table_meta[][2] = {
      {Regex::fixed(R"((?i)^<!--\s*qel:table\b([\s\S]*?)-->\s*$)"),
       Regex::fixed(R"((?i)^<!--\s*+qel:table\b([\s\S]*?)-->\s*+$)")},
      {Regex::fixed(R"((?i)^table\b([\s\S]*=.*)$)"), Regex::fixed(R"((?i)^table\b((?>[\s\S]*=).*+)$)")}};
  std::mt19937 rng(17);
  std::size_t blocks = 0;
  for (int n = 0; n < 100000; ++n) {
    const std::string doc = random_document(rng);
    SCOPED_TRACE(::testing::PrintToString(doc));
    for (int k = 0; k < 2; ++k) {
      RegexMatch m(fence[k]);
      FenceBlockFinder finder(doc, info[k]);
      FenceBlockFinder::Block block;
      std::size_t from = 0;
      for (;;) {
        const bool found = finder.find(from, block);
        ASSERT_EQ(found, *fence[k].find(doc, from, m));
        if (!found) break;
        ++blocks;
        ASSERT_EQ(block.start, m.start());
        ASSERT_EQ(block.end, m.end());
        ASSERT_EQ(block.body_start, m.start(1));
        ASSERT_EQ(block.body_end, m.end(1));
        from = block.end;
      }
    }
    for (const auto &[before, after] : table_meta) {
      RegexMatch a(before), b(after);
      const bool found = *before.find(doc, a);
      ASSERT_EQ(found, *after.find(doc, b));
      if (found) {
        ASSERT_EQ(a[1], b[1]);
      }
    }
  }
  EXPECT_GT(blocks, 1000u);
}

// A fence left open before a long run of line feeds made the fence
// patterns backtrack for a time quadratic in the run (seconds at this
// size); it must give its answer at once.
TEST(PreviewRewrite, OpenFenceBeforeLongRunOfLineFeeds) {
  constexpr std::size_t kSize = 100000;
  for (const std::string info : {"mermaid", "vellumcraft-youtube"}) {
    SCOPED_TRACE(info);
    const std::string md = "```" + info + std::string(kSize, '\n') + "x";
    EXPECT_EQ(rewrite_preview(md, {}), md);
  }
  // Closed after the run, the fence becomes a block holding the last line.
  EXPECT_EQ(rewrite_preview("```mermaid" + std::string(kSize, '\n') + "x\n```", {}),
            "\n::Mermaid\n---\ncode: |\n  x\n---\n::\n");
}

}  // namespace
}  // namespace vc::tools
