/*
 * Lays out villages on the tile grid and keeps the layouts in step with the terrain and the
 * village records. build_village_plan places structures, lanes and zones around a seed's core,
 * with a small fixed layout for homesteads and a walled one for the rest. It allows footprints to
 * overlap; fit_plan_to_terrain then moves or drops structures until each one kept has free tiles.
 * sync_plan_site_labels copies a village's current labels into its plan and touches nothing else.
 */
#include "game/village_plan.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/geometry.h"
#include "game/numeric.h"
#include "game/structures.h"
#include "game/tables.h"

namespace vc::game {
namespace {

struct HouseTemplate {
  const char *prototype;
  std::uint32_t cols;
  std::uint32_t rows;
};

// Houses take these in turn, so a village with six houses gets hut, long, wide, poor, hut, long.
// Reordering the rows changes existing layouts.
constexpr std::array<HouseTemplate, 4> kHouseTemplates = {{
    {"house-hut-1x1", 1, 1},
    {"house-long-1x2", 1, 2},
    {"house-wide-2x1", 2, 1},
    {"house-poor-1x1", 1, 1},
}};

// Offsets from the core to each house's tile. The position in the list also gives the house its
// number and its template.
constexpr std::array<GridPoint, 8> kMainHouseOffsets = {
    {{-5, -4}, {-2, -5}, {2, -5}, {5, -3}, {-6, 1}, {-2, 3}, {2, 4}, {5, 2}}};
constexpr std::array<GridPoint, 6> kOtherHouseOffsets = {{{-4, -2}, {-1, -4}, {3, -2}, {-4, 2}, {0, 3}, {4, 2}}};

// Takes 64 bits so that a core plus an offset cannot overflow before it is brought into range.
std::int32_t clamp_i(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
}

PlanStructure structure(std::string id, std::string kind, std::string prototype, std::int32_t x, std::int32_t y,
                        std::uint32_t cols, std::uint32_t rows, RuntimeVillageZoneKind zone,
                        std::uint16_t rotation = 0) {
  return PlanStructure{std::move(id), std::move(kind), std::move(prototype), x, y, cols, rows, rotation, zone};
}

void append(std::vector<GridPoint> &to, const std::vector<GridPoint> &from) {
  to.insert(to.end(), from.begin(), from.end());
}

PlanSite plan_site(const VillageRecord &village, const SettlementSeed &seed) {
  PlanSite site;
  // sync_plan_site_labels reads the village number back out of this id, so its form must stay
  // readable by id_number.
  site.id = "village-site-" + std::to_string(village.id);
  // The role starts as the seed's key; sync_plan_site_labels later replaces it with the village
  // record's own role.
  site.role = seed.key;
  site.settlement_kind = village.settlement_kind;
  site.settlement_state = village.settlement_state;
  site.is_claimable = village.is_claimable;
  site.island_id = seed.island_number;
  site.core_x = seed.tile_x;
  site.core_y = seed.tile_y;
  return site;
}

// Uses no random numbers: p only chooses the hut, odd for house-hut-1x1 and even for
// house-poor-1x1, and the shape is otherwise the same around any core.
VillagePlan homestead_plan(std::uint64_t p, const VillageRecord &village, const SettlementSeed &seed) {
  VillagePlan plan;
  plan.site = plan_site(village, seed);
  const std::int32_t cx = seed.tile_x;
  const std::int32_t cy = seed.tile_y;
  const std::string v = std::to_string(village.id);
  plan.structures.push_back(structure("homestead-hut-" + v, "house", p % 2 == 1 ? "house-hut-1x1" : "house-poor-1x1",
                                      clamp_i(cx, 1, 126), clamp_i(cy, 1, 78), 1, 1,
                                      RuntimeVillageZoneKind::HousingCluster));
  // Saturating sums keep a core near the integer limits from overflowing. Unlike the hut, the
  // zones and lanes are not clamped to the map range.
  auto at = [&](std::int64_t dx, std::int64_t dy) {
    return GridPoint{sat_add_i32(cx, dx), sat_add_i32(cy, dy)};
  };
  const GridPoint c0 = at(-1, -1), c1 = at(1, 1);
  const std::vector<GridPoint> hexagon = {at(-2, -1), at(0, -2), at(2, -1), at(2, 1), at(0, 2), at(-2, 1)};
  const GridPoint f0 = at(2, -1), f1 = at(4, 1);
  const GridPoint d0 = at(-3, -2), d1 = at(3, 2);
  const std::vector<GridPoint> food = rect_cells(f0.x, f0.y, f1.x, f1.y);
  const std::vector<GridPoint> ring = rect_outline_cells(d0.x, d0.y, d1.x, d1.y);
  plan.zones = {
      PlanZone{RuntimeVillageZoneKind::CivicCore, rect_cells(c0.x, c0.y, c1.x, c1.y),
               rect_outline_cells(c0.x, c0.y, c1.x, c1.y)},
      PlanZone{RuntimeVillageZoneKind::HousingCluster, polygon_cells(hexagon), hexagon},
      PlanZone{RuntimeVillageZoneKind::FoodBelt, food, food},
      PlanZone{RuntimeVillageZoneKind::DefensiveRing, ring, ring},
  };
  plan.lane_tiles = {at(0, 0), at(1, 0)};
  plan.summary = summarize_village_plan(plan.structures);
  return plan;
}

}  // namespace

VillagePlan build_village_plan(std::uint64_t p, const VillageRecord &village, const SettlementSeed &seed,
                               std::uint64_t world_seed) {
  if (village.settlement_kind == "homestead") return homestead_plan(p, village, seed);

  VillagePlan plan;
  plan.site = plan_site(village, seed);
  const bool main = seed.key == "main";
  const std::int32_t cx = seed.tile_x;
  const std::int32_t cy = seed.tile_y;
  // Half width, half height and civic radius of the village: 8, 7 and 3 for the main one, 6, 5 and
  // 2 for the others.
  const std::int64_t gx = main ? 8 : 6;
  const std::int64_t gw = main ? 7 : 5;
  const std::int64_t r = main ? 3 : 2;
  const std::string v = std::to_string(village.id);
  auto at = [&](std::int64_t dx, std::int64_t dy) {
    return GridPoint{sat_add_i32(cx, dx), sat_add_i32(cy, dy)};
  };

  // Wall corners, jittered by the plan's own generator.
  GameRng rng = GameRng::seeded(world_seed ^ ((p + 1) * 0x9e3779b9ull));
  // Integer division rounds toward zero, so both sides match: with a half height of 7, -gw / 2 is
  // -3 and gw / 2 is 3. The corners run round the outline in order, which the wall loop relies on.
  std::array<GridPoint, 8> corners = {at(-gx, -gw / 2), at(-gx / 2, -gw), at(gx / 2, -gw), at(gx, -gw / 2),
                                      at(gx, gw / 2),   at(gx / 2, gw),   at(-gx / 2, gw), at(-gx, gw / 2)};
  for (GridPoint &c : corners) {
    // Shifts the corner by -1, 0 or 1. The cast to a signed type comes before the subtraction, so
    // a draw of 0 gives -1 instead of wrapping. x is drawn before y, corner by corner; another
    // order would change every wall.
    c.x = clamp_i(std::int64_t{c.x} + static_cast<std::int64_t>(rng.next_below(3)) - 1, 2, 125);
    c.y = clamp_i(std::int64_t{c.y} + static_cast<std::int64_t>(rng.next_below(3)) - 1, 2, 77);
  }
  std::vector<GridPoint> wall;
  for (std::size_t k = 1; k <= 8; ++k) {
    const GridPoint a = corners[k - 1];
    // At k = 8 the index wraps to corner 0 and closes the ring. Neighbouring segments meet at a
    // corner, hence the dedupe afterwards.
    const GridPoint b = corners[k % 8];
    append(wall, segment_cells(a.x, a.y, b.x, b.y));
  }
  wall = dedupe_cells(wall);

  // Gates keep their fixed offsets while the wall corners are jittered, so a gate need not lie
  // exactly on the wall line.
  const std::vector<GridPoint> gates =
      main ? std::vector<GridPoint>{at(-8, 0), at(8, 1), at(0, 7)} : std::vector<GridPoint>{at(-6, 0), at(6, 0)};
  std::vector<GridPoint> lanes;
  for (const GridPoint &g : gates) append(lanes, segment_cells(cx, cy, g.x, g.y));
  // The lanes all start at the core, so its tile would otherwise be listed once per gate.
  plan.lane_tiles = dedupe_cells(lanes);

  // Tiles within one step of a gate, where no wall piece may stand. Only the wall loop reads this
  // set; the other structures are placed without a check.
  CellKeySet occupied;
  for (const GridPoint &g : gates) {
    for (std::int32_t dy = -1; dy <= 1; ++dy) insert_cell_keys_row(occupied, g, dy, -1, 1);
  }

  // Structures.
  std::vector<PlanStructure> &s = plan.structures;
  const GridPoint square = at(-1, -1), store = at(3, -1), shop = at(-5, -1);
  s.push_back(structure("square-" + v, "village-square", "village-square-3x3", square.x, square.y, 3, 3,
                        RuntimeVillageZoneKind::CivicCore));
  s.push_back(structure("storehouse-" + v, "storehouse", "storehouse-2x2", store.x, store.y, 2, 2,
                        RuntimeVillageZoneKind::CivicCore));
  s.push_back(structure("workshop-" + v, "workshop", "workshop-2x2", shop.x, shop.y, 2, 2,
                        RuntimeVillageZoneKind::CivicCore));
  const std::span<const GridPoint> offsets =
      main ? std::span<const GridPoint>(kMainHouseOffsets) : std::span<const GridPoint>(kOtherHouseOffsets);
  for (std::size_t j = 1; j <= offsets.size(); ++j) {
    const GridPoint o = offsets[j - 1];
    const HouseTemplate &t = kHouseTemplates[(j - 1) % 4];
    s.push_back(structure("house-" + v + "-" + std::to_string(j), "house", t.prototype,
                          clamp_i(std::int64_t{cx} + o.x, 1, 125), clamp_i(std::int64_t{cy} + o.y, 1, 77), t.cols,
                          t.rows, RuntimeVillageZoneKind::HousingCluster));
  }
  for (std::size_t l = 1; l <= gates.size(); ++l) {
    const GridPoint g = gates[l - 1];
    // Keeps one tile free between gate and farm: for a gate at x 52 west of the core, the farm
    // starts at 48 and covers 48 to 50. A gate in the core's column gets its farm centred on it.
    const std::int64_t x = g.x < cx ? std::int64_t{g.x} - 4 : g.x > cx ? std::int64_t{g.x} + 2 : std::int64_t{g.x} - 1;
    const std::int64_t y = g.y > cy ? std::int64_t{g.y} + 2 : g.y < cy ? std::int64_t{g.y} - 4 : std::int64_t{g.y};
    const std::int32_t fy = clamp_i(y, 1, 76);
    s.push_back(structure("farm-" + v + "-" + std::to_string(l), "farm-plot", "farm-plot-3x3", clamp_i(x, 1, 124), fy,
                          3, 3, RuntimeVillageZoneKind::FoodBelt));
    // The main village gets one smaller extra plot beside its first farm. Its three gates use up
    // numbers 1 to 3, so 4 is free. Capping x at 121 before adding 4 keeps both columns within
    // 126.
    if (main && l == 1) {
      s.push_back(structure("farm-" + v + "-4", "farm-plot", "farm-plot-3x3", clamp_i(std::min<std::int64_t>(x, 121) + 4,
                                                                                        INT32_MIN, INT32_MAX),
                            sat_add_i32(fy, 1), 2, 2, RuntimeVillageZoneKind::FoodBelt));
    }
  }
  for (const GridPoint &g : gates) {
    // A gate on the core's own row is one tile wide, two high and turned by 90; the others are two
    // wide and unturned.
    const bool centre_row = g.y == cy;
    s.push_back(structure("gate-" + v + "-" + std::to_string(g.x) + "-" + std::to_string(g.y), "gate", "gate-2x1", g.x,
                          g.y, centre_row ? 1 : 2, centre_row ? 2 : 1, RuntimeVillageZoneKind::DefensiveRing,
                          centre_row ? 90 : 0));
  }
  for (std::size_t n = 0; n < corners.size(); ++n) {
    // Smaller villages man every second corner, which gives posts numbered 1, 3, 5 and 7.
    if (!main && n % 2 != 0) continue;
    s.push_back(structure("watch-" + v + "-" + std::to_string(n + 1), "watch-post", "watch-post-1x1", corners[n].x,
                          corners[n].y, 1, 1, RuntimeVillageZoneKind::DefensiveRing));
  }
  for (const GridPoint &w : wall) {
    if (occupied.contains(cell_key(w.x, w.y))) continue;
    // The tile in the id keeps ids distinct. It records the planned place: fit_plan_to_terrain may
    // move the piece but leaves the id alone.
    s.push_back(structure("wall-" + v + "-" + std::to_string(w.x) + "-" + std::to_string(w.y), "village-wall",
                          "village-wall-1x1", w.x, w.y, 1, 1, RuntimeVillageZoneKind::DefensiveRing));
  }

  // Zones.
  const GridPoint c0 = at(-r, -r), c1 = at(r, r);
  std::vector<GridPoint> civic = rect_cells(c0.x, c0.y, c1.x, c1.y);
  std::vector<GridPoint> housing;
  {
    // binary_search needs sorted input, so a copy is sorted and the civic zone keeps its own cell
    // order. Housing is then everything inside the walls apart from the civic square.
    std::vector<GridPoint> sorted_civic = civic;
    std::sort(sorted_civic.begin(), sorted_civic.end());
    for (const GridPoint &g : polygon_cells(corners)) {
      if (!std::binary_search(sorted_civic.begin(), sorted_civic.end(), g)) housing.push_back(g);
    }
  }
  std::vector<GridPoint> farms;
  // Read from the placed farms, so the zone follows their clamped positions.
  for (const PlanStructure &st : s) {
    if (st.kind == "farm-plot") append(farms, footprint_cells(st));
  }
  farms = dedupe_cells(farms);
  std::vector<GridPoint> ring = wall;
  // The gates are added back because the ring zone is meant to be closed, even where no wall piece
  // stands.
  append(ring, gates);
  const std::vector<GridPoint> outline(corners.begin(), corners.end());
  plan.zones = {
      PlanZone{RuntimeVillageZoneKind::CivicCore, civic, rect_outline_cells(c0.x, c0.y, c1.x, c1.y)},
      PlanZone{RuntimeVillageZoneKind::HousingCluster, std::move(housing), outline},
      PlanZone{RuntimeVillageZoneKind::FoodBelt, farms, farms},
      PlanZone{RuntimeVillageZoneKind::DefensiveRing, dedupe_cells(ring), outline},
  };
  plan.summary = summarize_village_plan(plan.structures);
  return plan;
}

// Places structures one by one and returns how many did not fit where planned, counting both those
// moved and those dropped. Zones and lane tiles keep their planned cells.
std::uint32_t fit_plan_to_terrain(VillagePlan &plan, const TerrainMask *terrain) {
  std::vector<PlanStructure> sorted = plan.structures;
  // Id order decides who claims a tile first: farms come before gates, gates before houses, and
  // wall pieces before watch posts. Renaming ids therefore changes layouts. The plan's structures
  // also end up in this order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PlanStructure &a, const PlanStructure &b) { return a.id < b.id; });
  CellKeySet occupied;
  std::vector<PlanStructure> kept;
  kept.reserve(sorted.size());
  std::uint32_t adjusted = 0;
  for (PlanStructure &st : sorted) {
    bool placed = footprint_is_free(occupied, terrain, st.tile_x, st.tile_y, st.cols, st.rows, st.kind);
    if (!placed) {
      ++adjusted;
      // Searches outward in diamonds, so the nearest free spot by |dx| + |dy| wins, up to 8 tiles
      // away. At r = 2 and dx = -1, rest is 1 and dy is tried as 1, then -1. The planned tile
      // stays the centre throughout, as it is overwritten only on success.
      for (std::int64_t r = 1; r <= 8 && !placed; ++r) {
        for (std::int64_t dx = -r; dx <= r && !placed; ++dx) {
          const std::int64_t rest = r - (dx < 0 ? -dx : dx);
          for (const std::int64_t dy : {rest, -rest}) {
            const std::int32_t x = sat_add_i32(st.tile_x, dx);
            const std::int32_t y = sat_add_i32(st.tile_y, dy);
            if (footprint_is_free(occupied, terrain, x, y, st.cols, st.rows, st.kind)) {
              st.tile_x = x;
              st.tile_y = y;
              placed = true;
              break;
            }
          }
        }
      }
    }
    // A structure with no room leaves the plan and claims no tiles, so later ones may use the
    // space.
    if (!placed) continue;
    // Has to come before the move below, which empties st.
    for (const GridPoint &c : footprint_cells(st)) occupied.insert(cell_key(c.x, c.y));
    kept.push_back(std::move(st));
  }
  plan.structures = std::move(kept);
  // Dropped structures would otherwise still be counted in the summary.
  plan.summary = summarize_village_plan(plan.structures);
  return adjusted;
}

void sync_plan_site_labels(GameWorld &world) {
  struct Labels {
    // Pointers into world.villages spare copying the strings. They hold only because the village
    // list is not changed while the map is in use.
    const std::string *role;
    const std::string *kind;
    const std::string *state;
    bool claimable;
  };
  std::unordered_map<std::uint64_t, Labels> by_id;
  for (const VillageRecord &v : world.villages) {
    // If two records share an id, the later one wins.
    by_id.insert_or_assign(v.id, Labels{&v.role, &v.settlement_kind, &v.settlement_state, v.is_claimable});
  }
  for (VillagePlan &plan : world.village_plans) {
    const auto found = by_id.find(id_number(plan.site.id));
    // A plan whose village has no record keeps the labels it had.
    if (found == by_id.end()) continue;
    plan.site.role = *found->second.role;
    plan.site.settlement_kind = *found->second.kind;
    plan.site.settlement_state = *found->second.state;
    plan.site.is_claimable = found->second.claimable;
  }
}

}  // namespace vc::game
