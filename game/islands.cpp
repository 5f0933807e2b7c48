/*
 * Builds the tile classes of a fixed-size island map from a seed, and assigns a biome to each tile
 * of the islands found on such a map. Terrain comes from a height value per tile, shaped by
 * ellipses and noise and cut at two thresholds, with a pond stamped on afterwards. Biomes come
 * from a contest between seed points, where the lowest weighted distance wins. Both steps draw
 * their variation from the seed argument, and the biome step needs the terrain and its list of
 * islands as input.
 */
#include "game/islands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/numeric.h"

namespace vc::game {
namespace {

constexpr std::int32_t kCols = 128;
constexpr std::int32_t kRows = 80;

// Height falls linearly from strength at the centre, measured in radii, so a distance of 1 lies on
// the ellipse itself.
struct IslandEllipse {
  float center_x;
  float center_y;
  float radius_x;
  float radius_y;
  float strength;
};

// Distance is divided by the weight, so a larger weight makes a seed reach farther: 10 tiles count
// as about 8.7 at 1.15 but 11.4 at 0.88.
struct BiomeSeed {
  std::int32_t x;
  std::int32_t y;
  Biome biome;
  float weight;
};

// Fresh water is left out, so a pond does not count as shore when biomes are scored.
bool is_open_water(TileClass t) { return t == TileClass::ShallowWater || t == TileClass::DeepWater; }

std::int64_t abs64(std::int64_t v) { return v < 0 ? -v : v; }

}  // namespace

TerrainMask generate_island_terrain(std::uint64_t seed, std::span<const SettlementSeed> seeds) {
  // Starts as deep water, and the threshold step below relies on that: it writes nothing for tiles
  // that are too low.
  TerrainMask mask{kCols, kRows, std::vector<TileClass>(kCols * kRows, TileClass::DeepWater)};

  std::vector<IslandEllipse> ellipses = {
      {64.0f, 40.0f, 28.0f, 20.0f, 1.08f},
      {18.0f, 16.0f, 10.0f, 8.0f, 0.82f},
      {108.0f, 18.0f, 11.0f, 8.0f, 0.80f},
      {112.0f, 62.0f, 10.0f, 7.0f, 0.78f},
  };
  // Settlements add ellipses of their own, which raises the ground around them even away from the
  // four fixed islands.
  for (const SettlementSeed &s : seeds) {
    const float cx = static_cast<float>(s.tile_x);
    const float cy = static_cast<float>(s.tile_y);
    if (s.key == "main") {
      ellipses.push_back({cx, cy, 25.0f, 17.0f, 1.16f});
    } else if (s.key == "secondary") {
      ellipses.push_back({cx, cy, 16.0f, 12.0f, 1.0f});
    } else {
      ellipses.push_back({cx, cy, 10.0f, 8.0f, 0.88f});
    }
  }
  // The per-ellipse noise shift depends only on the ellipse and the seed.
  std::vector<float> ellipse_shift;
  ellipse_shift.reserve(ellipses.size());
  for (const IslandEllipse &e : ellipses) {
    // Uses center_x but not center_y, so two ellipses whose centres share a whole x value get the
    // same shift.
    ellipse_shift.push_back(u64_to_f32(saturating_cast<std::uint64_t>(e.center_x) + seed) * 0.0137f);
  }

  const float a = seed_offset(seed, 101);
  const float b = seed_offset(seed, 211);
  for (std::int32_t y = 0; y < kRows; ++y) {
    const float fy = static_cast<float>(y) / 80.0f;
    for (std::int32_t x = 0; x < kCols; ++x) {
      const float fx = static_cast<float>(x) * 0.0078125f;
      float h = (sine_noise((fx * 3.2f) * 127.1f + (fy * 3.1f) * 311.7f + a) * 2.0f - 1.0f) * 0.08f;
      // With neutral noise the open sea starts at -0.92, far below both thresholds even after the
      // edge lift of at most 0.08.
      h = h - 0.92f;
      h = h + (sine_noise(b + ((fx * 8.5f) * 127.1f + (fy * 8.2f) * 311.7f)) * 2.0f - 1.0f) * 0.03f;
      const float c = (fx * 5.1f) * 127.1f + (fy * 5.3f) * 311.7f;
      for (std::size_t k = 0; k < ellipses.size(); ++k) {
        const IslandEllipse &e = ellipses[k];
        const float ex = (static_cast<float>(x) - e.center_x) / e.radius_x;
        const float ey = (static_cast<float>(y) - e.center_y) / e.radius_y;
        const float d = std::sqrt(ex * ex + ey * ey);
        // Past this distance an ellipse no longer affects the tile, which also saves the noise
        // call.
        if (d > 1.22f) continue;
        const float v = (sine_noise(ellipse_shift[k] + c) * 2.0f - 1.0f) * 0.07f + (e.strength - d);
        // Takes the highest ellipse instead of a sum, so overlapping islands merge without piling
        // up.
        h = max_f(h, v);
      }
      // Adds the distances to the nearer side and the nearer top or bottom, so the lift is reduced
      // only close to the corners; from a sum of 8 on it is the full 0.08.
      const std::int32_t edge = std::min(x, kCols - 1 - x) + std::min(y, kRows - 1 - y);
      h = h + min_f(static_cast<float>(edge) * 0.01f, 0.08f);
      TileClass &tile = mask.tiles[static_cast<std::size_t>(y * kCols + x)];
      // For the central ellipse at x = 64 with neutral noise, y = 60 is one radius out and gives
      // 1.08 - 1 + 0.08 = 0.16, land. At y = 62 it is 0.06, shallow water, and at y = 64 it is
      // -0.04, which stays deep.
      if (h > 0.08f) {
        tile = TileClass::Land;
      } else if (h > -0.02f) {
        tile = TileClass::ShallowWater;
      }
    }
  }

  // The fresh-water pond beside the main village.
  std::int32_t x0 = 64, y0 = 40;
  for (const SettlementSeed &s : seeds) {
    if (s.key == "main") {
      x0 = s.tile_x;
      y0 = s.tile_y;
      break;
    }
  }
  const float pond = seed_offset(seed, 909);
  for (std::int32_t dy = -3; dy <= 3; ++dy) {
    for (std::int32_t dx = -8; dx <= 8; ++dx) {
      // Clamping folds offsets beyond the map onto its border, so one tile may be visited several
      // times.
      const auto row = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{y0} + dy, 0, kRows - 1));
      const auto col = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{x0} + dx, 0, kCols - 1));
      TileClass &tile = mask.tiles[static_cast<std::size_t>(row * kCols + col)];
      // The middle three columns become fresh water whatever was there, which guarantees a pond
      // for any noise.
      if (dx > -2 && dx < 2) {
        tile = TileClass::FreshWater;
        continue;
      }
      const float f =
          sine_noise(pond + (311.7f * (0.11f * static_cast<float>(row)) + 0.09f * static_cast<float>(col) * 127.1f));
      if (f > 0.78f) {
        tile = TileClass::FreshWater;
      } else if (tile == TileClass::DeepWater) {
        // Only deep water is changed, so land stays land and fresh water set by an earlier folded
        // visit survives.
        tile = TileClass::ShallowWater;
      }
    }
  }
  return mask;
}

