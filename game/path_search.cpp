/*
 * Finds a villager's way over the tile grid and hands it out one tile per call. next_path_step
 * serves tiles from a cached route and asks find_grid_path for a new one when the target or
 * terrain revision changes or the route runs out or is blocked. find_grid_path returns a kept
 * answer where there is one, and otherwise runs a best-first search whose costs live in
 * SearchTables and whose frontier is an OpenSet. Costs are integers, 100 to the unit, with ties
 * broken by fixed rules, so equal inputs give equal paths. The terrain's answers must already be
 * fitted to its grid and fields.
 */
#include "game/path_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "game/numeric.h"

namespace vc::game {
namespace {

// Doubles as the cost of an untouched cell, so a real cost has to be below it to be recorded.
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

// Rounds half away from zero to an i32: NaN gives 0, values past the i32
// range saturate.
std::int32_t round_i32(float v) { return saturating_cast<std::int32_t>(std::round(v)); }

std::int64_t manhattan(GridPoint a, GridPoint b) {
  // Widening before the subtraction matters: coordinates at the two ends of the i32 range differ
  // by 4294967295.
  return std::llabs(static_cast<std::int64_t>(a.x) - b.x) + std::llabs(static_cast<std::int64_t>(a.y) - b.y);
}

bool on_grid(const TerrainMask &grid, GridPoint p) {
  return grid_index(grid.cols, grid.rows, p.x, p.y).has_value();
}

std::int32_t step_toward(std::int32_t from, std::int32_t to) {
  if (from < to) return from + 1;
  if (from > to) return from - 1;
  return from;
}

// The straight walk from start toward goal, diagonal steps allowed, at most
// kStraightWalkSteps tiles.
GridPath straight_walk(GridPoint start, GridPoint goal) {
  // From (0, 0) to (3, 1) this gives (1, 1), (2, 1), (3, 1): both axes move until one is level. A
  // far goal is not reached, as the walk stops at the limit.
  GridPath path;
  GridPoint at = start;
  while (path.size() < kStraightWalkSteps && at != goal) {
    at = GridPoint{step_toward(at.x, goal.x), step_toward(at.y, goal.y)};
    path.push_back(at);
  }
  return path;
}

// Cost so far and came-from link per cell: dense tables on grids of up to a
// million tiles, a map of the touched cells beyond (freed when the search
// ends). The dense tables are kept per thread between
// searches; a cell counts as untouched unless it was set in this search, so
// a search never pays for clearing the whole grid.
class SearchTables {
 public:
  // Marks both the start, which has no predecessor, and a cell not touched in this search.
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

  explicit SearchTables(std::uint64_t cells) : dense_(cells <= kDenseCells) {
    if (!dense_) return;
    Dense &d = dense();
    // The tables grow but do not shrink, so a smaller grid reuses the front part of larger ones.
    // New stamps are 0, which is not a generation in use.
    if (d.stamp.size() < cells) {
      d.cost.resize(static_cast<std::size_t>(cells));
      d.from.resize(static_cast<std::size_t>(cells));
      d.stamp.resize(static_cast<std::size_t>(cells), 0);
    }
    // When the 32-bit counter wraps, old stamps could match a coming generation and revive stale
    // costs, so they are cleared and counting resumes at 1.
    if (++d.generation == 0) {
      std::fill(d.stamp.begin(), d.stamp.end(), 0);
      d.generation = 1;
    }
  }
  std::int32_t cost(std::uint64_t cell) const {
    if (dense_) {
      const Dense &d = dense();
      const auto i = static_cast<std::size_t>(cell);
      return d.stamp[i] == d.generation ? d.cost[i] : kI32Max;
    }
    const auto it = sparse_.find(cell);
    return it == sparse_.end() ? kI32Max : it->second.first;
  }
  std::uint64_t came_from(std::uint64_t cell) const {
    if (dense_) {
      const Dense &d = dense();
      const auto i = static_cast<std::size_t>(cell);
      return d.stamp[i] == d.generation ? d.from[i] : kNone;
    }
    const auto it = sparse_.find(cell);
    return it == sparse_.end() ? kNone : it->second.second;
  }
  void set(std::uint64_t cell, std::int32_t cost, std::uint64_t from) {
    if (dense_) {
      Dense &d = dense();
      const auto i = static_cast<std::size_t>(cell);
      d.cost[i] = cost;
      d.from[i] = from;
      // The stamp is what makes the two values above visible to cost and came_from.
      d.stamp[i] = d.generation;
    } else {
      sparse_[cell] = {cost, from};
    }
  }

