/*
 * Advances the terrain by one cellular step per pass and closes building sites that have lost
 * their ground. The pass marks the cells under settlements, copies the fields and classes, then
 * computes new values from those copies while writing into the world. Class changes and larger
 * field moves are collected into one delta under a new revision, and a big enough wave of class
 * changes raises an event held back by a cooldown. Both world-changing functions append to the
 * caller's event list and do nothing to the cells when there is no terrain mask.
 */
#include "game/terrain_evolution.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "game/geometry.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

float moisture_contribution(TileClass tile) {
  switch (tile) {
    case TileClass::Land: return 0.04f;
    case TileClass::FreshWater: return 0.18f;
    case TileClass::ShallowWater: return 0.16f;
    case TileClass::DeepWater: return 0.21f;
  }
  return 0.0f;
}

// Holds at 255 instead of wrapping to 0, which would make a long streak look like none.
std::uint8_t count_up(std::uint8_t v) { return v == 255 ? v : static_cast<std::uint8_t>(v + 1); }
std::uint8_t count_down(std::uint8_t v) { return v == 0 ? v : static_cast<std::uint8_t>(v - 1); }

// The pass indexes all six arrays with the same cell number, so one array of the wrong length
// disqualifies the whole set.
bool fields_match(const TerrainFields &f, std::size_t n) {
  return f.moisture.size() == n && f.heat.size() == n && f.fertility.size() == n && f.stability.size() == n &&
         f.wet_streak.size() == n && f.dry_streak.size() == n;
}

std::string without_dashes(std::string text) {
  std::replace(text.begin(), text.end(), '-', ' ');
  return text;
}

}  // namespace

std::unordered_set<std::uint32_t> settlement_locked_terrain_cells(const GameWorld &world) {
  std::unordered_set<std::uint32_t> cells;
  if (!world.terrain_mask) return cells;
  const TerrainMask &grid = *world.terrain_mask;
  const auto add = [&](std::int64_t x, std::int64_t y) {
    // Footprints may reach past the edge. Unchecked, x = 6 on row 2 of a 6-wide grid would give
    // index 18, the first cell of row 3.
    if (x < 0 || y < 0 || x >= grid.cols || y >= grid.rows) return;
    cells.insert(static_cast<std::uint32_t>(y * grid.cols + x));
  };
  for (const VillagePlan &plan : world.village_plans) {
    add(plan.site.core_x, plan.site.core_y);
    for (const PlanStructure &structure : plan.structures) {
      for (const GridPoint &p : footprint_cells(structure)) add(p.x, p.y);
    }
  }
  for (const ConstructionSite &site : world.construction_sites) {
    if (!site.active) continue;
    for (std::uint32_t dy = 0; dy < site.rows; ++dy) {
      for (std::uint32_t dx = 0; dx < site.cols; ++dx) {
        // Widened before the addition, because int32 plus uint32 is computed unsigned and a
        // negative tile would become a huge one.
        add(static_cast<std::int64_t>(site.tile_x) + dx, static_cast<std::int64_t>(site.tile_y) + dy);
      }
    }
  }
  return cells;
}

