// The Markdown commands end to end through vc-invoke: grant check, argument
// reading in order, body and the one JSON reply.
#include <gtest/gtest.h>

#include "app/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

TEST(MarkdownCommands, RepliesThroughTheDispatcher) {
  VC_REQUIRE_VC_INVOKE();
  struct Case {
    std::string args, out;
  };
  const Case cases[] = {
      {R"(split_markdown_into_sections '{"markdown":"a\n---\nb"}')",
       R"({"ok":[{"index":0,"start":0,"end":2,"markdown":"a\n"},{"index":1,"start":6,"end":7,"markdown":"b"}]})"},
      {R"(rewrite_preview_markdown '{"markdown":"![x](asset://a1)\nTable id=t2","assetMap":{"a1":"blob:x"}}')",
       R"({"ok":"![x](blob:x)\n<span class=\"hidden\" data-export-ignore data-qel-table-meta64=\"cWVsOnRhYmxlIGlkPXQy\"></span>"})"},
      {R"(extract_match_rows '{"markdown":"12:00\nRed - Blue"}')",
       R"({"ok":[{"competition":"","time":"12:00","tip":"","home":"Red","away":"Blue","link":""}]})"},
      // Arguments are read in order; the first bad one answers.
      {R"(rewrite_preview_markdown '{"assetMap":{"a":1}}')",
       "{\"error\":\"invalid args `markdown` for command `rewrite_preview_markdown`: command "
       "rewrite_preview_markdown missing required key markdown\"}"},
      {R"(rewrite_preview_markdown '{"markdown":"x","assetMap":{"a":1}}')",
       "{\"error\":\"invalid args `assetMap` for command `rewrite_preview_markdown`: invalid type: integer `1`, "
       "expected a string\"}"},
      {R"(split_markdown_into_sections '{"markdown":null}')",
       "{\"error\":\"invalid args `markdown` for command `split_markdown_into_sections`: invalid type: null, "
       "expected a string\"}"},
      {R"(--window game-dev-map extract_match_rows '{"markdown":""}')",
       R"({"error":"Command extract_match_rows not allowed by ACL"})"},
  };
  for (const Case &c : cases) EXPECT_EQ(vc::app::test::run_vc_invoke(c.args).out, c.out + "\n") << c.args;
}

}  // namespace
