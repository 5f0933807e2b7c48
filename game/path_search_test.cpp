// Grid path search: step costs, target costs, the search and its budget,
// and the per-villager path cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/path_search.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

// A grid from rows of characters: '.' land, 'f' fresh, 's' shallow, 'd' deep.
TerrainMask grid(const std::vector<std::string> &rows) {
  TerrainMask m;
  m.rows = static_cast<std::int32_t>(rows.size());
  m.cols = static_cast<std::int32_t>(rows[0].size());
  for (const std::string &row : rows) {
    for (const char c : row) {
      m.tiles.push_back(c == 'f'   ? TileClass::FreshWater
                        : c == 's' ? TileClass::ShallowWater
                        : c == 'd' ? TileClass::DeepWater
                                   : TileClass::Land);
    }
  }
  return m;
}

constexpr Walker kAdult{false, LifeStage::Adult};
constexpr Walker kSailor{true, LifeStage::Adult};
constexpr Walker kChild{false, LifeStage::Child};

TEST(PathSearch, StepCosts) {
  const TerrainMask g = grid({".fsd"});
  const PathTerrain t{&g, nullptr};
  struct Case {
    const char *name;
    Walker walker;
    std::int32_t x, y;
    StepCost cost;
  };
  const Case cases[] = {
      {"land", kAdult, 0, 0, {true, 1.0f}},
      {"fresh water", kAdult, 1, 0, {true, 2.4f}},
      {"shallow water", kAdult, 2, 0, {true, 3.2f}},
      {"deep water on foot", kAdult, 3, 0, {false, 0.0f}},
      {"deep water by boat", kSailor, 3, 0, {true, 3.6f}},
      {"children stay out of water", kChild, 1, 0, {false, 0.0f}},
      {"adolescents too", {false, LifeStage::Adolescent}, 2, 0, {false, 0.0f}},
      {"off the grid", kAdult, 4, 0, {false, 0.0f}},
      {"negative", kAdult, -1, 0, {false, 0.0f}},
  };
  for (const Case &c : cases) EXPECT_EQ(villager_step_cost(c.walker, t, c.x, c.y), c.cost) << c.name;
  EXPECT_EQ(villager_step_cost(kChild, PathTerrain{}, -50, 9), (StepCost{true, 1.0f})) << "no grid";
}

TEST(PathSearch, TargetCosts) {
  const TerrainMask g = grid({"....d", "....."});
  Villager v;
  v.position.tile_x = 0;
  v.position.tile_y = 0;
  EXPECT_EQ(villager_target_cost(v, 3, 1, PathTerrain{&g, nullptr}), 4);
  EXPECT_EQ(villager_target_cost(v, 4, 0, PathTerrain{&g, nullptr}), kUnreachableTargetCost);
  EXPECT_EQ(villager_target_cost(v, -400, 0, PathTerrain{}), 400);
  // Three times the travel cost at each end, rounded.
  TerrainFields fields;
  fields.moisture.assign(10, 0.5f);
  fields.heat.assign(10, 0.5f);
  fields.stability.assign(10, 0.5f);  // 0.5 x 3.2 = 1.6 extra per tile
  fields.fertility.assign(10, 0.5f);
  fields.wet_streak.assign(10, 0);
  fields.dry_streak.assign(10, 0);
  EXPECT_EQ(villager_target_cost(v, 3, 1, PathTerrain{&g, &fields}), 4 + 5 + 5);
}

TEST(PathSearch, FindsTheCheapestRoute) {
  const TerrainMask g = grid({
      ".....",
      ".sss.",
      ".....",
  });
  const PathTerrain t{&g, nullptr};
  const auto path = find_grid_path(kAdult, {0, 1}, {4, 1}, t);
  ASSERT_TRUE(path.has_value());
  // Around the shallows (cost 6 x 100) rather than through them (2 x 100 + 3 x 320).
  EXPECT_EQ(path->size(), 6u);
  EXPECT_EQ(path->back(), (GridPoint{4, 1}));
  for (const GridPoint p : *path) {
    if (p.x >= 1 && p.x <= 3) {
      EXPECT_NE(p.y, 1) << p.x << "," << p.y;
    }
  }
  // Equal routes: the west, east, north, south order and the cost-then-
  // cell tie break pick the same one on every build.
  const auto open = grid({"...", "...", "..."});
  const auto tie = find_grid_path(kAdult, {0, 0}, {2, 2}, PathTerrain{&open, nullptr});
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(*tie, (GridPath{{1, 0}, {2, 0}, {2, 1}, {2, 2}}));
}

TEST(PathSearch, UnreachableGoals) {
  const TerrainMask strait = grid({"..s..", "..s..", "..s.."});
  const PathTerrain t{&strait, nullptr};
  EXPECT_EQ(find_grid_path(kChild, {0, 0}, {4, 0}, t), std::nullopt) << "children never enter water";
  EXPECT_TRUE(find_grid_path(kAdult, {0, 0}, {4, 0}, t).has_value());
  EXPECT_EQ(find_grid_path(kAdult, {0, 0}, {9, 0}, t), std::nullopt) << "goal off the grid";
  EXPECT_EQ(find_grid_path(kAdult, {-1, 0}, {4, 0}, t), std::nullopt) << "start off the grid";
  EXPECT_EQ(find_grid_path(kAdult, {1, 1}, {1, 1}, t), GridPath{});

  const TerrainMask sea = grid({".dd.", "dddd"});
  EXPECT_EQ(find_grid_path(kAdult, {0, 0}, {2, 0}, PathTerrain{&sea, nullptr}), std::nullopt);
  const auto sailed = find_grid_path(kSailor, {0, 0}, {3, 0}, PathTerrain{&sea, nullptr});
  ASSERT_TRUE(sailed.has_value());
  EXPECT_EQ(*sailed, (GridPath{{1, 0}, {2, 0}, {3, 0}}));
  // An island with no way across: the open set runs empty.
  const TerrainMask cut = grid({".d."});
  EXPECT_EQ(find_grid_path(kAdult, {0, 0}, {2, 0}, PathTerrain{&cut, nullptr}), std::nullopt);
}

