// What the villagers' path searches keep between ticks: the step costs of
// the ground for each kind of walker, the regions a walker can cross, and
// every answer a search gave (a path, or none when the goal cannot be
// reached), all for one ground: the terrain revision, the tile classes and
// the fields as they were when the answers were found. Once any of them
// changes, the answers go and the costs are worked out anew, so a kept
// answer is always the one a new search would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "game/terrain.h"

namespace vc::game {

// The walkers a search tells apart: children and adolescents enter no
// water, walkers on foot no deep water, boat travellers any tile.
enum class WalkerKind : std::uint8_t { OnFoot, Travelling, Young };
inline constexpr std::size_t kWalkerKinds = 3;

// The ground of one grid and its fields as a search sees it: per kind of
// walker, the integer step cost of entering each tile (negative: it cannot
// be entered) and the region of each enterable tile (tiles joined by
// enterable neighbours share one).
class GroundCosts {
 public:
  GroundCosts(const TerrainMask &grid, const TerrainFields *fields);

  // The steps anew for other fields on the same tiles; the regions stay.
  void refresh_steps(const TerrainMask &grid, const TerrainFields *fields);

  std::int32_t cols() const { return cols_; }
  std::int32_t rows() const { return rows_; }
  std::int32_t step(WalkerKind kind, std::size_t cell) const { return steps_[index(kind)][cell]; }

  // Whether a search from `start` to `goal` (both on the grid, different,
  // the goal enterable) is sure to find nothing: no enterable neighbour of
  // the start lies in the goal's region.
  bool cannot_reach(WalkerKind kind, GridPoint start, GridPoint goal) const;

 private:
  static std::size_t index(WalkerKind kind) { return static_cast<std::size_t>(kind); }
  void label_regions();

  std::int32_t cols_ = 0;
  std::int32_t rows_ = 0;
  std::vector<std::int32_t> steps_[kWalkerKinds];
  std::vector<std::int32_t> regions_[kWalkerKinds];
};

class PathAnswers {
 public:
  using Path = std::vector<GridPoint>;

  PathAnswers() = default;
  // The answers belong to one world: a copy of the world starts without
  // them, and they take no part in comparing worlds.
  PathAnswers(const PathAnswers &) {}
  PathAnswers &operator=(const PathAnswers &other) {
    if (this != &other) *this = PathAnswers();
    return *this;
  }
  PathAnswers(PathAnswers &&) noexcept = default;
  PathAnswers &operator=(PathAnswers &&) noexcept = default;
  bool operator==(const PathAnswers &) const { return true; }

  // Keeps the answers and costs when `revision`, the grid and the fields
  // are those they belong to; otherwise drops the answers and works the
  // costs out for this ground (none without a grid).
  void fit(const TerrainMask *grid, const TerrainFields *fields, std::uint64_t revision);

  const GroundCosts *costs() const { return costs_ ? &*costs_ : nullptr; }

  // The kept answer for the walk, or null when none is kept.
  const std::optional<Path> *find(WalkerKind kind, GridPoint start, GridPoint goal) const;
  void keep(WalkerKind kind, GridPoint start, GridPoint goal, std::optional<Path> answer);
  std::size_t size() const { return answers_.size(); }

  // The most path tiles kept for one ground (some 8 MB); past it all the
  // answers go.
  static constexpr std::size_t kMaxKeptTiles = std::size_t{1} << 20;

 private:
  struct Key {
    WalkerKind kind;
    GridPoint start;
    GridPoint goal;
    bool operator==(const Key &) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key &k) const;
  };

  // The ground the answers belong to.
  std::uint64_t revision_ = 0;
  std::int32_t cols_ = 0;
  std::int32_t rows_ = 0;
  std::vector<TileClass> tiles_;
  std::vector<float> moisture_;
  std::vector<float> heat_;
  std::vector<float> stability_;
  std::size_t fertility_cells_ = 0;
  bool has_fields_ = false;

  std::optional<GroundCosts> costs_;
  std::unordered_map<Key, std::optional<Path>, KeyHash> answers_;
  std::size_t kept_tiles_ = 0;
};

}  // namespace vc::game
