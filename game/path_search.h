// Walking the tile grid: which tiles a villager may enter and at what cost,
// a best-first search for a path between two tiles, and the one cached path
// per villager that saves a new search on every tick of a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/path_answers.h"
#include "game/terrain.h"
#include "game/villager.h"
#include "game/world.h"

namespace vc::game {

// What a search needs to know about the walker.
struct Walker {
  // Travelling by boat: deep water may be entered.
  bool travelling = false;
  LifeStage life_stage = LifeStage::Adult;
};
Walker walker_of(const Villager &villager);
WalkerKind walker_kind(const Walker &walker);

// The ground a search runs on. Grid and fields may be absent; the fields may
// be shorter than the grid (tiles past their end cost nothing extra).
// `answers`, when set, are kept answers fitted to this grid and these
// fields (PathAnswers::fit): a search then answers from them, or searches
// on their step costs and keeps its answer.
struct PathTerrain {
  const TerrainMask *grid = nullptr;
  const TerrainFields *fields = nullptr;
  PathAnswers *answers = nullptr;
};

struct StepCost {
  bool passable = false;
  float cost = 0.0f;
  bool operator==(const StepCost &) const = default;
};

// Entering a tile of class `tile` whose travel cost is `travel`.
StepCost tile_step_cost(WalkerKind kind, TileClass tile, float travel);
// What a search adds to the cost so far for such a step: 100 x the cost,
// rounded, at least 1; negative when the tile cannot be entered.
std::int32_t search_step(WalkerKind kind, TileClass tile, float travel);

// No grid: passable at cost 1. Off the grid: impassable. Land: 1 + the
// travel cost. Water: never for children and adolescents, deep water only
// while travelling, at 2.4 (fresh), 3.2 (shallow) or 3.6 (deep) + the
// travel cost.
StepCost villager_step_cost(const Walker &walker, const PathTerrain &terrain, std::int32_t x, std::int32_t y);

// The unreachable target's cost.
inline constexpr std::int32_t kUnreachableTargetCost = 0x1fffffff;

// Manhattan distance to the target plus three times the travel cost at each
// end (each rounded); kUnreachableTargetCost when the target cannot be
// entered; the bare distance without a grid.
std::int32_t villager_target_cost(const Villager &villager, std::int32_t target_x, std::int32_t target_y,
                                  const PathTerrain &terrain);

// The longest straight walk, in tiles, that a path without a grid returns.
inline constexpr std::size_t kStraightWalkSteps = 417;

using GridPath = std::vector<GridPoint>;

// The path from start to goal, first step first, goal last, start left out.
// Without a grid: the straight (diagonal-stepping) walk, at most 417 tiles.
// Start == goal: empty. Nothing when either end is off the grid, the goal
// cannot be entered or no path exists. Every reachable goal is found: the
// search expands each tile at most once.
std::optional<GridPath> find_grid_path(const Walker &walker, GridPoint start, GridPoint goal,
                                       const PathTerrain &terrain);

using PathCache = std::map<std::uint64_t, VillagerPathState>;

// The tile the villager steps onto this tick toward the target, following
// (and keeping) its cached path while target, kind, id and terrain revision
// are unchanged. Nothing when it stands on the target (its entry is then
// dropped) or no path leads there.
std::optional<GridPoint> next_path_step(const Villager &villager, std::int32_t target_x, std::int32_t target_y,
                                        const std::optional<std::string> &target_kind,
                                        const std::optional<std::string> &target_id, std::uint64_t terrain_revision,
                                        const PathTerrain &terrain, PathCache &cache);

void clear_path_cache_entry(PathCache &cache, std::uint64_t villager_id);

}  // namespace vc::game
