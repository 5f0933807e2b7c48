/*
 * Works on a grid of tile classes stored row by row: it names the classes, groups connected tiles
 * into islands, decides where a building may stand, and derives climate layers that set travel
 * cost and yield. The building test checks bounds and occupied cells first and then hands over to
 * the terrain test. The layers are computed once from seed and grid, and the cost and yield
 * functions read them through one shared sampling step. A tile list shorter than columns times
 * rows is accepted throughout, and the absent tiles count as no tile.
 */
#include "game/terrain.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "game/geometry.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

// Index into per-class tables; a byte outside the enumeration reads as deep
// water (the most restrictive class) instead of past the table.
std::size_t class_slot(TileClass tile) {
  const auto v = static_cast<std::size_t>(tile);
  return v < 4 ? v : 3;
}

// cols * rows when both are positive, else 0.
std::int64_t grid_cells(const TerrainMask &grid) {
  if (grid.cols <= 0 || grid.rows <= 0) return 0;
  // Widened before multiplying, since two large 32-bit sizes would overflow a 32-bit product.
  return static_cast<std::int64_t>(grid.cols) * grid.rows;
}

// Left, right, up and down. Diagonals are left out, so tiles that touch only at a corner are not
// connected.
constexpr int kNeighbourDx[4] = {-1, 1, 0, 0};
constexpr int kNeighbourDy[4] = {0, 0, -1, 1};

}  // namespace

std::string_view json_name(TileClass tile) {
  switch (tile) {
    case TileClass::Land: return "land";
    case TileClass::FreshWater: return "fresh-water";
    case TileClass::ShallowWater: return "shallow-water";
    case TileClass::DeepWater: return "deep-water";
  }
  // Reached when the value is outside the enumeration, matching the class that class_slot assumes
  // for it.
  return "deep-water";
}

std::string_view json_name(Biome biome) {
  switch (biome) {
    case Biome::Woodland: return "woodland";
    case Biome::FertileBelt: return "fertile-belt";
    case Biome::Highlands: return "highlands";
    case Biome::Wetlands: return "wetlands";
    case Biome::SpiritSite: return "spirit-site";
  }
  return "woodland";
}

// The exact inverse of json_name for the four classes, case included.
std::optional<TileClass> parse_tile_class(std::string_view name) {
  if (name == "land") return TileClass::Land;
  if (name == "fresh-water") return TileClass::FreshWater;
  if (name == "shallow-water") return TileClass::ShallowWater;
  if (name == "deep-water") return TileClass::DeepWater;
  return std::nullopt;
}

std::string unknown_tile_class_message(std::string_view name) {
  return "unknown variant `" + std::string(name) +
         "`, expected one of `land`, `fresh-water`, `shallow-water`, `deep-water`";
}

std::optional<TileClass> TerrainMask::at(std::int32_t x, std::int32_t y) const {
  const auto index = grid_index(cols, rows, x, y);
  // The position can be inside the grid and still have no tile when the list is short.
  if (!index || *index >= tiles.size()) return std::nullopt;
  return tiles[*index];
}

