// vc-invoke, run as a program: one line of JSON per reply, as a page would
// see it, for one command or a script of them.
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test_support.h"

namespace vc::app {
namespace {

using ::testing::StartsWith;

// vc-invoke prints exactly one line, as a page would see the reply.
TEST(VcInvoke, PrintsOneLineOfJson) {
  VC_REQUIRE_VC_INVOKE();
  struct Case {
    std::string args, out;
  };
  const Case cases[] = {
      {"--window main game_tick '{\"deltaMs\":5}'", R"({"error":"Command game_tick not allowed by ACL"})"},
      {"--window game-dev-map game_get_world '{}'", R"({"ok":null})"},
      {"cancel_analyze_folder '{\"requestId\":\"x\"}'", R"({"error":"No active analysis found for that requestId"})"},
      {"cancel_analyze_folder '{}'",
       R"({"error":"invalid args `requestId` for command `cancel_analyze_folder`: command cancel_analyze_folder missing required key requestId"})"},
  };
  for (const Case &c : cases) {
    const auto run = test::run_vc_invoke(c.args);
    EXPECT_EQ(run.out, c.out + "\n") << c.args;
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(test::run_vc_invoke("2>/dev/null").status, 2);
}

// A whole scripted game in one vc-invoke process.
TEST(VcInvoke, RunsAScriptedGameInOneProcess) {
  VC_REQUIRE_VC_INVOKE();
  const auto run = test::run_vc_invoke(
      "--window game-dev-map --script - <<'EOF'\n"
      "game_tick {\"deltaMs\":500}\n"
      "game_new_world {\"seed\":42}\n"
      "\n"
      "game_tick {\"deltaMs\":500}\n"
      "  game_tick   {\"deltaMs\": 500}  \n"
      "game_tick {not json\n"
      "game_get_world\n"
      "EOF");
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], R"({"error":"Game world not initialized"})");
  std::vector<std::int64_t> ticks;
  for (const int i : {1, 2, 3, 5}) {
    const OrderedJson line = OrderedJson::parse(lines[i]);
    ASSERT_TRUE(line.contains("ok")) << lines[i];
    ticks.push_back(line["ok"]["tickCount"].get<std::int64_t>());
  }
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 1, 2, 2}));
  EXPECT_THAT(lines[4], StartsWith(R"({"error":"vc-invoke: line 6: arguments are not JSON: )"));
  EXPECT_EQ(test::run_vc_invoke("--script /nonexistent/script 2>/dev/null").status, 2);
  EXPECT_EQ(test::run_vc_invoke("--script - game_tick 2>/dev/null").status, 2);
}

}  // namespace
}  // namespace vc::app
