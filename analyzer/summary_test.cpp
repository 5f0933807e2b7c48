/*
 * Checks the summary document at two levels. Two tests run the whole analysis on a temporary
 * folder, one empty and one filled with the small fixture repository, and so also cover the
 * markers placed before the summary. The third builds RepoFacts by hand and calls
 * write_repo_summary directly, which lets it put values right on the limits.
 */
#include "analyzer/summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/test_fixture.h"
#include "testing/golden.h"

namespace vc::analyzer {
namespace {

using test::analyze;
using testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(SummaryDocument, EmptyFolder) {
  TempDir t("empty");
  auto r = analyze(t.path());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->parts.size(), 1u);
  const std::string &part = r->parts[0];
  // The two marker lines do not come from write_repo_summary, whose own text starts at "# Repo
  // summary".
  const std::string head = "<!-- qel:toc -->\n<!-- cv:section title=\"Repo summary: empty (1/1)\" -->\n\n"
                           "# Repo summary - empty\n\n- Path: `" + r->repo.path + "`\n- Files: `0` | Size: `0` bytes\n\n"
                           "## Key files\n\nHigh-signal entry points and core modules:\n\n- (No reference data collected)\n\n"
                           "## Data model\n";
  EXPECT_THAT(part, StartsWith(head));
  // The placeholder and the note stand next to each other, which shows that no excerpts or largest
  // files came between them.
  EXPECT_THAT(part, HasSubstr("\n## README\n\n(No README excerpt found.)\n\n> Note: LICENSE files are intentionally "
                             "ignored in this summary (usually boilerplate)."));
  EXPECT_THAT(part, EndsWith("(usually boilerplate)."));
  EXPECT_THAT(part, Not(HasSubstr("## Largest files")));
  EXPECT_THAT(part, Not(HasSubstr("Ecosystems")));
}

TEST(SummaryDocument, ListsAndLimits) {
  RepoFacts f;
  f.name = "n";
  f.path = "/p";
  f.top_extensions = {{"", 2}, {".c", 1}};
  // Twelve entries meet a limit of ten: k9 is the last one shown, with score 12 - 9 = 3. Below,
  // nine sizes meet a limit of eight: f7 is the last, with 100 - 7 = 93 bytes.
  for (int i = 0; i < 12; ++i) f.top_referenced_files.push_back({"k" + std::to_string(i), 12u - i});
  for (int i = 0; i < 9; ++i) f.largest_files.push_back({100u - i, "f" + std::to_string(i)});
  std::string readme;
  for (int i = 0; i < 3499; ++i) readme += 'r';
  readme += "\xf0\x9f\x98\x80";  // one character outside the BMP, the 3500th
  for (int i = 0; i < 1500; ++i) readme += "\xc2\xa7";  // §
  f.readme_excerpt = readme;
  f.code_excerpts = {{"a.txt", "sample from src/", "  ", "plain"},
                     {"b.md", "doc: README.md", "markdown", "text\n```sh\nls\n```\nmore"}};
  const std::string doc = write_repo_summary(f, true);
  EXPECT_THAT(doc, HasSubstr("- Top file types: (no ext): 2, .c: 1\n"));
  EXPECT_THAT(doc, HasSubstr("- `k9` (reference score: 3)\n"));
  EXPECT_THAT(doc, Not(HasSubstr("`k10`")));
  EXPECT_THAT(doc, HasSubstr("- `f7` (93 bytes)\n"));
  EXPECT_THAT(doc, Not(HasSubstr("`f8`")));
  // 3499 one-byte letters and one four-byte character make 3500 characters in 3503 bytes. Counting
  // bytes or UTF-16 units would cut too early.
  EXPECT_THAT(doc, HasSubstr("\n" + readme.substr(0, 3503) + "\n"));
  EXPECT_THAT(doc, Not(HasSubstr("\xc2\xa7")));
  // Excerpt fences: a blank language gives a bare fence; an excerpt holding
  // its own fence gets a longer one.
  EXPECT_THAT(doc, HasSubstr("### a.txt - sample from src/\n```\nplain\n```\n\n"));
  EXPECT_THAT(doc, HasSubstr("### b.md - doc: README.md\n````markdown\ntext\n```sh\nls\n```\nmore\n````\n\n"));
  EXPECT_THAT(write_repo_summary(f, false), Not(HasSubstr("## Most referenced excerpts")));
}

// The whole summary of a small repository, against its golden file.
TEST(SummaryDocument, GoldenFile) {
  TempDir t("tiny");
  test::make_tiny_repo(t);
  auto r = analyze(t.path(), R"({"targetTokens":400})");
  ASSERT_TRUE(r.ok()) << r.error();
  // render_parts replaces the temporary root, so the golden file does not depend on where the test
  // ran.
  EXPECT_TRUE(testing::matches_golden("analyzer/testdata/tiny_summary.md", test::render_parts(*r)));
}

}  // namespace
}  // namespace vc::analyzer
