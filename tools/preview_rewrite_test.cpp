#include "tools/preview_rewrite.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vc::tools