void tick_terrain_evolution(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  // Comes before the early returns, so the cooldown also falls on ticks without a pass.
  world.coastline_event_cooldown_ticks = sat_sub_u32(world.coastline_event_cooldown_ticks, 1);
  if (!world.terrain_mask) {
    world.terrain_delta.reset();
    return;
  }
  TerrainMask &grid = *world.terrain_mask;
  const std::size_t count = grid.tiles.size();
  if (!world.terrain_fields || !fields_match(*world.terrain_fields, count)) {
    world.terrain_fields = terrain_field_update(world.seed, grid);
    // A grid holding more classes than cells gets shorter fields, and no
    // pass runs on it below.
  }
  const std::uint64_t tick = world.clock.tick_count;
  if (tick % 3 != 0 || count == 0 || !fields_match(*world.terrain_fields, count)) {
    world.terrain_delta.reset();
    return;
  }

  // Cells under a settlement, as a table over the grid: looked up once per
  // cell below.
  std::vector<unsigned char> locked(count, 0);
  for (const std::uint32_t cell : settlement_locked_terrain_cells(world)) {
    // Locked indexes are bounded by cols x rows, but `tiles` may hold fewer entries than that.
    if (cell < count) locked[cell] = 1;
  }
  // Neighbours are read from these copies. Reading the live arrays would mix in new values from
  // the cells above and to the left, making the result depend on scan order.
  const TerrainFields old = *world.terrain_fields;
  const std::vector<TileClass> old_tiles = grid.tiles;
  TerrainFields &now = *world.terrain_fields;
  // The angle advances a quarter turn per season: index 0 gives 0, index 1 gives pi/2.
  const float season_warmth =
      0.06f * game_sinf(2.0f * (static_cast<float>(world.clock.season_index) * 0.25f * std::numbers::pi_v<float>));
  const float noise_seed = u64_to_f32(std::rotl(tick, 7) ^ world.seed);

  std::vector<TerrainCellDelta> records;
  std::uint32_t class_changes = 0;
  for (std::int64_t y = 0; y < grid.rows; ++y) {
    for (std::int64_t x = 0; x < grid.cols; ++x) {
      const std::int64_t cell = y * grid.cols + x;
      if (cell >= static_cast<std::int64_t>(count)) continue;
      const auto i = static_cast<std::size_t>(cell);
      // Class, moisture, heat and fertility stay as they were. The streaks shrink, so an old flood
      // does not linger until the lock is lifted. No record is made, although stability may rise
      // by 0.015.
      if (locked[static_cast<std::uint32_t>(i)] != 0) {
        now.stability[i] = clamp_f(old.stability[i] + 0.015f, 0.0f, 1.0f);
        now.wet_streak[i] = count_down(old.wet_streak[i]);
        now.dry_streak[i] = count_down(old.dry_streak[i]);
        continue;
      }
      float n = 0.0f, sum_m = 0.0f, sum_h = 0.0f, sum_f = 0.0f, sum_s = 0.0f, wet = 0.0f;
      constexpr int kDx[4] = {-1, 1, 0, 0};
      constexpr int kDy[4] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        const std::int64_t nx = x + kDx[k];
        const std::int64_t ny = y + kDy[k];
        if (nx < 0 || ny < 0 || nx >= grid.cols || ny >= grid.rows) continue;
        const std::int64_t j64 = ny * grid.cols + nx;
        if (j64 >= static_cast<std::int64_t>(count)) continue;
        const auto j = static_cast<std::size_t>(j64);
        n += 1.0f;
        sum_m += old.moisture[j];
        sum_h += old.heat[j];
        sum_f += old.fertility[j];
        sum_s += old.stability[j];
        if (old_tiles[j] != TileClass::Land) wet += 1.0f;
      }
      // Edge cells average over the neighbours they have, two in a corner. A cell with none
      // divides by 1 and gets averages of 0 instead of NaN.
      const float div = n == 0.0f ? 1.0f : n;
      const float avg_m = sum_m / div, avg_h = sum_h / div, avg_f = sum_f / div, avg_s = sum_s / div;
      const float water = wet / div;
      // The fraction of a scaled sine gives a value from 0 to 1, stretched to about -0.035..0.035.
      // It depends on tick, seed and position alone, so equal worlds evolve equally.
      const float q = game_sinf(noise_seed * 0.0137f + ((static_cast<float>(x) * 0.05f) * 127.1f +
                                                         (static_cast<float>(y) * 0.05f) * 311.7f)) *
                      43758.547f;
      const float noise = ((q - std::floor(q)) * 2.0f - 1.0f) * 0.035f;
      const float m = old.moisture[i], h = old.heat[i], f = old.fertility[i], s = old.stability[i];
      const TileClass c = old_tiles[i];
      // The order matters: fertility uses the new moisture, and stability uses both new values.
      // Dry land in the middle of dry land with moisture 1 and heat 0 gets 0.24 + 0.58 + 0.04 +
      // 0.05 = 0.91 before noise.
      const float m2 =
          clamp01(0.24f * avg_m + 0.58f * m + 0.22f * water + moisture_contribution(c) + 0.05f * (1.0f - h) + noise);
      const float h2 = clamp01(0.2f * avg_h + 0.64f * h + season_warmth + 0.5f * noise);
      const float f2 = clamp01(0.28f * avg_f + 0.62f * f + 0.08f * (1.0f - m2) + 0.08f * avg_s - 0.04f * water);
      const float s2 = clamp01(0.24f * avg_s + 0.62f * s + 0.14f * (1.0f - m2) + 0.08f * f2 - 0.16f * water);
      // The moisture ranges do not overlap, so at most one counter climbs per pass. Between 0.7
      // and 0.82 both fall.
      const std::uint8_t flood =
          m2 >= 0.82f && s2 <= 0.46f ? count_up(old.wet_streak[i]) : count_down(old.wet_streak[i]);
      const std::uint8_t dry = m2 <= 0.7f && s2 >= 0.52f ? count_up(old.dry_streak[i]) : count_down(old.dry_streak[i]);
      TileClass c2 = c;
      // Water moves one class per pass at most, and deep water never becomes land directly. Fresh
      // water is permanent. Land needs no streak and can flood in a single pass.
      switch (c) {
        case TileClass::FreshWater: break;
        case TileClass::DeepWater:
          if (dry >= 3) c2 = TileClass::ShallowWater;
          break;
        case TileClass::ShallowWater:
          if (flood >= 3) {
            c2 = TileClass::DeepWater;
          } else if (flood <= 1 && 0.56f * f2 + 0.4f * s2 + 0.22f * (1.0f - m2) - 0.08f * water >= 1.02f) {
            c2 = TileClass::Land;
          }
          break;
        default:
          c2 = 0.62f * m2 + 0.48f * (1.0f - s2) + 0.34f * water - 0.16f * f2 >= 0.94f ? TileClass::ShallowWater
                                                                                       : TileClass::Land;
          break;
      }
      const bool changed_class = c2 != c;
      if (changed_class) ++class_changes;
      now.moisture[i] = m2;
      now.heat[i] = h2;
      now.fertility[i] = f2;
      now.stability[i] = s2;
      now.wet_streak[i] = flood;
      now.dry_streak[i] = dry;
      grid.tiles[i] = c2;
      // Compared with the values before this pass. Smaller drifts are stored in the fields but not
      // published.
      const bool moved = std::fabs(m2 - m) >= 0.03f || std::fabs(h2 - h) >= 0.03f || std::fabs(f2 - f) >= 0.03f ||
                         std::fabs(s2 - s) >= 0.03f;
      // Past the cap, cells still change and still count towards the event; the records kept are
      // the first ones in row-major order.
      if ((changed_class || moved) && records.size() < kMaxTerrainDeltaCells) {
        records.push_back(TerrainCellDelta{static_cast<std::uint32_t>(i), c2, m2, h2, f2, s2});
      }
    }
  }

  if (records.empty()) {
    world.terrain_delta.reset();
  } else {
    // The revision advances only together with a published delta, so a quiet pass uses up no
    // number.
    world.terrain_revision = sat_add_u64(world.terrain_revision, 1);
    world.terrain_delta = TerrainDelta{world.terrain_revision, std::move(records)};
  }
  if (class_changes >= 120 && world.coastline_event_cooldown_ticks == 0) {
    pending_events.push_back(RuntimeEvent{
        tick, "terrain", "The coastline shifts",
        std::to_string(class_changes) + " terrain cells changed class as water and land traded ground.",
        std::nullopt, std::nullopt});
    // Counted down at the start of each tick, 18 reaches 0 on the eighteenth tick after this one,
    // which is again a pass tick.
    world.coastline_event_cooldown_ticks = 18;
  }
}

