/*
 * Checks that the served commands have names of allowed length, that no name occurs twice and that
 * looking a name up leads back to the very same entry.
 */
#include "app/command_table.h"

#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "app/test_support.h"

namespace vc::app {
namespace {

TEST(CommandTable, NamesWithinLengthLimitsFoundByTheirExactName) {
  std::set<std::string_view> seen;
  for (const CommandEntry *entry : test::served_entries()) {
    EXPECT_GE(entry->name.size(), 9u);
    EXPECT_LE(entry->name.size(), 28u);
    EXPECT_TRUE(seen.insert(entry->name).second) << "listed twice: " << entry->name;
    EXPECT_EQ(find_command(entry->name), entry);
  }
  // Differs from the real name only in its first letter's case.
  EXPECT_EQ(find_command("Game_get_world"), nullptr);
  EXPECT_NE(find_command("game_get_world"), nullptr);
}

}  // namespace
}  // namespace vc::app
