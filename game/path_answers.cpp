/*
 * Works out what the ground costs each kind of walker and decides how long found paths stay valid.
 * PathAnswers::fit compares the ground with its own copy and, on a difference, drops the answers
 * and rebuilds as much of GroundCosts as the change requires. It has to run before a search relies
 * on costs, find or keep, because those do not look at the ground again. GroundCosts holds step
 * tables and region labels in row-major order, and the labels are derived from the steps.
 */
#include "game/path_answers.h"

#include <cstring>
#include <deque>
#include <utility>

#include "game/path_search.h"

namespace vc::game {
namespace {

// A kind missing here would keep steps of -1 throughout and get no region labels.
constexpr WalkerKind kKinds[kWalkerKinds] = {WalkerKind::OnFoot, WalkerKind::Travelling, WalkerKind::Young};

// Comparing bytes lets a NaN match itself; with == a single NaN in a layer would count as a change
// at each call. Empty vectors skip memcmp, as their data pointer may be null.
template <class T>
bool same_bytes(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Missing fields and an empty layer look alike through this, which is why fit compares has_fields_
// separately.
const std::vector<float> &or_empty(const TerrainFields *fields, std::vector<float> TerrainFields::*layer) {
  static const std::vector<float> kNone;
  return fields != nullptr ? fields->*layer : kNone;
}

}  // namespace

// The steps come first because label_regions reads them.
GroundCosts::GroundCosts(const TerrainMask &grid, const TerrainFields *fields) {
  refresh_steps(grid, fields);
  label_regions();
}

void GroundCosts::refresh_steps(const TerrainMask &grid, const TerrainFields *fields) {
  cols_ = grid.cols;
  rows_ = grid.rows;
  const std::size_t cells =
      cols_ > 0 && rows_ > 0 ? static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_) : 0;
  // Cells beyond the end of a short tile list keep -1, so they cannot be entered.
  for (std::vector<std::int32_t> &steps : steps_) steps.assign(cells, -1);
  for (std::size_t cell = 0; cell < cells && cell < grid.tiles.size(); ++cell) {
    const auto x = static_cast<std::int32_t>(cell % static_cast<std::size_t>(cols_));
    const auto y = static_cast<std::int32_t>(cell / static_cast<std::size_t>(cols_));
    // Travel cost does not depend on the walker, so one lookup serves the three kinds.
    const float travel = travel_cost(fields, &grid, x, y);
    for (const WalkerKind kind : kKinds) steps_[index(kind)][cell] = search_step(kind, grid.tiles[cell], travel);
  }
}

// Flood fill per kind: an enterable tile without a label starts a new region, which then spreads
// over its four-way neighbours. It reads just the sign of the steps, so different positive costs
// give the same labels.
void GroundCosts::label_regions() {
  const std::size_t cells = steps_[0].size();
  const auto cols = static_cast<std::size_t>(cols_);
  for (const WalkerKind kind : kKinds) {
    const std::vector<std::int32_t> &steps = steps_[index(kind)];
    std::vector<std::int32_t> &regions = regions_[index(kind)];
    regions.assign(cells, -1);
    std::int32_t next = 0;
    std::deque<std::size_t> queue;
    for (std::size_t seed = 0; seed < cells; ++seed) {
      if (steps[seed] < 0 || regions[seed] >= 0) continue;
      regions[seed] = next;
      queue.push_back(seed);
      while (!queue.empty()) {
        const std::size_t cell = queue.front();
        queue.pop_front();
        const std::size_t x = cell % cols;
        const auto visit = [&](std::size_t n) {
          if (steps[n] >= 0 && regions[n] < 0) {
            // Labelling on entry to the queue, not on leaving it, keeps a tile from being queued
            // twice.
            regions[n] = next;
            queue.push_back(n);
          }
        };
        // The column checks stop the fill from running from the end of one row into the start of
        // the next.
        if (x > 0) visit(cell - 1);
        if (x + 1 < cols) visit(cell + 1);
        if (cell >= cols) visit(cell - cols);
        if (cell + cols < cells) visit(cell + cols);
      }
      ++next;
    }
  }
}

// The start's own tile is not tested, since a walker may stand where it could not enter: a child
// on a water tile can still step onto land beside it.
bool GroundCosts::cannot_reach(WalkerKind kind, GridPoint start, GridPoint goal) const {
  const std::vector<std::int32_t> &regions = regions_[index(kind)];
  const auto cell = [this](std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(x);
  };
  const std::int32_t target = regions[cell(goal.x, goal.y)];
  if (target < 0) return true;
  const GridPoint neighbours[4] = {
      {start.x - 1, start.y}, {start.x + 1, start.y}, {start.x, start.y - 1}, {start.x, start.y + 1}};
  for (const GridPoint n : neighbours) {
    // Must come before the lookup, which would turn x = -1 into a cell of another row or outside
    // the table.
    if (n.x < 0 || n.y < 0 || n.x >= cols_ || n.y >= rows_) continue;
    if (regions[cell(n.x, n.y)] == target) return false;
  }
  return true;
}

void PathAnswers::fit(const TerrainMask *grid, const TerrainFields *fields, std::uint64_t revision) {
  if (grid == nullptr) {
    *this = PathAnswers();
    return;
  }
  const bool same_tiles = costs_ && cols_ == grid->cols && rows_ == grid->rows && same_bytes(tiles_, grid->tiles);
  const bool same_fields = has_fields_ == (fields != nullptr) &&
                           same_bytes(moisture_, or_empty(fields, &TerrainFields::moisture)) &&
                           same_bytes(heat_, or_empty(fields, &TerrainFields::heat)) &&
                           same_bytes(stability_, or_empty(fields, &TerrainFields::stability)) &&
                           fertility_cells_ == or_empty(fields, &TerrainFields::fertility).size();
  // A new revision over identical ground drops the answers below but leaves the costs as they are.
  if (same_tiles && same_fields && revision == revision_) return;

  answers_.clear();
  kept_tiles_ = 0;
  revision_ = revision;
  if (!same_tiles) {
    cols_ = grid->cols;
    rows_ = grid->rows;
    tiles_ = grid->tiles;
    costs_.emplace(*grid, fields);
  } else if (!same_fields) {
    // Whether a tile can be entered depends on its class and the walker, not on the fields, so the
    // region labels still hold.
    costs_->refresh_steps(*grid, fields);
  }
  has_fields_ = fields != nullptr;
  moisture_ = or_empty(fields, &TerrainFields::moisture);
  heat_ = or_empty(fields, &TerrainFields::heat);
  stability_ = or_empty(fields, &TerrainFields::stability);
  fertility_cells_ = or_empty(fields, &TerrainFields::fertility).size();
}

std::size_t PathAnswers::KeyHash::operator()(const Key &k) const {
  std::uint64_t h = static_cast<std::uint64_t>(k.kind);
  for (const std::int32_t v : {k.start.x, k.start.y, k.goal.x, k.goal.y}) {
    // The cast to unsigned avoids sign extension, and mixing one coordinate after another makes
    // their order count, so a walk and its reverse generally hash apart.
    h = (h ^ static_cast<std::uint32_t>(v)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

// Null means the walk was not searched yet; a pointer to an empty optional means it was searched
// and has no path. The pointer leads into the map, so it must not be held across keep or fit.
const std::optional<PathAnswers::Path> *PathAnswers::find(WalkerKind kind, GridPoint start, GridPoint goal) const {
  const auto it = answers_.find(Key{kind, start, goal});
  return it == answers_.end() ? nullptr : &it->second;
}

void PathAnswers::keep(WalkerKind kind, GridPoint start, GridPoint goal, std::optional<Path> answer) {
  // The extra 1 makes unreachable walks count too, which bounds the number of entries: a path of 9
  // tiles counts 10, none counts 1. The total assumes a walk is kept once, after find has missed.
  const std::size_t tiles = answer ? answer->size() + 1 : 1;
  // Clearing before the insert leaves the new answer in place.
  if (kept_tiles_ + tiles > kMaxKeptTiles) {
    answers_.clear();
    kept_tiles_ = 0;
  }
  kept_tiles_ += tiles;
  answers_.insert_or_assign(Key{kind, start, goal}, std::move(answer));
}

}  // namespace vc::game