 private:
  static constexpr std::uint64_t kDenseCells = std::uint64_t{1} << 20;
  struct Dense {
    std::vector<std::int32_t> cost;
    std::vector<std::uint64_t> from;
    std::vector<std::uint32_t> stamp;
    std::uint32_t generation = 0;
  };
  // One search at a time per thread uses these.
  static Dense &dense() {
    // Creating a second dense SearchTables while a search runs on this thread would advance the
    // generation and make the first one's cells look untouched.
    thread_local Dense tables;
    return tables;
  }
  bool dense_;
  std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::uint64_t>> sparse_;
};

struct OpenNode {
  std::int32_t estimate = 0;
  std::int32_t cost = 0;
  std::uint64_t cell = 0;
  // The cell number as last key makes this a total order, so which of several equally cheap paths
  // wins does not depend on how the heap is laid out.
  bool operator<(const OpenNode &o) const {
    if (estimate != o.estimate) return estimate < o.estimate;
    if (cost != o.cost) return cost < o.cost;
    return cell < o.cell;
  }
};

// A binary min-heap on (estimate, cost so far, cell).
class OpenSet {
 public:
  bool empty() const { return nodes_.empty(); }

  void push(OpenNode node) {
    nodes_.push_back(node);
    sift_up(nodes_.size() - 1);
  }

  // The least node. The last node takes the root's place: the hole sinks to
  // the bottom along the smaller child (the right one on a tie), and the
  // moved node then rises.
  OpenNode pop() {
    // Needs a non-empty set. Popping from 1, 3, 2, 5 takes out 5, moves 2 into the root and puts 5
    // into the hole, leaving 2, 3, 5.
    OpenNode last = nodes_.back();
    nodes_.pop_back();
    if (nodes_.empty()) return last;
    const OpenNode top = nodes_[0];
    const std::size_t end = nodes_.size();
    std::size_t hole = 0;
    std::size_t child = 1;
    while (child < end) {
      if (child + 1 < end && !(nodes_[child] < nodes_[child + 1])) ++child;
      nodes_[hole] = nodes_[child];
      hole = child;
      child = 2 * hole + 1;
    }
    nodes_[hole] = last;
    // The hole sank without looking at the moved node, which may be smaller than its new parent,
    // so it has to rise to restore the heap.
    sift_up(hole);
    return top;
  }

 private:
  // Holds the node aside and shifts larger parents down, writing it once at its final place.
  void sift_up(std::size_t at) {
    const OpenNode node = nodes_[at];
    while (at > 0) {
      const std::size_t parent = (at - 1) / 2;
      if (!(node < nodes_[parent])) break;
      nodes_[at] = nodes_[parent];
      at = parent;
    }
    nodes_[at] = node;
  }