// Scans row by row and floods outward from each unvisited tile that may hold an island, so each
// such tile ends up in exactly one island.
std::vector<Island> label_islands(const TerrainMask &grid) {
  std::vector<Island> islands;
  const std::int64_t cells = grid_cells(grid);
  if (cells == 0) return islands;
  // Tiles past the end of the sequence never join an island, so the scan
  // and the visited flags stop there.
  const std::size_t limit = static_cast<std::size_t>(std::min<std::int64_t>(cells, grid.tiles.size()));
  std::vector<bool> visited(limit, false);
  std::deque<GridPoint> queue;
  for (std::int32_t y = 0; y < grid.rows; ++y) {
    if (static_cast<std::int64_t>(y) * grid.cols >= static_cast<std::int64_t>(limit)) break;
    for (std::int32_t x = 0; x < grid.cols; ++x) {
      const auto start = static_cast<std::size_t>(static_cast<std::int64_t>(y) * grid.cols + x);
      if (start >= limit) break;
      if (visited[start]) continue;
      // Marked before the class is tested, so tiles that cannot hold an island are also looked at
      // once and not again.
      visited[start] = true;
      if (!may_hold_island(grid.tiles[start])) continue;
      Island island;
      std::int64_t sum_x = 0;
      std::int64_t sum_y = 0;
      queue.push_back({x, y});
      while (!queue.empty()) {
        const GridPoint p = queue.front();
        queue.pop_front();
        island.cells.push_back(p);
        sum_x += p.x;
        sum_y += p.y;
        for (int n = 0; n < 4; ++n) {
          // Computed in 64 bits so that stepping past the edge cannot overflow before the bounds
          // test.
          const std::int64_t nx = static_cast<std::int64_t>(p.x) + kNeighbourDx[n];
          const std::int64_t ny = static_cast<std::int64_t>(p.y) + kNeighbourDy[n];
          if (nx < 0 || ny < 0 || nx >= grid.cols || ny >= grid.rows) continue;
          const auto index = static_cast<std::size_t>(ny * grid.cols + nx);
          if (index >= limit || visited[index]) continue;
          // Marking on entry to the queue, not on leaving it, keeps a tile with several island
          // neighbours from being queued twice.
          visited[index] = true;
          if (may_hold_island(grid.tiles[index])) {
            queue.push_back({static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)});
          }
        }
      }
      // At least 1, because the starting tile is always in the queue, so the divisions below are
      // defined.
      const auto count = static_cast<std::int64_t>(island.cells.size());
      // The average is rounded down: columns 0, 1 and 1 give 0. For a curved island the centre may
      // be a tile that does not belong to it.
      island.center_x = static_cast<std::int32_t>(sum_x / count);
      island.center_y = static_cast<std::int32_t>(sum_y / count);
      island.area = static_cast<std::uint64_t>(count);
      islands.push_back(std::move(island));
    }
  }
  // Largest first. The stable sort keeps equal areas in scan order, which makes island numbers
  // repeatable for the same grid.
  std::stable_sort(islands.begin(), islands.end(),
                   [](const Island &a, const Island &b) { return a.area > b.area; });
  return islands;
}

std::vector<std::optional<std::uint32_t>> island_id_map(const TerrainMask &grid) {
  const std::int64_t cells = grid_cells(grid);
  // The limit is tested before the map is allocated, so an oversized grid costs no memory and
  // gives an empty result.
  if (cells == 0 || cells > kMaxTerrainCells) return {};
  std::vector<std::optional<std::uint32_t>> map(static_cast<std::size_t>(cells));
  const std::vector<Island> islands = label_islands(grid);
  for (std::size_t k = 0; k < islands.size(); ++k) {
    // Numbers start at 1 with the largest island; tiles outside every island keep an empty entry.
    const auto id = static_cast<std::uint32_t>(std::min<std::size_t>(k + 1, UINT32_MAX));
    for (const GridPoint &p : islands[k].cells) {
      const auto index = static_cast<std::size_t>(static_cast<std::int64_t>(p.y) * grid.cols + p.x);
      if (index < map.size()) map[index] = id;
    }
  }
  return map;
}

