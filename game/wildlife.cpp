/*
 * Derives a world's starting animals, creatures and resource nodes from a seed, the villages,
 * their plans and the terrain. The counts from seed_ecology feed place_animal_groups, which splits
 * them into herds and looks for a fitting tile near each herd's anchor. place_resource_nodes gives
 * each village up to one node of each kind, on land away from its home island. There is no random
 * generator: variation comes from remainders of the seed, so changing a divisor or the order of a
 * list changes the world built from the same seed.
 */
#include "game/wildlife.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "game/geometry.h"
#include "game/numeric.h"
#include "game/tables.h"

namespace vc::game {
namespace {

// The value is clamped in 64 bits before it is narrowed, so the cast cannot lose anything.
// std::clamp requires lo not to exceed hi.
std::int32_t clamp_i(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
}

// Drops the high bits, so callers pass values already known or limited to fit.
std::uint32_t u32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// The herd's base tile beside its village's anchor structures, or nothing
// when the plan has none of the species' anchor kinds.
std::optional<GridPoint> herd_anchor_tile(std::string_view sp, std::int64_t k, const VillagePlan &plan) {
  const std::span<const PlanStructure> st = plan.structures;
  const std::int64_t cx = plan.site.core_x;
  const std::int64_t cy = plan.site.core_y;
  auto point = [](std::int64_t x, std::int64_t y) { return GridPoint{sat_i32(x), sat_i32(y)}; };
  // Water species need no structure: they are placed from the village core alone, even k to the
  // west and odd k to the east. With core_x 60 crabs start from 53 or 67, and reef_fish below from
  // 52 or 68.
  if (sp == "crab") {
    return GridPoint{clamp_i(k % 2 == 1 ? cx - 7 + 14 : cx - 7, 2, 125), clamp_i(cy + 8, 2, 77)};
  }
  if (sp == "reef_fish") {
    return GridPoint{clamp_i(k % 2 == 1 ? cx - 8 + 16 : cx - 8, 2, 125), clamp_i(cy + 9, 2, 77)};
  }
  std::optional<GridPoint> a;
  if (sp == "deer") a = structure_center_by_kinds(st, {"farm-plot"});
  else if (sp == "rabbit") a = structure_center_by_kinds(st, {"farm-plot", "house"});
  else if (sp == "boar") a = structure_center_by_kinds(st, {"watch-post", "gate"});
  else if (sp == "goat") a = structure_center_by_kinds(st, {"watch-post", "workshop"});
  else if (sp == "sheep") a = structure_center_by_kinds(st, {"farm-plot", "animal-pen"});
  else if (sp == "wolf") a = structure_center_by_kinds(st, {"gate", "watch-post"});
  else if (sp == "pack_mule") a = structure_center_by_kinds(st, {"storehouse", "dock"});
  else if (sp == "ox") a = structure_center_by_kinds(st, {"storehouse", "boatyard"});
  else if (sp == "chicken") a = structure_center_by_kinds(st, {"house", "kitchen"});
  // Also taken by a species that no branch above names, so the last return is reached by chicken
  // alone.
  if (!a) return std::nullopt;
  const std::int64_t ax = a->x;
  const std::int64_t ay = a->y;
  if (sp == "deer" || sp == "rabbit") return point(ax + k % 2 + 2, ay + 2);
  if (sp == "boar") return point(ax + 3, ay + k % 2 + 1);
  // k staggers herds around their anchor: with ay = 30, k = 0, 1, 2 give y = 28, 29, 30. Nothing
  // is clamped to the map here; the caller does that.
  if (sp == "goat") return point(ax + 2, ay + k % 3 - 2);
  if (sp == "sheep") return point(ax + 3, ay + k % 2 + 2);
  if (sp == "wolf") return point(ax + 5, ay + k % 2 + 2);
  if (sp == "pack_mule") return point(ax + 1, ay + 1);
  if (sp == "ox") return point(ax + 2, ay + 1);
  return point(ax + 1, ay + k % 2 + 1);  // chicken
}

// Up to two preferred biomes, with an unused slot left empty. from_work_anchor measures distance
// from the workshop or watch post instead of the village core.
struct ResourceKind {
  std::string_view kind;
  std::array<std::optional<Biome>, 2> preferred;
  std::uint32_t base_yield;
  bool from_work_anchor;
};

constexpr std::array<ResourceKind, 6> kResourceKinds = {{
    {"timber-stand", {Biome::Woodland, std::nullopt}, 22, false},
    {"reed-bank", {Biome::Wetlands, Biome::FertileBelt}, 18, false},
    {"herb-patch", {Biome::Wetlands, Biome::FertileBelt}, 14, false},
    {"stone-outcrop", {Biome::Highlands, std::nullopt}, 18, true},
    {"ore-seam", {Biome::Highlands, std::nullopt}, 12, true},
    {"essence-spring", {Biome::SpiritSite, std::nullopt}, 10, false},
}};

}  // namespace

// Compares the number parsed from the plan's site id with the village id and returns the first
// match, or null. The pointer leads into plans and lasts only as long as that vector is unchanged.
const VillagePlan *plan_of_village(const std::vector<VillagePlan> &plans, std::uint64_t village_id) {
  for (const VillagePlan &p : plans) {
    if (id_number(p.site.id) == village_id) return &p;
  }
  return nullptr;
}

// Each count is a base plus a remainder, with a different divisor per species so that they vary
// apart. For s = 100, deer get 100 % 17 + 36 = 51 and boar 33 % 9 + 18 = 24. No remainder can lift
// a count to the limit beside it: deer reach 52 at most, against 64.
std::vector<EcologyEntry> seed_ecology(std::uint64_t s) {
  return {
      {"deer", u32(s % 17 + 36), 64, false, 0.44f},
      {"boar", u32((s / 3) % 9 + 18), 32, false, 0.37f},
      {"reef_fish", u32((s / 7) % 21 + 72), 120, true, 0.61f},
      {"rabbit", u32((s / 5) % 16 + 44), 88, false, 0.58f},
      {"goat", u32((s / 11) % 9 + 20), 40, false, 0.43f},
      {"sheep", u32((s / 29) % 10 + 24), 48, false, 0.47f},
      {"wolf", u32((s / 13) % 5 + 6), 24, false, 0.24f},
      {"crab", u32((s / 17) % 14 + 40), 80, false, 0.55f},
      {"pack_mule", u32((s / 19) % 6 + 10), 28, false, 0.34f},
      {"ox", u32((s / 31) % 6 + 12), 30, false, 0.38f},
      {"chicken", u32((s / 23) % 11 + 28), 72, false, 0.63f},
  };
}

// The same for every seed. The Whispered entries carry a 0 where the Dormant ones carry no value.
std::vector<Creature> seed_creatures() {
  using L = CreatureThreatLevel;
  return {
      {"storm_dragon", L::Dormant, std::nullopt, false, 0.18f},
      {"shore_wraith", L::Whispered, 0, false, 0.29f},
      {"ember_wyrm", L::Dormant, std::nullopt, false, 0.24f},
      {"tide_leviathan", L::Dormant, std::nullopt, false, 0.20f},
      {"sky_manticore", L::Dormant, std::nullopt, false, 0.22f},
      {"deep_titan", L::Dormant, std::nullopt, false, 0.19f},
      {"aurora_phoenix", L::Dormant, std::nullopt, false, 0.17f},
      {"crystal_burrower", L::Whispered, 0, false, 0.27f},
  };
}

std::vector<AnimalHerd> place_animal_groups(std::uint64_t s, const std::vector<EcologyEntry> &ecology,
                                            const std::vector<VillageRecord> &villages,
                                            const std::vector<VillagePlan> &plans, const TerrainMask &terrain) {
  std::vector<AnimalHerd> herds;
  for (const EcologyEntry &entry : ecology) {
    const std::string &sp = entry.species_key;
    // Water species form two herds however many villages there are. The others form one per
    // village, or a single one when there is no village, which also keeps the divisor below from
    // being 0.
    const std::uint64_t g =
        (sp == "reef_fish" || sp == "crab") ? 2 : std::max<std::uint64_t>(villages.size(), 1);
    const std::uint64_t n = entry.current;
    const std::uint64_t base = std::max<std::uint64_t>(n / g, 1);
    // The first extra herds take one animal more: 51 animals in 4 herds give 13, 13, 13 and 12.
    const std::uint64_t extra = n % g;
    for (std::uint64_t k = 0; k < g; ++k) {
      // Wraps around, so with a single village both herds of a water species belong to it.
      const VillageRecord *village = villages.empty() ? nullptr : &villages[k % villages.size()];
      const auto ki = static_cast<std::int64_t>(k);
      // Fallback when there is no village, plan or anchor structure: (12, 12) for the first herd,
      // (19, 17) for the second.
      GridPoint tile{sat_i32(7 * ki + 12), sat_i32(5 * ki + 12)};
      if (village != nullptr) {
        if (const VillagePlan *plan = plan_of_village(plans, village->id)) {
          if (const auto anchored = herd_anchor_tile(sp, ki, *plan)) tile = *anchored;
        }
      }
      // The low 32 bits are read as signed, so the remainder may be negative and the shift below
      // runs from -3 to 1. A sum of 4294967295 becomes -1 and shifts by -2.
      const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(s + k));
      const auto t2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(s / 3 + k));
      const std::int32_t x = clamp_i(std::int64_t{tile.x} + t % 3 - 1, 1, 126);
      const std::int32_t y = clamp_i(std::int64_t{tile.y} + t2 % 3 - 1, 1, 78);
      std::optional<GridPoint> spot;
      if (species_fits_tile(terrain, sp, x, y)) spot = GridPoint{x, y};
      // Searches rings of growing Manhattan distance, so the first fit is a nearest one. Ring 1
      // tries west, y + 1, y - 1, then east. Points beyond the border are clamped back and merely
      // tested again.
      for (std::int64_t r = 1; r <= 14 && !spot; ++r) {
        for (std::int64_t dx = -r; dx <= r && !spot; ++dx) {
          const std::int64_t rest = r - (dx < 0 ? -dx : dx);
          for (const std::int64_t dy : {rest, -rest}) {
            const std::int32_t cx = clamp_i(x + dx, 1, 126);
            const std::int32_t cy = clamp_i(y + dy, 1, 78);
            if (species_fits_tile(terrain, sp, cx, cy)) {
              spot = GridPoint{cx, cy};
              break;
            }
          }
        }
      }
      // The herd is left out together with its share of the animals. Later herds keep their
      // numbers, so the ids may have gaps.
      if (!spot) continue;
      AnimalHerd herd;
      herd.id = "animal-" + sp + "-" + std::to_string(k + 1);
      herd.species_key = sp;
      herd.tile_x = spot->x;
      herd.tile_y = spot->y;
      herd.population = u32(std::min<std::uint64_t>(k < extra ? base + 1 : base, UINT32_MAX));
      herd.behavior_state = std::string(animal_behavior_name(sp));
      if (village != nullptr) herd.village_id = village->id;
      herds.push_back(std::move(herd));
    }
  }
  return herds;
}