TEST(PathSearch, StraightWalkWithoutAGrid) {
  const auto far = find_grid_path(kAdult, {0, 0}, {500, 3}, PathTerrain{});
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->size(), 417u) << "stops short";
  EXPECT_EQ(far->front(), (GridPoint{1, 1}));
  EXPECT_EQ(far->back(), (GridPoint{417, 3}));
  EXPECT_EQ(find_grid_path(kAdult, {2, 2}, {2, 2}, PathTerrain{}), GridPath{});
  EXPECT_EQ(find_grid_path(kAdult, {0, 0}, {-2, 1}, PathTerrain{}), (GridPath{{-1, 1}, {-2, 1}}));
}

TEST(PathSearch, OutOfBudgetItWalksTheStraightLine) {
  // A wall with a gap far away: the search would have to flood the grid.
  std::vector<std::string> rows(40, std::string(40, '.'));
  for (int y = 0; y < 39; ++y) rows[y][20] = 'd';
  const TerrainMask g = grid(rows);
  const PathTerrain t{&g, nullptr};
  const auto full = find_grid_path(kAdult, {10, 5}, {30, 5}, t);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->back(), (GridPoint{30, 5}));
  const auto cut = find_grid_path(kAdult, {10, 5}, {30, 5}, t, 50);
  ASSERT_TRUE(cut.has_value());
  // The straight line up to the wall.
  EXPECT_EQ(*cut, (GridPath{{11, 5}, {12, 5}, {13, 5}, {14, 5}, {15, 5}, {16, 5}, {17, 5}, {18, 5}, {19, 5}}));

  // A large grid costs neither unbounded memory nor time: the budget caps
  // the search however far apart the ends are.
  TerrainMask wide{4096, 4096, std::vector<TileClass>(std::size_t{4096} * 4096, TileClass::Land)};
  for (std::int32_t y = 0; y < 4095; ++y) wide.tiles[static_cast<std::size_t>(y) * 4096 + 2048] = TileClass::DeepWater;
  const auto wide_path = find_grid_path(kAdult, {0, 0}, {4095, 0}, PathTerrain{&wide, nullptr});
  ASSERT_TRUE(wide_path.has_value());
  EXPECT_LE(wide_path->size(), kStraightWalkSteps);
}

Villager walker_at(std::int32_t x, std::int32_t y) {
  Villager v;
  v.id = 9;
  v.identity.life_stage = LifeStage::Adult;
  v.position.tile_x = x;
  v.position.tile_y = y;
  return v;
}

TEST(PathCache, FollowsTheCachedPathUntilTheTargetChanges) {
  TerrainMask g = grid({".....", ".....", "....."});
  const PathTerrain t{&g, nullptr};
  PathCache cache;
  Villager v = walker_at(0, 0);
  const std::optional<std::string> kind = "farm";
  auto step = next_path_step(v, 3, 0, kind, std::nullopt, 1, t, cache);
  ASSERT_EQ(step, (GridPoint{1, 0}));
  ASSERT_EQ(cache.at(9).route.size(), 2u);
  v.position.tile_x = 1;
  EXPECT_EQ(next_path_step(v, 3, 0, kind, std::nullopt, 1, t, cache), (GridPoint{2, 0}));
  EXPECT_EQ(cache.at(9).route.size(), 1u) << "reused, not searched again";
  // A new terrain revision searches again.
  v.position.tile_x = 2;
  EXPECT_EQ(next_path_step(v, 3, 0, kind, std::nullopt, 2, t, cache), (GridPoint{3, 0}));
  EXPECT_EQ(cache.at(9).terrain_revision, 2u);
  // Standing on the target: no step, and the entry is gone.
  v.position.tile_x = 3;
  EXPECT_EQ(next_path_step(v, 3, 0, kind, std::nullopt, 2, t, cache), std::nullopt);
  EXPECT_FALSE(cache.contains(9));
}

TEST(PathCache, AFloodedWaypointSearchesOnce) {
  TerrainMask g = grid({".....", ".....", "....."});
  const PathTerrain t{&g, nullptr};
  PathCache cache;
  Villager v = walker_at(0, 0);
  ASSERT_EQ(next_path_step(v, 4, 0, std::nullopt, std::nullopt, 0, t, cache), (GridPoint{1, 0}));
  v.position.tile_x = 1;
  // (2, 0) floods without a revision change: the walk goes around it.
  g.tiles[2] = TileClass::DeepWater;
  EXPECT_EQ(next_path_step(v, 4, 0, std::nullopt, std::nullopt, 0, t, cache), (GridPoint{1, 1}));
  // The target itself floods: nothing to step on.
  g.tiles[4] = TileClass::DeepWater;
  cache.at(9).route = {{2, 0}};
  EXPECT_EQ(next_path_step(v, 4, 0, std::nullopt, std::nullopt, 0, t, cache), std::nullopt);
  clear_path_cache_entry(cache, 9);
  EXPECT_THAT(cache, IsEmpty());
}

}  // namespace
}  // namespace vc::game
