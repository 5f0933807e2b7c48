/*
 * Checks the starting wildlife by exact values for chosen seeds and by rules over whole generated
 * worlds. The ecology and creature tables are called directly, while herds and resource nodes are
 * mostly read from a seed 0 world, so those tests depend on village placement as well. Two made-up
 * maps, all water and all land, cover the cases where nothing fits.
 */
#include "game/wildlife.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/bootstrap.h"
#include "game/tables.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

TEST(SeedEcology, PopulationsOfSeedZeroAndAnotherSeed) {
  // In table order, because the loop compares by index.
  const std::vector<std::pair<const char *, std::uint32_t>> zero = {
      {"deer", 36}, {"boar", 18}, {"reef_fish", 72}, {"rabbit", 44}, {"goat", 20},     {"sheep", 24},
      {"wolf", 6},  {"crab", 40}, {"pack_mule", 10}, {"ox", 12},     {"chicken", 28}};
  const auto ecology = seed_ecology(0);
  ASSERT_EQ(ecology.size(), zero.size());
  for (std::size_t i = 0; i < zero.size(); ++i) {
    EXPECT_EQ(ecology[i].species_key, zero[i].first);
    EXPECT_EQ(ecology[i].current, zero[i].second) << zero[i].first;
    // Only index 2, reef_fish, starts out marked as hunted.
    EXPECT_EQ(ecology[i].hunted_recently, i == 2);
  }
  // 1000: 1000 mod 17 = 14, 1000 / 13 = 76 and 76 mod 5 = 1.
  EXPECT_EQ(seed_ecology(1000)[0].current, 50u);
  // Deer gain the 14 (36 + 14 = 50), wolves the 1 (6 + 1 = 7).
  EXPECT_EQ(seed_ecology(1000)[6].current, 7u);
  const auto creatures = seed_creatures();
  ASSERT_EQ(creatures.size(), 8u);
  EXPECT_EQ(creatures[1].creature_key, "shore_wraith");
  EXPECT_EQ(creatures[1].threat_level, CreatureThreatLevel::Whispered);
  // The tick is optional: a present 0 here differs from the absent value of creature 0 below.
  EXPECT_EQ(creatures[1].last_seen_tick, 0u);
  EXPECT_FALSE(creatures[0].last_seen_tick);
  for (const Creature &c : creatures) EXPECT_FALSE(c.active);
}

TEST(PlaceAnimalGroups, HerdsSplitOverTheVillages) {
  const GameWorld world = generate_world(0, std::nullopt);
  std::vector<std::uint32_t> wolves;
  std::vector<std::string> crabs;
  for (const AnimalHerd &h : world.animals) {
    if (h.species_key == "wolf") {
      wolves.push_back(h.population);
      EXPECT_EQ(h.behavior_state, "stalking");
    }
    if (h.species_key == "crab") crabs.push_back(h.id + "@" + std::to_string(*h.village_id));
    EXPECT_TRUE(species_fits_tile(*world.terrain_mask, h.species_key, h.tile_x, h.tile_y)) << h.id;
  }
  // Six wolves over four villages: 6 / 4 = 1 with 2 left over, so the first two herds get one
  // more.
  EXPECT_EQ(wolves, (std::vector<std::uint32_t>{2, 2, 1, 1}));
  EXPECT_EQ(crabs, (std::vector<std::string>{"animal-crab-1@1", "animal-crab-2@2"}));
}

TEST(PlaceAnimalGroups, NoFittingTileLeavesTheHerdOut) {
  const TerrainMask water{128, 80, std::vector<TileClass>(128 * 80, TileClass::DeepWater)};
  const auto herds = place_animal_groups(0, seed_ecology(0), {}, {}, water);
  // Only the fish find water; without villages each species has one herd,
  // except fish and crabs with two.
  ASSERT_EQ(herds.size(), 2u);
  EXPECT_EQ(herds[0].id, "animal-reef_fish-1");
  // Half of the 72 fish of seed 0, as the species has two herds.
  EXPECT_EQ(herds[0].population, 36u);
  EXPECT_FALSE(herds[0].village_id);
}

TEST(PlaceResourceNodes, OnlyOnOtherIslands) {
  const GameWorld world = generate_world(0, std::nullopt);
  const auto islands = island_id_map(*world.terrain_mask);
  // Six kinds for each of four villages.
  ASSERT_EQ(world.resource_nodes.size(), 24u);
  for (const ResourceNode &n : world.resource_nodes) {
    const VillagePlan *plan = plan_of_village(world.village_plans, *n.village_id);
    ASSERT_NE(plan, nullptr);
    // Tiles are stored row by row, and 128 is the map width, so the index is y * 128 + x.
    const auto home = islands[static_cast<std::size_t>(plan->site.core_y * 128 + plan->site.core_x)];
    EXPECT_NE(n.island_id, home) << n.id;
    EXPECT_TRUE(n.active);
    EXPECT_GE(n.remaining_yield, 10u);
  }
  EXPECT_EQ(world.resource_nodes[0].id, "timber-stand-1");

  // One island covering the whole map leaves nowhere to put a node.
  const TerrainMask all_land{128, 80, std::vector<TileClass>(128 * 80, TileClass::Land)};
  // Every tile then shares the home island's id, so no candidate is left.
  const GameWorld one_island = generate_world(0, all_land);
  EXPECT_THAT(one_island.resource_nodes, IsEmpty());
}

}  // namespace
}  // namespace vc::game