std::vector<ResourceNode> place_resource_nodes(std::uint64_t s, const std::vector<VillageRecord> &villages,
                                               const std::vector<VillagePlan> &plans, const TerrainMask &terrain,
                                               const BiomeMask &biomes) {
  std::vector<ResourceNode> nodes;
  // An empty map means no candidates, and therefore no nodes at all.
  const std::vector<std::optional<std::uint32_t>> islands = island_id_map(terrain);
  // The tiles that can hold a node at all (land or fresh water on an
  // island), in row-major scan order.
  struct Candidate {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t island;
    std::optional<Biome> biome;
  };
  std::vector<Candidate> candidates;
  if (!islands.empty()) {
    for (std::int32_t y = 0; y < terrain.rows; ++y) {
      for (std::int32_t x = 0; x < terrain.cols; ++x) {
        const auto index = static_cast<std::size_t>(static_cast<std::int64_t>(y) * terrain.cols + x);
        if (index >= terrain.tiles.size() || !islands[index] || !may_hold_island(terrain.tiles[index])) continue;
        // A tile beyond the end of the biome mask stays a candidate without a biome, which only
        // the second pass below can choose.
        std::optional<Biome> biome;
        if (index < biomes.tiles.size()) biome = biomes.tiles[index];
        candidates.push_back({x, y, *islands[index], biome});
      }
    }
  }

  for (std::size_t j = 0; j < villages.size(); ++j) {
    const VillageRecord &village = villages[j];
    const std::uint64_t v = village.id;
    const VillagePlan *plan = plan_of_village(plans, v);
    const auto jj = static_cast<std::int64_t>(j);
    const GridPoint centre = plan != nullptr ? GridPoint{plan->site.core_x, plan->site.core_y}
                                             : GridPoint{sat_i32(10 * jj + 18), sat_i32(6 * jj + 18)};
    // The island under the village centre counts first, then the one named in the plan. If neither
    // is known, home stays empty and no island is ruled out.
    std::optional<std::uint32_t> home;
    if (const auto index = grid_index(terrain.cols, terrain.rows, centre.x, centre.y);
        index && *index < islands.size() && islands[*index]) {
      home = islands[*index];
    } else if (plan != nullptr) {
      home = plan->site.island_id;
    }
    GridPoint work = centre;
    if (plan != nullptr) {
      if (const auto a = structure_center_by_kinds(plan->structures, {"workshop", "watch-post"})) work = *a;
    }
    // The remainder is converted to signed before 1 is taken off, since unsigned 0 - 1 would wrap.
    // All nodes of one village share this shift of -1 to 1 on each axis.
    const std::int64_t dx = static_cast<std::int64_t>((s + j) % 3) - 1;
    const std::int64_t dy = static_cast<std::int64_t>((j + s / 7) % 3) - 1;
    // Adds 0 to 4 to every yield of the village: s = 100, j = 1, v = 2 gives 3, so its
    // timber-stand starts at 25.
    const std::uint64_t bonus = (s + j + v) % 5;

    for (const ResourceKind &kind : kResourceKinds) {
      const GridPoint origin = kind.from_work_anchor ? work : centre;
      const Candidate *best = nullptr;
      // The first pass accepts only preferred biomes; the second, run if that found nothing,
      // accepts any tile off the home island.
      for (int pass = 0; pass < 2 && best == nullptr; ++pass) {
        std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
        for (const Candidate &c : candidates) {
          if (home && c.island == *home) continue;
          // The check for a missing biome must stay: an empty optional equals the empty second
          // slot of kinds such as ore-seam, so tiles without a biome would pass as preferred.
          if (pass == 0 && (!c.biome || (c.biome != kind.preferred[0] && c.biome != kind.preferred[1]))) continue;
          const std::int64_t d = std::abs(std::int64_t{c.x} - origin.x) + std::abs(std::int64_t{c.y} - origin.y);
          // Strictly less, so among equally near tiles the first in scan order wins, the one with
          // the lower y and then the lower x.
          if (d < best_distance) {
            best_distance = d;
            best = &c;
          }
        }
      }
      // Happens when every candidate lies on the home island; the village then goes without this
      // kind.
      if (best == nullptr) continue;
      ResourceNode node;
      node.id = std::string(kind.kind) + "-" + std::to_string(v);
      node.kind = std::string(kind.kind);
      // The shift comes after the choice, so island_id and biome below describe the chosen tile,
      // not the shifted one.
      node.tile_x = clamp_i(best->x + dx, 1, 126);
      node.tile_y = clamp_i(best->y + dy, 1, 78);
      node.island_id = best->island;
      node.biome = best->biome;
      node.remaining_yield = u32(std::min<std::uint64_t>(kind.base_yield + bonus, UINT32_MAX));
      node.respawn_cooldown_ticks = 0;
      node.active = true;
      node.village_id = v;
      nodes.push_back(std::move(node));
    }
  }
  return nodes;
}

}  // namespace vc::game