  std::vector<OpenNode> nodes_;
};

// Follows the links back from the goal. The walk ends at the start because its cost of 0 cannot be
// undercut by steps of at least 1, so its link stays kNone.
GridPath reconstruct_path(const SearchTables &tables, std::uint64_t goal, std::int32_t cols) {
  GridPath path;
  const auto c = static_cast<std::uint64_t>(cols);
  std::uint64_t cell = goal;
  while (true) {
    path.push_back(GridPoint{static_cast<std::int32_t>(cell % c), static_cast<std::int32_t>(cell / c)});
    const std::uint64_t from = tables.came_from(cell);
    if (from == SearchTables::kNone) break;
    cell = from;
  }
  std::reverse(path.begin(), path.end());
  // The villager already stands on the start, so the route begins with the first tile to enter.
  path.erase(path.begin());
  return path;
}

std::int32_t sat_sum(std::int32_t a, std::int64_t b) { return sat_add_i32(a, b); }

// 100 x the step's cost, rounded, at least 1; -1 when it cannot be taken.
std::int32_t search_step_of(const StepCost &step) {
  // The floor of 1 covers zero, negative and NaN costs, so going round in a circle always costs
  // something. A cost of 2.5 becomes 250.
  return step.passable ? std::max(round_i32(100.0f * step.cost), std::int32_t{1}) : -1;
}

// The best-first search from start to goal (both on the grid, different).
// `step(cell, tile)` is what entering the tile adds to the cost so far,
// negative when it cannot be entered. The estimate never exceeds the true
// remaining cost and never drops by more than a step costs, so a tile is
// expanded at most once (later pops of it are stale) and the search ends
// after at most every tile of the grid.
template <class Step>
std::optional<GridPath> search_grid(const TerrainMask &grid, GridPoint start, GridPoint goal, const Step &step) {
  const auto cols = static_cast<std::uint64_t>(grid.cols);
  const auto cell_of = [cols](GridPoint p) {
    return static_cast<std::uint64_t>(p.y) * cols + static_cast<std::uint64_t>(p.x);
  };
  SearchTables tables(cols * static_cast<std::uint64_t>(grid.rows));
  OpenSet open;
  const std::uint64_t start_cell = cell_of(start);
  const std::uint64_t goal_cell = cell_of(goal);
  tables.set(start_cell, 0, SearchTables::kNone);
  // 100 per tile is the price of a land step without travel cost, 100 * (0 + 1), and with four-way
  // moves the Manhattan distance is the fewest steps possible.
  open.push(OpenNode{sat_i32(100 * manhattan(start, goal)), 0, start_cell});

  while (!open.empty()) {
    const OpenNode node = open.pop();
    // The goal is tested when popped, not when first seen, because a cheaper way to it may still
    // turn up in between.
    if (node.cell == goal_cell) return reconstruct_path(tables, goal_cell, grid.cols);
    // A cheaper way to this cell was recorded after the node was pushed; the heap has no update,
    // so the old entry is skipped here.
    if (node.cost > tables.cost(node.cell)) continue;
    const GridPoint at{static_cast<std::int32_t>(node.cell % cols), static_cast<std::int32_t>(node.cell / cols)};
    const GridPoint neighbours[4] = {{at.x - 1, at.y}, {at.x + 1, at.y}, {at.x, at.y - 1}, {at.x, at.y + 1}};
    for (const GridPoint n : neighbours) {
      // Comes before cell_of, which would turn a negative coordinate into a huge cell number.
      if (!on_grid(grid, n)) continue;
      const std::uint64_t cell = cell_of(n);
      const std::int32_t entering = step(cell, n);
      if (entering < 0) continue;
      const std::int32_t cost = sat_sum(node.cost, entering);
      // Strictly less, so between equal costs the link found first stays. A cost saturated at the
      // i32 maximum does not pass either, and that tile is left untouched.
      if (cost < tables.cost(cell)) {
        tables.set(cell, cost, node.cell);
        open.push(OpenNode{sat_sum(cost, 100 * manhattan(n, goal)), cost, cell});
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Walker walker_of(const Villager &villager) {
  return Walker{villager.status_flags.travel_state.has_value(), villager.identity.life_stage};
}

// Age is tested first: a child who is travelling still counts as Young and enters no water.
WalkerKind walker_kind(const Walker &walker) {
  if (walker.life_stage == LifeStage::Child || walker.life_stage == LifeStage::Adolescent) return WalkerKind::Young;
  return walker.travelling ? WalkerKind::Travelling : WalkerKind::OnFoot;
}

// Fresh water with a travel cost of 0.5 costs 2.9, which search_step turns into 290. The final
// return also covers a tile value outside the four classes.
StepCost tile_step_cost(WalkerKind kind, TileClass tile, float travel) {
  if (tile == TileClass::Land) return {true, travel + 1.0f};
  if (kind == WalkerKind::Young) return {false, 0.0f};
  switch (tile) {
    case TileClass::FreshWater:
      return {true, travel + 2.4f};
    case TileClass::ShallowWater:
      return {true, travel + 3.2f};
    case TileClass::DeepWater:
      if (kind != WalkerKind::Travelling) return {false, 0.0f};
      return {true, travel + 3.6f};
    case TileClass::Land:
      break;
  }
  return {true, travel + 1.0f};
}

std::int32_t search_step(WalkerKind kind, TileClass tile, float travel) {
  return search_step_of(tile_step_cost(kind, tile, travel));
}

StepCost villager_step_cost(const Walker &walker, const PathTerrain &terrain, std::int32_t x, std::int32_t y) {
  // Without a grid there is nothing to block a walker, which matches the straight walk
  // find_grid_path gives in that case.
  if (terrain.grid == nullptr) return {true, 1.0f};
  const std::optional<TileClass> tile = terrain.grid->at(x, y);
  if (!tile) return {false, 0.0f};
  return tile_step_cost(walker_kind(walker), *tile, travel_cost(terrain.fields, terrain.grid, x, y));
}

// A cheap estimate that runs no search, so an enterable target cut off by water still gets an
// ordinary cost. At distance 5, with travel costs of 0.5 at the target and 0.2 at the villager, it
// is 5 + 2 + 1 = 8.
std::int32_t villager_target_cost(const Villager &villager, std::int32_t target_x, std::int32_t target_y,
                                  const PathTerrain &terrain) {
  const GridPoint at{villager.position.tile_x, villager.position.tile_y};
  const std::int32_t d = sat_i32(manhattan(at, GridPoint{target_x, target_y}));
  if (terrain.grid == nullptr) return d;
  if (!villager_step_cost(walker_of(villager), terrain, target_x, target_y).passable) return kUnreachableTargetCost;
  const std::int32_t at_target = round_i32(3.0f * travel_cost(terrain.fields, terrain.grid, target_x, target_y));
  const std::int32_t at_self = round_i32(3.0f * travel_cost(terrain.fields, terrain.grid, at.x, at.y));
  return sat_sum(sat_sum(d, at_target), at_self);
}

std::optional<GridPath> find_grid_path(const Walker &walker, GridPoint start, GridPoint goal,
                                       const PathTerrain &terrain) {
  if (terrain.grid == nullptr) return straight_walk(start, goal);
  // An empty path means already there, while nullopt means no way; this test precedes the grid
  // check, so it holds off the grid too.
  if (start == goal) return GridPath{};
  const TerrainMask &grid = *terrain.grid;
  if (!on_grid(grid, start) || !on_grid(grid, goal)) return std::nullopt;
  // Spares a search that would visit all reachable tiles in vain, and meets cannot_reach's
  // condition that the goal be enterable.
  if (!villager_step_cost(walker, terrain, goal.x, goal.y).passable) return std::nullopt;

  const GroundCosts *costs = terrain.answers != nullptr ? terrain.answers->costs() : nullptr;
  // Costs for a grid of another size would be indexed wrongly, so the steps are then worked out
  // tile by tile and the answer is not kept.
  if (costs == nullptr || costs->cols() != grid.cols || costs->rows() != grid.rows) {
    return search_grid(grid, start, goal, [&](std::uint64_t, GridPoint at) {
      return search_step_of(villager_step_cost(walker, terrain, at.x, at.y));
    });
  }
  const WalkerKind kind = walker_kind(walker);
  if (const std::optional<GridPath> *kept = terrain.answers->find(kind, start, goal)) return *kept;
  std::optional<GridPath> answer;
  // Comparing region labels settles an unreachable goal without flooding the start's whole region.
  if (!costs->cannot_reach(kind, start, goal)) {
    answer = search_grid(grid, start, goal,
                         [costs, kind](std::uint64_t cell, GridPoint) { return costs->step(kind, cell); });
  }
  // A missing path is kept as well, so the same hopeless walk is not searched again on this
  // ground.
  terrain.answers->keep(kind, start, goal, answer);
  return answer;
}

std::optional<GridPoint> next_path_step(const Villager &villager, std::int32_t target_x, std::int32_t target_y,
                                        const std::optional<std::string> &target_kind,
                                        const std::optional<std::string> &target_id, std::uint64_t terrain_revision,
                                        const PathTerrain &terrain, PathCache &cache) {
  const GridPoint at{villager.position.tile_x, villager.position.tile_y};
  const GridPoint target{target_x, target_y};
  if (at == target) {
    cache.erase(villager.id);
    return std::nullopt;
  }
  const Walker walker = walker_of(villager);
  // Creates a blank entry for a new villager; its empty route makes it count as not reusable.
  VillagerPathState &entry = cache[villager.id];
  // The villager's position is not compared with the route, so the caller has to move it onto the
  // returned tile before asking again.
  const bool reusable = entry.target_x == target_x && entry.target_y == target_y &&
                        entry.terrain_revision == terrain_revision && entry.target_kind == target_kind &&
                        entry.target_id == target_id && !entry.route.empty();
  if (!reusable) {
    entry.target_x = target_x;
    entry.target_y = target_y;
    entry.target_kind = target_kind;
    entry.target_id = target_id;
    entry.terrain_revision = terrain_revision;
    entry.route = find_grid_path(walker, at, target, terrain).value_or(GridPath{});
    // The entry stays with an empty route, so the next call tries again.
    if (entry.route.empty()) return std::nullopt;
  }
  const GridPoint next = entry.route.front();
  entry.route.erase(entry.route.begin());
  // The route may date from an earlier call, and the walker can have changed since, for instance
  // by ending a boat trip before a deep-water tile. In that case a new route is found from the
  // present tile.
  if (villager_step_cost(walker, terrain, next.x, next.y).passable) return next;
  entry.route = find_grid_path(walker, at, target, terrain).value_or(GridPath{});
  if (entry.route.empty()) return std::nullopt;
  const GridPoint first = entry.route.front();
  entry.route.erase(entry.route.begin());
  return first;
}

// With the entry gone, the villager's next call to next_path_step plans from scratch, even for the
// same target.
void clear_path_cache_entry(PathCache &cache, std::uint64_t villager_id) { cache.erase(villager_id); }

}  // namespace vc::game
