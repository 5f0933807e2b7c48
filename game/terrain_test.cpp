#include "game/terrain.h"
#include "game/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vc::game {
namespace {

using ::testing::IsEmpty;

// '#' land, '~' fresh water, '.' shallow water, 'D' deep water.
TerrainMask grid_of(const std::vector<std::string> &rows) {
  TerrainMask grid;
  grid.rows = static_cast<std::int32_t>(rows.size());
  grid.cols = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  for (const std::string &row : rows) {
    for (const char c : row) {
      grid.tiles.push_back(c == '#'   ? TileClass::Land
                           : c == '~' ? TileClass::FreshWater
                           : c == 'D' ? TileClass::DeepWater
                                      : TileClass::ShallowWater);
    }
  }
  return grid;
}

using test::land;

TEST(TileNames, RoundTripAndRefuseOthers) {
  for (const TileClass t : {TileClass::Land, TileClass::FreshWater, TileClass::ShallowWater, TileClass::DeepWater}) {
    EXPECT_EQ(parse_tile_class(json_name(t)), t);
  }
  EXPECT_EQ(json_name(TileClass::FreshWater), "fresh-water");
  EXPECT_EQ(json_name(Biome::FertileBelt), "fertile-belt");
  EXPECT_EQ(json_name(Biome::SpiritSite), "spirit-site");
  EXPECT_EQ(parse_tile_class("Land"), std::nullopt);
  EXPECT_EQ(parse_tile_class("water"), std::nullopt);
  EXPECT_EQ(unknown_tile_class_message("lava"),
            "unknown variant `lava`, expected one of `land`, `fresh-water`, `shallow-water`, `deep-water`");
}

TEST(LabelIslands, ComponentsOrderAndCentres) {
  const TerrainMask grid = grid_of({
      "##..#",
      "#~..#",
      "....#",
      ".#...",
      "#....",
  });
  const std::vector<Island> islands = label_islands(grid);
  ASSERT_EQ(islands.size(), 4u);
  // Largest first: the 4-tile block with its fresh-water tile.
  EXPECT_EQ(islands[0].area, 4u);
  EXPECT_EQ(islands[0].cells, (std::vector<GridPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(islands[0].center_x, 0);  // 2 / 4 truncated
  EXPECT_EQ(islands[0].center_y, 0);
  EXPECT_EQ(islands[1].area, 3u);
  EXPECT_EQ(islands[1].center_x, 4);
  EXPECT_EQ(islands[1].center_y, 1);
  // (1,3) and (0,4) touch only diagonally: two islands of one tile, in scan order.
  EXPECT_EQ(islands[2].cells, (std::vector<GridPoint>{{1, 3}}));
  EXPECT_EQ(islands[3].cells, (std::vector<GridPoint>{{0, 4}}));
}

TEST(LabelIslands, BreadthFirstOrderAndTruncatedCentre) {
  const TerrainMask l_shape = grid_of({"##", ".#"});
  const std::vector<Island> islands = label_islands(l_shape);
  ASSERT_EQ(islands.size(), 1u);
  EXPECT_EQ(islands[0].cells, (std::vector<GridPoint>{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_EQ(islands[0].center_x, 0);  // (0 + 1 + 1) / 3
  EXPECT_EQ(islands[0].center_y, 0);

  const TerrainMask plus = grid_of({".#.", "###", ".#."});
  EXPECT_EQ(label_islands(plus)[0].cells, (std::vector<GridPoint>{{1, 0}, {1, 1}, {0, 1}, {2, 1}, {1, 2}}));
}

TEST(LabelIslands, DegenerateGrids) {
  EXPECT_THAT(label_islands(grid_of({"...", "DDD"})), IsEmpty());
  EXPECT_THAT(label_islands(TerrainMask{}), IsEmpty());
  EXPECT_THAT(label_islands(TerrainMask{-3, 2, {TileClass::Land}}), IsEmpty());
  // Fewer tiles than cols x rows: the missing ones are never land.
  const TerrainMask short_grid{3, 2, {TileClass::Land, TileClass::Land, TileClass::ShallowWater, TileClass::Land}};
  const auto islands = label_islands(short_grid);
  ASSERT_EQ(islands.size(), 1u);
  EXPECT_EQ(islands[0].cells, (std::vector<GridPoint>{{0, 0}, {1, 0}, {0, 1}}));
  // A huge declared size with few tiles stays cheap.
  const TerrainMask huge{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                         {TileClass::Land, TileClass::Land}};
  EXPECT_EQ(label_islands(huge).size(), 1u);
}

TEST(IslandIdMap, NumbersIslandsLargestFirst) {
  const TerrainMask grid = grid_of({"#.##", "..##"});
  const auto map = island_id_map(grid);
  ASSERT_EQ(map.size(), 8u);
  const std::vector<std::optional<std::uint32_t>> expected = {2, std::nullopt, 1, 1, std::nullopt, std::nullopt, 1, 1};
  EXPECT_EQ(map, expected);
  const auto water = island_id_map(grid_of({"..", "DD"}));
  ASSERT_EQ(water.size(), 4u);
  for (const auto &entry : water) EXPECT_FALSE(entry.has_value());
  EXPECT_THAT(island_id_map(TerrainMask{0, 5, {}}), IsEmpty());
  EXPECT_THAT(island_id_map(TerrainMask{65536, 65536, {TileClass::Land}}), IsEmpty());  // beyond the cap
  // A grid with too few tiles still gets cols x rows entries.
  EXPECT_EQ(island_id_map(TerrainMask{3, 3, {TileClass::Land}}).size(), 9u);
}

TEST(FootprintFitsTerrain, LandDocksAndDegenerateFootprints) {
  const TerrainMask grid = grid_of({
      "#####",
      "#####",
      "###~#",
      "#####",
  });
  EXPECT_TRUE(footprint_fits_terrain(nullptr, -50, -50, 3, 3, "dock"));  // no grid: anything fits
  EXPECT_TRUE(footprint_fits_terrain(&grid, 0, 0, 2, 2, "house"));
  EXPECT_FALSE(footprint_fits_terrain(&grid, 2, 1, 2, 2, "house"));  // covers fresh water
  EXPECT_FALSE(footprint_fits_terrain(&grid, 4, 0, 2, 1, "house"));  // off the right edge
  EXPECT_FALSE(footprint_fits_terrain(&grid, -1, 0, 1, 1, "house"));
  EXPECT_FALSE(footprint_fits_terrain(&grid, 0, 0, 1, 1, "dock"));     // land, no water beside it
  EXPECT_TRUE(footprint_fits_terrain(&grid, 3, 3, 1, 1, "dock"));      // fresh water above
  EXPECT_TRUE(footprint_fits_terrain(&grid, 4, 2, 1, 1, "fish-pier"));  // fresh water to the left
  EXPECT_TRUE(footprint_fits_terrain(&grid, 0, 0, 1, 1, "Dock"));  // only the exact kinds need water
  EXPECT_TRUE(footprint_fits_terrain(&grid, 100, 100, 0, 1, "house"));  // no tiles
  EXPECT_FALSE(footprint_fits_terrain(&grid, 3, 3, 0, 1, "dock"));
  EXPECT_FALSE(footprint_fits_terrain(&grid, 0, 0, 4294967295u, 4294967295u, "house"));
  EXPECT_TRUE(footprint_fits_terrain(&grid, 0, 0, 0, 4294967295u, "house"));
  EXPECT_FALSE(footprint_fits_terrain(&grid, std::numeric_limits<std::int32_t>::max(), 0, 2, 1, "house"));
  // Water outside the grid does not count for a dock at the edge.
  EXPECT_FALSE(footprint_fits_terrain(&grid, 0, 0, 1, 1, "fish-pier"));
}

TEST(FootprintIsFree, FixedBoundsOccupiedTilesAndTerrain) {
  const TerrainMask grid = land(128, 80);
  const TerrainMask big = land(200, 120);
  CellKeySet occupied{"12,7"};
  EXPECT_TRUE(footprint_is_free(occupied, &grid, 1, 1, 2, 2, "house"));
  EXPECT_FALSE(footprint_is_free(occupied, &grid, 0, 5, 1, 1, "house"));   // x = 0 is border
  EXPECT_FALSE(footprint_is_free(occupied, &grid, 126, 5, 2, 1, "house"));  // second tile at x = 127
  EXPECT_TRUE(footprint_is_free(occupied, &grid, 126, 78, 1, 1, "house"));
  EXPECT_FALSE(footprint_is_free(occupied, &grid, 5, 78, 1, 2, "house"));
  EXPECT_FALSE(footprint_is_free(occupied, &big, 130, 10, 1, 1, "house"));  // same bounds on a bigger grid
  EXPECT_FALSE(footprint_is_free(occupied, &grid, 11, 6, 2, 2, "house"));   // covers 12,7
  EXPECT_TRUE(footprint_is_free(occupied, nullptr, 11, 8, 2, 2, "dock"));   // no grid: the bounds decide
  EXPECT_FALSE(footprint_is_free(occupied, &grid, 5, 5, 1, 1, "dock"));     // free but no water
  EXPECT_TRUE(footprint_is_free(occupied, &grid, 0, 0, 0, 4294967295u, "house"));  // no tiles: terrain decides
  EXPECT_FALSE(footprint_is_free(occupied, &grid, 5, 5, 4294967295u, 1, "house"));
}

TEST(TerrainFieldUpdate, PinnedValuesAndShapes) {
  const TerrainMask grid = grid_of({"#~", ".D"});
  const TerrainFields f = terrain_field_update(42, grid);
  ASSERT_EQ(f.moisture.size(), 4u);
  ASSERT_EQ(f.dry_streak.size(), 4u);
  // Values checked against the formula evaluated step by step in single
  // precision with an exact sine: any change of evaluation order, constants
  // or sine shows here.
  const std::vector<float> moisture = {0x1.41d70ap-2f, 0x1.b21c28p-1f, 0x1.ba3d7p-1f, 0x1.e1b334p-1f};
  const std::vector<float> stability = {0x1.8a70a4p-1f, 0x1.028a3cp-1f, 0x1.e5851ep-2f, 0x1.4f28f6p-2f};
  EXPECT_EQ(f.moisture, moisture);
  EXPECT_EQ(f.stability, stability);
  for (std::size_t i = 0; i < 4; ++i) {
    for (const auto *layer : {&f.moisture, &f.heat, &f.fertility, &f.stability}) {
      EXPECT_GE((*layer)[i], 0.0f);
      EXPECT_LE((*layer)[i], 1.0f);
    }
    EXPECT_EQ(f.wet_streak[i], 0);
    EXPECT_EQ(f.dry_streak[i], 0);
  }
  // The same seed and grid give the same fields; seed 0 is used as it is.
  EXPECT_EQ(terrain_field_update(42, grid), f);
  EXPECT_NE(terrain_field_update(0, grid), terrain_field_update(0x9e3779b97f4a7c15ull, grid));
  // One entry per tile that exists: a 2 x 2 grid with 3 tiles has 3 entries.
  TerrainMask short_grid = grid;
  short_grid.tiles.pop_back();
  EXPECT_EQ(terrain_field_update(42, short_grid).heat.size(), 3u);
  EXPECT_THAT(terrain_field_update(42, TerrainMask{-2, 2, {TileClass::Land}}).moisture, IsEmpty());
  // Seeds near the top wrap when the offsets are added, without harm.
  const TerrainFields top = terrain_field_update(std::numeric_limits<std::uint64_t>::max(), grid);
  EXPECT_EQ(top.fertility.size(), 4u);
}

TEST(TravelCostAndYield, FormulasOnKnownFields) {
  const TerrainMask grid = grid_of({"##", "##"});
  TerrainFields fields;
  fields.moisture = {0.58f, 1.0f, 0.0f, 0.5f};
  fields.heat = {0.5f, 1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
  fields.fertility = {1.0f, 0.0f, 0.0f, 0.5f};
  fields.stability = {1.0f, 0.0f, 0.0f, 0.5f};

  // Firm, temperate, not waterlogged ground costs nothing; the worst tile
  // costs 0.35 + 0.72 + 3.2.
  EXPECT_EQ(travel_cost(&fields, &grid, 0, 0), 0.0f);
  EXPECT_EQ(travel_cost(&fields, &grid, 1, 0), 0.5f * 0.7f + (0.3f * 2.4f + 1.0f * 3.2f));
  EXPECT_NEAR(travel_cost(&fields, &grid, 1, 0), 4.27f, 1e-6f);
  EXPECT_EQ(travel_cost(&fields, &grid, 2, 0), 0.0f);  // off the grid
  EXPECT_EQ(travel_cost(&fields, &grid, -1, 0), 0.0f);
  EXPECT_EQ(travel_cost(nullptr, &grid, 0, 0), 0.0f);
  EXPECT_EQ(travel_cost(&fields, nullptr, 0, 0), 0.0f);

  // Moisture 0.58, fertility 1, stability 1: 1.19 x 1.34 = 1.5946.
  const float best = (1.0f * 0.45f + 0.74f) * ((1.0f * 0.62f + 0.72f) * (1.0f - 1.35f * 0.0f));
  EXPECT_EQ(terrain_yield_factor(&fields, &grid, 0, 0), best);
  EXPECT_NEAR(best, 1.5946f, 1e-6f);
  EXPECT_EQ(terrain_yield_factor(&fields, &grid, 1, 0), 0.45f);  // clamped up
  EXPECT_EQ(terrain_yield_factor(&fields, &grid, 0, 2), 1.0f);  // off the grid
  EXPECT_EQ(terrain_yield_factor(nullptr, nullptr, 0, 0), 1.0f);
  const float mid = (0.5f * 0.45f + 0.74f) * ((0.5f * 0.62f + 0.72f) * (1.0f - 1.35f * std::fabs(0.5f - 0.58f)));
  EXPECT_EQ(terrain_yield_factor(&fields, &grid, 1, 1), mid);

  // A field list shorter than the grid: tiles past its end have no sample.
  fields.stability.resize(2);
  EXPECT_FALSE(terrain_sample(&fields, &grid, 0, 1).has_value());
  EXPECT_EQ(travel_cost(&fields, &grid, 0, 1), 0.0f);
  EXPECT_TRUE(terrain_sample(&fields, &grid, 1, 0).has_value());
}

}  // namespace
}  // namespace vc::game