bool footprint_fits_terrain(const TerrainMask *grid, std::int32_t tile_x, std::int32_t tile_y,
                            std::uint32_t width, std::uint32_t height, std::string_view kind) {
  if (grid == nullptr) return true;
  // A footprint without tiles touches no water, so the two waterside kinds fail and other kinds
  // pass.
  if (width == 0 || height == 0) return kind != "dock" && kind != "fish-pier";
  // Every tile must be land of the grid; the first one that is not ends the
  // walk, so a footprint wider than the grid stops after one row.
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      // The unsigned offset is added in 64 bits, so a footprint near the largest coordinate cannot
      // wrap round to a valid one.
      const std::int64_t x = static_cast<std::int64_t>(tile_x) + i;
      const std::int64_t y = static_cast<std::int64_t>(tile_y) + j;
      if (x < 0 || y < 0 || x >= grid->cols || y >= grid->rows) return false;
      const auto tile = grid->at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      if (!tile || *tile != TileClass::Land) return false;
    }
  }
  // Docks and fish piers stand on land like the rest but also need water next to at least one of
  // their tiles.
  if (kind != "dock" && kind != "fish-pier") return true;
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      const std::int64_t x = static_cast<std::int64_t>(tile_x) + i;
      const std::int64_t y = static_cast<std::int64_t>(tile_y) + j;
      for (int n = 0; n < 4; ++n) {
        const std::int64_t nx = x + kNeighbourDx[n];
        const std::int64_t ny = y + kNeighbourDy[n];
        if (nx < 0 || ny < 0 || nx >= grid->cols || ny >= grid->rows) continue;
        const auto tile = grid->at(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny));
        // Tiles of the footprint itself were proved to be land above, so a match is always a tile
        // just outside it.
        if (tile && is_water(*tile)) return true;
      }
    }
  }
  return false;
}

bool footprint_is_free(const CellKeySet &occupied, const TerrainMask *grid, std::int32_t tile_x,
                       std::int32_t tile_y, std::uint32_t width, std::uint32_t height, std::string_view kind) {
  // With zero width, a large height would only spin through empty rows, so the walk is skipped and
  // the terrain test decides.
  const std::uint32_t walk_rows = width == 0 ? 0 : height;  // a footprint without tiles
  for (std::uint32_t dy = 0; dy < walk_rows; ++dy) {
    for (std::uint32_t dx = 0; dx < width; ++dx) {
      const std::int64_t x = static_cast<std::int64_t>(tile_x) + dx;
      const std::int64_t y = static_cast<std::int64_t>(tile_y) + dy;
      // Testing the range before the key is built makes the narrowing casts exact. It also ends
      // the walk early for a huge footprint, since a column past 126 or a row past 78 fails at
      // once.
      if (x < 1 || x > 126 || y < 1 || y > 78) return false;
      if (occupied.contains(cell_key(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)))) return false;
    }
  }
  return footprint_fits_terrain(grid, tile_x, tile_y, width, height, kind);
}

TerrainFields terrain_field_update(std::uint64_t seed, const TerrainMask &grid) {
  struct FieldConstants {
    std::uint64_t offset;
    float cx;
    float cy;
    float amplitude;
    // One starting value per tile class, in the order used by class_slot: land, fresh, shallow and
    // deep water.
    float base[4];
  };
  static constexpr FieldConstants kFields[4] = {
      {301, 0.11f, 0.13f, 0.07f, {0.34f, 0.88f, 0.82f, 0.94f}},  // moisture
      {401, 0.09f, 0.07f, 0.08f, {0.52f, 0.46f, 0.50f, 0.44f}},  // heat
      {503, 0.08f, 0.12f, 0.08f, {0.62f, 0.72f, 0.44f, 0.24f}},  // fertility
      {607, 0.10f, 0.10f, 0.07f, {0.76f, 0.52f, 0.42f, 0.28f}},  // stability
  };
  float shift[4];
  // The seed moves the noise pattern and the offset differs per field, so the four layers do not
  // share one shift. The unsigned sum wraps for very large seeds.
  for (int k = 0; k < 4; ++k) shift[k] = u64_to_f32(seed + kFields[k].offset) * 0.0137f;

  TerrainFields fields;
  // The order must match the rows of the constants, because one index selects both.
  std::vector<float> *layers[4] = {&fields.moisture, &fields.heat, &fields.fertility, &fields.stability};
  const std::int64_t cells = grid_cells(grid);
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(cells, grid.tiles.size()));
  for (auto *layer : layers) layer->reserve(count);
  for (std::int32_t y = 0; y < grid.rows && cells > 0; ++y) {
    if (static_cast<std::int64_t>(y) * grid.cols >= static_cast<std::int64_t>(grid.tiles.size())) break;
    for (std::int32_t x = 0; x < grid.cols; ++x) {
      const auto index = static_cast<std::size_t>(static_cast<std::int64_t>(y) * grid.cols + x);
      if (index >= grid.tiles.size()) break;
      // The tile class picks the base level; the noise below only varies it.
      const std::size_t slot = class_slot(grid.tiles[index]);
      for (int k = 0; k < 4; ++k) {
        const FieldConstants &c = kFields[k];
        const float a = (static_cast<float>(x) * c.cx) * 127.1f + (static_cast<float>(y) * c.cy) * 311.7f + shift[k];
        const float n = game_sinf(a) * 43758.547f;
        // Keeps the fractional part, and floor makes it non-negative even when the sine is
        // negative.
        const float f = n - std::floor(n);
        // The fraction becomes an offset between minus and plus the amplitude. Land moisture thus
        // stays within 0.34 ± 0.07, about 0.27 to 0.41, while deep water at 0.94 can pass 1 and is
        // cut off there.
        layers[k]->push_back(clamp_f(c.base[slot] + (2.0f * f - 1.0f) * c.amplitude, 0.0f, 1.0f));
      }
    }
  }
  // The streak counters start at zero with one entry per tile, in step with the other layers.
  fields.wet_streak.assign(fields.moisture.size(), 0);
  fields.dry_streak.assign(fields.moisture.size(), 0);
  return fields;
}

