/*
 * Pushes events into an empty world and checks both records: villager events reach the feed and
 * the journal, and each list drops its oldest entries at its own cap.
 */
#include "game/journal.h"

#include <gtest/gtest.h>

namespace vc::game {
namespace {

RuntimeEvent event(std::uint64_t tick, const char *category, std::optional<std::uint64_t> villager,
                   std::optional<std::uint64_t> village = std::nullopt) {
  // The title carries the tick, so an entry shows which event it came from.
  return RuntimeEvent{tick, category, "t" + std::to_string(tick), "b", villager, village};
}

TEST(PushEvent, VillagerEventsAlsoGoToTheJournal) {
  GameWorld world;
  push_event(world, event(1, "combat", 42));
  push_event(world, event(2, "food", std::nullopt, 3));  // a village alone: no journal
  push_event(world, event(3, "Food", 42));
  ASSERT_EQ(world.recent_events.size(), 3u);
  EXPECT_EQ(world.recent_events[1].village_id, 3u);
  ASSERT_EQ(world.villager_life_journals.size(), 1u);  // created for an id without a villager
  const auto &journal = world.villager_life_journals.at(42);
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0], (VillagerLifeEntry{1, "combat", "combat", "high", "t1", "b"}));
  EXPECT_EQ(journal[1].domain, "world");  // categories match case-sensitively
  EXPECT_EQ(journal[1].severity, "info");
}

TEST(PushEvent, ListsKeepTheNewestUpToTheirCaps) {
  GameWorld world;
  // 481 events are one past the feed's cap of 480, so tick 1 falls out there. The journal keeps
  // 200 of the same events, so its oldest is 481 - 200 + 1 = 282.
  for (std::uint64_t t = 1; t <= 481; ++t) push_event(world, event(t, "need", 7));
  ASSERT_EQ(world.recent_events.size(), kMaxRecentEvents);
  EXPECT_EQ(world.recent_events.front().tick, 2u);
  EXPECT_EQ(world.recent_events.back().tick, 481u);
  const auto &journal = world.villager_life_journals.at(7);
  ASSERT_EQ(journal.size(), kMaxJournalEntries);
  EXPECT_EQ(journal.front().tick, 282u);
  EXPECT_EQ(journal.back().tick, 481u);
  EXPECT_EQ(journal.back().domain, "needs");
  EXPECT_EQ(journal.back().severity, "medium");
}

}  // namespace
}  // namespace vc::game
