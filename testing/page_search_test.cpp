// The assistant's local search in the real window: a pattern that needs too
// much work on some lines lists the rest of the matches and says how many
// lines it skipped.
#include <string>

#include <gtest/gtest.h>

#include "testing/page_test_support.h"

namespace vc::testing {
namespace {

TEST_F(PageTest, LocalSearchSaysHowManyLinesItSkipped) {
  TempHome home;
  TempDir notes;
  const std::string hard = std::string(40, 'a') + "b";
  notes.write("plan.md", "# Plan\naaa\n" + hard + "\n");
  notes.write("hard.md", hard + "\n" + hard + "\n");
  auto program = open_program();
  ASSERT_TRUE(program.ok()) << program.error();
  WebDriverSession &page = **program;
  ASSERT_TRUE(follow_link(page, "/assistant/", "[data-search-root]"));
  ASSERT_TRUE(type_into(page, "[data-search-root]", notes.path()).ok());
  ASSERT_TRUE(type_into(page, "[data-search-query]", "^(a+)+(?!x)$").ok());
  ASSERT_TRUE(click(page, "[data-search-regex]"));
  ASSERT_TRUE(click_when_enabled(page, "[data-search]"));
  EXPECT_EQ(poll_page(page, "const s = document.querySelector('[data-search-skipped]'); return s ? s.textContent.trim() : null;"),
            "3 lines skipped: the pattern needs too much work on them; every other line was searched.");
  const std::string results = R"JS(
    const list = document.querySelector("[data-search-results]");
    if (!list) return null;
    return [...list.querySelectorAll(":scope > li")].map(li => li.textContent.replace(/\s+/g, " ").trim()).sort().join("|");
  )JS";
  EXPECT_EQ(poll_page(page, results), "Plan plan.md2: aaa(1 line skipped)|hard.md hard.md(2 lines skipped)");
  keep_screenshot(page, "page-search-skipped.png");
}

}  // namespace
}  // namespace vc::testing