BiomeMask assign_island_biomes(std::uint64_t seed, const TerrainMask &terrain, const std::vector<Island> &islands) {
  BiomeMask mask{terrain.cols, terrain.rows, {}};
  if (terrain.cols <= 0 || terrain.rows <= 0) return mask;
  // Widened before multiplying, so that large dimensions cannot overflow before the limit is
  // checked.
  const std::int64_t cells = static_cast<std::int64_t>(terrain.cols) * terrain.rows;
  if (cells > kMaxTerrainCells) return mask;
  // Tiles that belong to no island, water included, keep this default.
  mask.tiles.assign(static_cast<std::size_t>(cells), Biome::Woodland);

  const float n1 = seed_offset(seed, 1208);
  const float n2 = seed_offset(seed, 808);
  std::vector<BiomeSeed> biome_seeds;
  for (std::size_t v = 0; v < islands.size(); ++v) {
    const Island &island = islands[v];
    const std::uint64_t n = island.cells.size();
    if (n == 0) continue;
    // Casts a number from 0 to 3 to a biome, so reordering the enum would change existing maps.
    // Seed 7 and island 2 give 9 & 3 = 1.
    const auto fallback = static_cast<Biome>((static_cast<std::uint64_t>(v) + seed) & 3u);
    biome_seeds.clear();
    biome_seeds.push_back({island.center_x, island.center_y, fallback, 1.0f});
    // Seeds are picked by position in the island's cell list, so the order of that list affects
    // the result.
    auto cell = [&](std::uint64_t i) { return island.cells[static_cast<std::size_t>(i)]; };
    if (island.area >= 81) {
      biome_seeds.push_back({cell(n / 4).x, cell(n / 4).y, Biome::Woodland, 0.92f});
      biome_seeds.push_back({cell(n / 2).x, cell(n / 2).y, Biome::FertileBelt, 0.88f});
      biome_seeds.push_back({cell((3 * n) / 4).x, cell((3 * n) / 4).y, Biome::Highlands, 0.9f});
    }
    if (v == 0) {
      // The remainder keeps the index inside the list for any seed: with 90 cells and seed 7, the
      // two picks are 37 and 52.
      const std::uint64_t spirit = (n / 3 + seed) % n;
      const std::uint64_t wet = (n / 2 + seed) % n;
      biome_seeds.push_back({cell(spirit).x, cell(spirit).y, Biome::SpiritSite, 1.15f});
      biome_seeds.push_back({cell(wet).x, cell(wet).y, Biome::Wetlands, 0.95f});
    }
    for (const GridPoint &p : island.cells) {
      int w = 0;
      const std::int32_t nx[4] = {p.x - 1, p.x + 1, p.x, p.x};
      const std::int32_t ny[4] = {p.y, p.y, p.y - 1, p.y + 1};
      for (int k = 0; k < 4; ++k) {
        const auto t = terrain.at(nx[k], ny[k]);
        if (t && is_open_water(*t)) ++w;
      }
      const float fx = static_cast<float>(p.x);
      const float fy = static_cast<float>(p.y);
      const float r4 = sine_noise(fx * 0.08f * 127.1f + fy * 0.08f * 311.7f + n1) * 2.4f;
      const float r2 = sine_noise(n2 + (127.1f * (fx * 0.07f) + 311.7f * (fy * 0.06f))) * 1.8f;
      float best = std::numeric_limits<float>::max();
      Biome chosen = fallback;
      for (const BiomeSeed &s : biome_seeds) {
        // Lower scores win. A wetland seed 10 tiles away scores 10 / 0.95 = 10.5, but two
        // open-water neighbours take off 2.5, so its 8.0 beats a woodland seed 8 tiles away at 8 /
        // 0.92 = 8.7.
        const std::int64_t dist = abs64(std::int64_t{s.x} - p.x) + abs64(std::int64_t{s.y} - p.y);
        float score = static_cast<float>(dist) / s.weight;
        switch (s.biome) {
          case Biome::Woodland: break;
          case Biome::FertileBelt: score -= 0.45f * static_cast<float>(w); break;
          case Biome::Highlands: score -= r2; break;
          case Biome::Wetlands: score -= 1.25f * static_cast<float>(w); break;
          case Biome::SpiritSite: score -= r4; break;
        }
        // The strict comparison leaves a tie with the earlier seed, so the one at the island's
        // centre has precedence.
        if (score < best) {
          best = score;
          chosen = s.biome;
        }
      }
      const auto index = grid_index(terrain.cols, terrain.rows, p.x, p.y);
      // Cells outside the grid are skipped, since the islands are passed in separately from the
      // terrain.
      if (index && *index < mask.tiles.size()) mask.tiles[*index] = chosen;
    }
  }
  return mask;
}

}  // namespace vc::game
