/*
 * Pins the defaults of a newly made world, the staleness check on terrain layers, and the
 * iteration order of its id-keyed maps. No world is generated, so a failure points at the record
 * itself.
 */
#include "game/world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/terrain.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

TEST(WorldRecord, FreshDefaultsAndStaleTerrainFields) {
  const GameWorld world;
  // Days count from 1, and the first day begins at hour 8.
  EXPECT_EQ(world.clock, (GameClock{0, 0, 1, 0, 8.0f}));
  EXPECT_EQ(world.terrain_revision, 0u);
  EXPECT_EQ(world.next_mc_operation_number, 1u);
  EXPECT_EQ(world.coastline_event_cooldown_ticks, 0u);
  EXPECT_EQ(world.card_runtime.interval_ms, 5000u);
  EXPECT_EQ(world.card_runtime.cap_ms, 25000u);
  EXPECT_EQ(world.card_runtime.hand_size_max, 5);
  EXPECT_EQ(world.card_runtime.next_instance_number, 1u);
  EXPECT_FALSE(world.card_runtime.last_outcome.has_value());
  EXPECT_THAT(world.mc_operations, IsEmpty());

  GameWorld w;
  EXPECT_TRUE(terrain_fields_stale(w));  // no fields
  w.terrain_mask = TerrainMask{2, 1, {TileClass::Land, TileClass::DeepWater}};
  w.terrain_fields = terrain_field_update(w.seed, *w.terrain_mask);
  EXPECT_FALSE(terrain_fields_stale(w));
  // One layer a single tile short is enough, even with the other five intact.
  w.terrain_fields->dry_streak.pop_back();
  EXPECT_TRUE(terrain_fields_stale(w));
  w.terrain_fields = terrain_field_update(w.seed, *w.terrain_mask);
  // Now the mask grows to 3 tiles while all layers still hold 2.
  w.terrain_mask->tiles.push_back(TileClass::Land);
  EXPECT_TRUE(terrain_fields_stale(w));

  // Maps keyed by villager id iterate in ascending id, whatever the
  // insertion order.
  w.villager_life_journals[10] = {};
  w.villager_life_journals[9] = {};
  w.villager_life_journals[100] = {};
  std::vector<std::uint64_t> ids;
  for (const auto &[id, entries] : w.villager_life_journals) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{9, 10, 100}));
}

}  // namespace
}  // namespace vc::game