std::optional<TerrainSample> terrain_sample(const TerrainFields *fields, const TerrainMask *grid, std::int32_t x,
                                            std::int32_t y) {
  if (fields == nullptr || grid == nullptr) return std::nullopt;
  const auto index = grid_index(grid->cols, grid->rows, x, y);
  if (!index) return std::nullopt;
  const std::size_t i = *index;
  // Each layer is tested on its own, so layers of unequal length give no sample instead of a read
  // past the end.
  if (i >= fields->moisture.size() || i >= fields->heat.size() || i >= fields->fertility.size() ||
      i >= fields->stability.size()) {
    return std::nullopt;
  }
  return TerrainSample{fields->moisture[i], fields->heat[i], fields->fertility[i], fields->stability[i]};
}

float travel_cost(const TerrainFields *fields, const TerrainMask *grid, std::int32_t x, std::int32_t y) {
  const auto s = terrain_sample(fields, grid, x, y);
  // Without a sample the terrain adds no cost.
  if (!s) return 0.0f;
  // Distance from a heat of 0.5 always counts, moisture only above 0.7, and instability most of
  // all. Land at its base values (heat 0.52, moisture 0.34, stability 0.76) costs 0.014 + 0 +
  // 0.768 = 0.782.
  return abs_f(s->heat - 0.5f) * 0.7f +
         (max_f(s->moisture - 0.7f, 0.0f) * 2.4f + max_f(1.0f - s->stability, 0.0f) * 3.2f);
}

float terrain_yield_factor(const TerrainFields *fields, const TerrainMask *grid, std::int32_t x, std::int32_t y) {
  const auto s = terrain_sample(fields, grid, x, y);
  // Without a sample the yield is left unchanged by this factor.
  if (!s) return 1.0f;
  // Moisture is best at 0.58 and loses on either side. Land at its base values (stability 0.76,
  // fertility 0.62, moisture 0.34) gives about 1.082 x 1.104 x 0.676 = 0.81.
  const float v = (s->stability * 0.45f + 0.74f) *
                  ((s->fertility * 0.62f + 0.72f) * (1.0f - 1.35f * abs_f(s->moisture - 0.58f)));
  // The floor matters for poor ground: with all three values at 0 the product is about 0.12 and is
  // raised to 0.45.
  return clamp_f(v, 0.45f, 1.65f);
}

}  // namespace vc::game
