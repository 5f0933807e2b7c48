#include "tools/match_rows.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(MatchRows, CommandResultKeepsMemberOrder) {
  auto result = extract_match_rows("12:00\nRed - Blue");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(dump_json(*result),
            R"([{"competition":"","time":"12:00","tip":"","home":"Red","away":"Blue","link":""}])");
}

}  // namespace
}  // namespace vc::tools
