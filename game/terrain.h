// The tile grid of the archipelago: tile and biome classes, the per-tile
// terrain fields, island labelling, footprint tests and the terrain cost
// functions. x grows to the right, y downward; tile (x, y) of a cols x rows
// grid is element y * cols + x.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vc::game {

enum class TileClass : std::uint8_t { Land = 0, FreshWater = 1, ShallowWater = 2, DeepWater = 3 };

enum class Biome : std::uint8_t { Woodland = 0, FertileBelt = 1, Highlands = 2, Wetlands = 3, SpiritSite = 4 };

// "land", "fresh-water", "shallow-water", "deep-water".
std::string_view json_name(TileClass tile);
// "woodland", "fertile-belt", "highlands", "wetlands", "spirit-site".
std::string_view json_name(Biome biome);
// Exactly the four tile names; anything else is nothing.
std::optional<TileClass> parse_tile_class(std::string_view name);
// The message for a tile name that is none of the four.
std::string unknown_tile_class_message(std::string_view name);

inline bool is_water(TileClass tile) { return tile != TileClass::Land; }
// Land and fresh water form islands; shallow and deep water separate them.
inline bool may_hold_island(TileClass tile) { return tile == TileClass::Land || tile == TileClass::FreshWater; }

// The largest grid, in tiles, that the terrain operations build per-tile
// tables for (4096 x 4096). Generation refuses bigger masks up front.
inline constexpr std::int64_t kMaxTerrainCells = std::int64_t{1} << 24;

// A tile position: x the column, y the row.
struct GridPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const GridPoint &) const = default;
  auto operator<=>(const GridPoint &) const = default;
};

struct TerrainMask {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  std::vector<TileClass> tiles;
  // Class of tile (x, y), or nothing when it is off the grid or past the
  // end of `tiles`.
  std::optional<TileClass> at(std::int32_t x, std::int32_t y) const;
  bool operator==(const TerrainMask &) const = default;
};

struct BiomeMask {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  std::vector<Biome> tiles;
  bool operator==(const BiomeMask &) const = default;
};

struct TerrainFields {
  std::vector<float> moisture;
  std::vector<float> heat;
  std::vector<float> fertility;
  std::vector<float> stability;
  // Counters of the tick's terrain evolution (the flood and the dry
  // pressure of a cell); 0 when the fields are built.
  std::vector<std::uint8_t> wet_streak;
  std::vector<std::uint8_t> dry_streak;
  bool operator==(const TerrainFields &) const = default;
};


struct Island {
  // Tiles in breadth-first discovery order.
  std::vector<GridPoint> cells;
  std::int32_t center_x = 0;
  std::int32_t center_y = 0;
  std::uint64_t area = 0;
};

struct TerrainSample {
  float moisture = 0.0f;
  float heat = 0.0f;
  float fertility = 0.0f;
  float stability = 0.0f;
};

// Islands of land and fresh water (4-connected), largest first; equal areas
// keep the order in which the row-major scan first met them.
std::vector<Island> label_islands(const TerrainMask &grid);

// Island number (1 = largest) of every tile, absent off the islands. The
// map has cols x rows entries; it is empty when a size is not positive or
// the grid is larger than kMaxTerrainCells.
std::vector<std::optional<std::uint32_t>> island_id_map(const TerrainMask &grid);

// Whether a footprint lies on land of the grid (no grid: true). "dock" and
// "fish-pier" also need a footprint tile next to water.
bool footprint_fits_terrain(const TerrainMask *grid, std::int32_t tile_x, std::int32_t tile_y,
                            std::uint32_t width, std::uint32_t height, std::string_view kind);

// Ordered set of "x,y" cell keys of occupied tiles.
using CellKeySet = std::set<std::string, std::less<>>;

// Whether every footprint tile lies within 1..126 x 1..78 (the 128 x 80 map
// less its border, whatever the grid's size) and is not occupied, and the
// footprint fits the terrain.
bool footprint_is_free(const CellKeySet &occupied, const TerrainMask *grid, std::int32_t tile_x,
                       std::int32_t tile_y, std::uint32_t width, std::uint32_t height, std::string_view kind);

// Fresh terrain fields of the grid from the world seed (as stored, 0 kept):
// one entry per tile that exists in `tiles`, in row-major order.
TerrainFields terrain_field_update(std::uint64_t seed, const TerrainMask &grid);

// The four fields of tile (x, y), or nothing off the grid or past the end of
// any field.
std::optional<TerrainSample> terrain_sample(const TerrainFields *fields, const TerrainMask *grid, std::int32_t x,
                                            std::int32_t y);

// Extra effort of entering a tile, 0 when there is no sample; at most 4.27.
float travel_cost(const TerrainFields *fields, const TerrainMask *grid, std::int32_t x, std::int32_t y);

// Yield multiplier of a tile in 0.45..1.65, 1 when there is no sample.
float terrain_yield_factor(const TerrainFields *fields, const TerrainMask *grid, std::int32_t x, std::int32_t y);

}  // namespace vc::game