// Ids are gathered first and the sites closed in a second loop, so events follow site order. A
// dock can fail on dry ground once the water beside it has turned to land.
void invalidate_flooded_construction_sites(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  if (!world.terrain_mask) return;
  std::vector<std::string> flooded;
  for (const ConstructionSite &site : world.construction_sites) {
    if (site.active &&
        !footprint_fits_terrain(&*world.terrain_mask, site.tile_x, site.tile_y, site.cols, site.rows, site.kind)) {
      flooded.push_back(site.id);
    }
  }
  for (const std::string &id : flooded) {
    const auto site = std::find_if(world.construction_sites.begin(), world.construction_sites.end(),
                                   [&](const ConstructionSite &s) { return s.active && s.id == id; });
    if (site == world.construction_sites.end()) continue;
    site->active = false;
    if (site->assigned_builder_id) {
      const auto builder = std::find_if(world.villagers.begin(), world.villagers.end(),
                                        [&](const Villager &v) { return v.id == *site->assigned_builder_id; });
      // A builder who has since taken another target keeps it; the role is cleared only while it
      // still points at this site.
      if (builder != world.villagers.end() && builder->role.assigned_target_id == site->id) {
        builder->role.activity_icon_key.reset();
        builder->role.assigned_target_kind.reset();
        builder->role.assigned_target_id.reset();
      }
    }
    pending_events.push_back(RuntimeEvent{
        world.clock.tick_count, "terrain", without_dashes(site->kind) + " build site flooded",
        "Rising water invalidated construction at " + std::to_string(site->tile_x) + "," + std::to_string(site->tile_y) +
            ".",
        site->assigned_builder_id, site->village_id});
  }
}

}  // namespace vc::game
