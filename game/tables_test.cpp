/*
 * Checks the fixed name tables row by row, then the tile test at and beyond the edges of a small
 * grid, and the digit reader around the largest 64-bit value. Expected values are written out as
 * literals, so a change to a table row has to be repeated here. The tests are independent of one
 * another.
 */
#include "game/tables.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vc::game {
namespace {

TEST(CreatureTable, TiersAndNames) {
  struct Case {
    const char *key;
    int tier;
    const char *name;
  };
  const Case cases[] = {
      {"ember_wyrm", 0, "Cinder Wyrm"},
      {"shore_wraith", 1, "Saltbound Wraith"},
      {"tide_leviathan", 1, "Leviathan Below"},
      {"storm_dragon", 2, "Tempest Sovereign"},
      {"sky_manticore", 2, "Sky Manticore"},
      {"aurora_phoenix", 2, "Aurora Phoenix"},
      {"deep_titan", 3, "Titan Understone"},
      {"crystal_burrower", 3, "Crystal Burrower"},
      {"Deep_Titan", 0, "Ancient Creature"},  // keys are case-sensitive
      {"", 0, "Ancient Creature"},
      {"kraken", 0, "Ancient Creature"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(creature_tier(c.key), c.tier) << c.key;
    EXPECT_EQ(creature_display_name(c.key), c.name) << c.key;
  }
}

TEST(AnimalTable, BehaviourLabels) {
  // The last two rows, a capitalised key and an unlisted animal, both fall through to the default
  // label.
  const std::pair<const char *, const char *> cases[] = {
      {"deer", "grazing"},     {"sheep", "grazing"},    {"boar", "rooting"},     {"goat", "climbing"},
      {"wolf", "stalking"},    {"crab", "scuttling"},   {"rabbit", "burrowing"}, {"chicken", "foraging"},
      {"reef_fish", "shoaling"}, {"ox", "hauling"},      {"pack_mule", "hauling"}, {"Wolf", "roaming"},
      {"bear", "roaming"},
  };
  for (const auto &[species, label] : cases) EXPECT_EQ(animal_behavior_name(species), label) << species;
}

TEST(SpeciesFitsTile, WaterForFishLandForTheRest) {
  // 3 x 2: land, fresh, shallow / deep, land, (missing)
  TerrainMask grid{3, 2, {TileClass::Land, TileClass::FreshWater, TileClass::ShallowWater, TileClass::DeepWater,
                          TileClass::Land}};
  // Tiles are stored row by row, so position (x, y) is entry y x 3 + x of the list above.
  EXPECT_TRUE(species_fits_tile(grid, "deer", 0, 0));
  EXPECT_FALSE(species_fits_tile(grid, "deer", 2, 0));  // shallow water
  EXPECT_FALSE(species_fits_tile(grid, "reef_fish", 0, 0));
  EXPECT_TRUE(species_fits_tile(grid, "reef_fish", 1, 0));
  EXPECT_TRUE(species_fits_tile(grid, "reef_fish", 2, 0));
  // Entry 3 is deep water, which completes the three water classes for the fish.
  EXPECT_TRUE(species_fits_tile(grid, "reef_fish", 0, 1));
  EXPECT_TRUE(species_fits_tile(grid, "wolf", 1, 1));
  // The position is inside the 3 x 2 grid, but its index 5 equals the number of tiles.
  EXPECT_FALSE(species_fits_tile(grid, "wolf", 2, 1));  // past the tile list
  EXPECT_FALSE(species_fits_tile(grid, "wolf", 3, 0));
  EXPECT_FALSE(species_fits_tile(grid, "wolf", 0, 2));
  // Read as unsigned, -1 becomes 4294967295, an index far past the five tiles.
  EXPECT_FALSE(species_fits_tile(grid, "wolf", -1, 0));
  EXPECT_FALSE(species_fits_tile(grid, "wolf", 0, -1));
  EXPECT_FALSE(species_fits_tile(grid, "wolf", std::numeric_limits<std::int32_t>::min(), 1));
  const TerrainMask empty{};
  EXPECT_FALSE(species_fits_tile(empty, "deer", 0, 0));
  // The list does hold a land tile at index 0, so the refusal must come from the negative column
  // count.
  const TerrainMask negative{-4, 2, {TileClass::Land}};
  EXPECT_FALSE(species_fits_tile(negative, "deer", 0, 0));
}

TEST(IdNumber, DigitsInOrder) {
  // The long mixed id spells the largest u64 followed by a 0, so it passes the limit at its very
  // last digit. The two plain numbers before it sit exactly on the limit and one above it.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"villager-12", 12},
      {"boat-trade-3-7", 37},
      {"village-site-12", 12},
      {"", 0},
      {"no digits", 0},
      {std::string(21, '9'), 0},  // above the largest u64
      {std::string(20, '0') + "7", 7},  // leading zeros do not count against the limit
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 0},
      {"x1y8z4467440737095516150", 0},
      {"card-\xc3\xa9-9", 9},
  };
  for (const auto &[id, number] : cases) EXPECT_EQ(id_number(id), number) << id;
}

}  // namespace
}  // namespace vc::game
