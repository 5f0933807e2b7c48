// Grid path search: step costs, target costs, the search on grids small and
// large, and the per-villager path cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

// A reachable goal is always found, however much of the grid the search
// must cover: a 400 x 400 serpentine corridor, walked to its far end.
TEST(PathSearch, SolvesASerpentineCorridor) {
  constexpr std::int32_t kSide = 400;
  std::vector<std::string> rows(kSide, std::string(kSide, '.'));
  for (std::int32_t y = 1; y < kSide; y += 2) {
    rows[y] = std::string(kSide, 'd');
    rows[y][y % 4 == 1 ? kSide - 1 : 0] = '.';
  }
  const TerrainMask g = grid(rows);
  const auto path = find_grid_path(kAdult, {0, 0}, {0, kSide - 2}, PathTerrain{&g, nullptr});
  ASSERT_TRUE(path.has_value());
  // Every corridor row end to end, and two steps down between rows.
  EXPECT_EQ(path->size(), std::size_t{200 * 399 + 199 * 2});
  EXPECT_EQ(path->back(), (GridPoint{0, kSide - 2}));
  for (std::size_t i = 1; i < path->size(); ++i) {
    const GridPoint a = (*path)[i - 1];
    const GridPoint b = (*path)[i];
    ASSERT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), 1) << i;
    ASSERT_EQ(g.at(b.x, b.y), TileClass::Land) << i;
  }
}

// Fields of `cells` cells, every value 0.5 (a travel cost of 1.6 per tile).
TerrainFields even_fields(std::size_t cells) {
  TerrainFields f;
  for (std::vector<float> *layer : {&f.moisture, &f.heat, &f.fertility, &f.stability}) layer->assign(cells, 0.5f);
  f.wet_streak.assign(cells, 0);
  f.dry_streak.assign(cells, 0);
  return f;
}

// Searching through kept answers gives what a plain search gives: on
// random islands and fields, for every kind of walker, found or not, and
// again after the ground changes under the same revision.
TEST(PathAnswers, AnswerAsAPlainSearchDoes) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  constexpr TileClass kClasses[] = {TileClass::Land, TileClass::Land, TileClass::Land, TileClass::FreshWater,
                                    TileClass::ShallowWater, TileClass::DeepWater};
  constexpr Walker kWalkers[] = {kAdult, kSailor, kChild, {false, LifeStage::Elder}, {true, LifeStage::Adolescent}};
  std::size_t found = 0;
  std::size_t unreachable = 0;
  for (int world = 0; world < 12; ++world) {
    TerrainMask g{24, 16, {}};
    for (int i = 0; i < 24 * 16; ++i) g.tiles.push_back(kClasses[next(6)]);
    TerrainFields f = even_fields(g.tiles.size());
    for (float &v : f.stability) v = static_cast<float>(next(100)) / 100.0f;
    for (float &v : f.moisture) v = static_cast<float>(next(100)) / 100.0f;
    PathAnswers answers;
    for (int round = 0; round < 2; ++round) {
      answers.fit(&g, &f, 7);
      for (int q = 0; q < 60; ++q) {
        const Walker walker = kWalkers[next(5)];
        const GridPoint start{static_cast<std::int32_t>(next(24)), static_cast<std::int32_t>(next(16))};
        const GridPoint goal{static_cast<std::int32_t>(next(24)), static_cast<std::int32_t>(next(16))};
        const auto plain = find_grid_path(walker, start, goal, PathTerrain{&g, &f});
        ASSERT_EQ(find_grid_path(walker, start, goal, PathTerrain{&g, &f, &answers}), plain);
        ASSERT_EQ(find_grid_path(walker, start, goal, PathTerrain{&g, &f, &answers}), plain) << "kept";
        (plain ? found : unreachable) += 1;
      }
      // Another ground under the same revision: some tiles and fields move.
      for (int k = 0; k < 40; ++k) g.tiles[next(g.tiles.size())] = kClasses[next(6)];
      for (float &v : f.heat) v = static_cast<float>(next(100)) / 100.0f;
    }
  }
  EXPECT_GT(found, 100u);
  EXPECT_GT(unreachable, 100u);
}

TEST(PathAnswers, KeptUntilTheRevisionOrTheGroundChanges) {
  TerrainMask g = grid({".....", ".ddd.", ".....", "ddddd", "....."});
  TerrainFields f = even_fields(g.tiles.size());
  PathAnswers answers;
  answers.fit(&g, &f, 3);
  const PathTerrain t{&g, &f, &answers};
  const auto around = find_grid_path(kAdult, {0, 1}, {4, 1}, t);
  ASSERT_TRUE(around.has_value());
  EXPECT_EQ(find_grid_path(kAdult, {0, 0}, {2, 4}, t), std::nullopt);
  EXPECT_EQ(answers.size(), 2u) << "a found path and an unreachable goal";
  answers.fit(&g, &f, 3);
  EXPECT_EQ(answers.size(), 2u) << "same revision, same ground";
  answers.fit(&g, &f, 4);
  EXPECT_EQ(answers.size(), 0u) << "a new revision";

  // The bar opens under the same revision: the next search finds the
  // straight way across.
  find_grid_path(kAdult, {0, 1}, {4, 1}, t);
  for (const std::size_t cell : {6, 7, 8}) g.tiles[cell] = TileClass::Land;
  answers.fit(&g, &f, 4);
  EXPECT_EQ(answers.size(), 0u) << "the tiles changed";
  EXPECT_EQ(find_grid_path(kAdult, {0, 1}, {4, 1}, t)->size(), 4u);
  // Only the fields change: the answers go too.
  f.stability[5] = 0.0f;
  answers.fit(&g, &f, 4);
  EXPECT_EQ(answers.size(), 0u) << "the fields changed";
  EXPECT_EQ(find_grid_path(kAdult, {0, 1}, {4, 1}, t), find_grid_path(kAdult, {0, 1}, {4, 1}, PathTerrain{&g, &f}));
  // A copy of the answers starts empty.
  const PathAnswers copy = answers;
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_GT(answers.size(), 0u);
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
