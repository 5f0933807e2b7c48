/*
 * Runs the life of village structures: choosing what to build, finding a free place, paying,
 * assigning a builder, counting progress, adding the finished structure to the village plan and
 * removing structures again. Planning creates a ConstructionSite in the world;
 * advance_construction_sites later turns work units into progress and, at full progress, into a
 * PlanStructure with its effects on stores, homes and roles. All steps share the GameWorld and
 * report through pending_events. Whenever a plan's structures change, its summary is recomputed,
 * because choose_construction decides from that summary. Planning and demolition both skip a
 * village that has an active site.
 */
#include "game/construction.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <utility>

#include "game/geometry.h"
#include "game/numeric.h"
#include "game/structures.h"
#include "game/tables.h"
#include "game/villager_ai.h"

namespace vc::game {
namespace {

using Zone = RuntimeVillageZoneKind;

// Each row gives kind, prototype id, columns, rows, build ticks and zone; the guard tower, for
// example, is 1 wide, 2 high and takes 4 ticks. The zone decides which anchors and offsets
// find_site tries.
constexpr StructurePrototype kPrototypes[] = {
    {"family-house", "family-house-2x2", 2, 2, 4, Zone::HousingCluster},
    {"lean-to", "lean-to-1x1", 1, 1, 2, Zone::HousingCluster},
    {"elder-hut", "elder-hut-1x1", 1, 1, 2, Zone::HousingCluster},
    {"farm-plot", "farm-plot-3x3", 3, 3, 5, Zone::FoodBelt},
    {"granary", "granary-2x2", 2, 2, 4, Zone::CivicCore},
    {"well", "well-1x1", 1, 1, 2, Zone::CivicCore},
    {"kitchen", "kitchen-2x2", 2, 2, 4, Zone::CivicCore},
    {"wood-shed", "wood-shed-2x1", 2, 1, 3, Zone::CivicCore},
    {"smokehouse", "smokehouse-2x1", 2, 1, 3, Zone::FoodBelt},
    {"animal-pen", "animal-pen-2x2", 2, 2, 3, Zone::FoodBelt},
    {"barn", "barn-2x2", 2, 2, 4, Zone::FoodBelt},
    {"barricade", "barricade-2x1", 2, 1, 2, Zone::DefensiveRing},
    {"signal-fire", "signal-fire-1x1", 1, 1, 2, Zone::DefensiveRing},
    {"guard-tower", "guard-tower-1x2", 1, 2, 4, Zone::DefensiveRing},
    {"quarry-yard", "quarry-yard-2x2", 2, 2, 4, Zone::FoodBelt},
    {"tool-yard", "tool-yard-2x1", 2, 1, 3, Zone::CivicCore},
    {"kiln", "kiln-2x2", 2, 2, 4, Zone::FoodBelt},
    {"dock", "dock-2x1", 2, 1, 3, Zone::FoodBelt},
    {"boatyard", "boatyard-2x2", 2, 2, 4, Zone::CivicCore},
    {"fish-pier", "fish-pier-2x1", 2, 1, 3, Zone::FoodBelt},
};

// The kind must be in kPrototypes, because the optional is dereferenced unchecked. A new kind
// named in choose_construction therefore needs a table row first.
StructurePrototype prototype(std::string_view kind) { return *structure_prototype(kind); }

std::string kind_text(std::string_view kind) {
  // Event text shows "guard tower" where the data holds "guard-tower".
  std::string out(kind);
  std::replace(out.begin(), out.end(), '-', ' ');
  return out;
}

std::string tile_text(std::int32_t x, std::int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

// Sees structures that are already in the plan. A site still being built is not among them until
// complete_site adds it.
bool plan_has(const VillagePlan &plan, std::string_view kind) {
  return std::any_of(plan.structures.begin(), plan.structures.end(),
                     [kind](const PlanStructure &s) { return s.kind == kind; });
}

// Plans are matched by the number in their site id, not by position. The pointer leads into the
// vector, so it must not be kept while plans are added or removed.
VillagePlan *plan_for(std::vector<VillagePlan> &plans, std::uint64_t village_id) {
  for (VillagePlan &plan : plans) {
    if (id_number(plan.site.id) == village_id) return &plan;
  }
  return nullptr;
}

// Gives the live record for writing. The planning and demolition loops walk a copy of the village
// list, so changes have to go through this lookup to last.
VillageRecord *village_for(std::vector<VillageRecord> &villages, std::uint64_t id) {
  for (VillageRecord &v : villages) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

std::string village_name_or_fallback(const std::vector<VillageRecord> &villages, std::uint64_t id) {
  for (const VillageRecord &v : villages) {
    if (v.id == id) return v.name;
  }
  return "Settlement " + std::to_string(id);
}

bool has_active_site(const std::vector<ConstructionSite> &sites, std::uint64_t village_id) {
  return std::any_of(sites.begin(), sites.end(),
                     [village_id](const ConstructionSite &s) { return s.active && s.village_id == village_id; });
}

// Integer halves round down: a 2x2 structure at 4,7 has its centre at 5,8, and a 1x1 structure is
// its own centre.
GridPoint centre(const PlanStructure &s) {
  return GridPoint{sat_add_i32(s.tile_x, s.cols / 2), sat_add_i32(s.tile_y, s.rows / 2)};
}

// The result follows the order of the plan, not that of `kinds`. Since anchors are tried in turn,
// this order affects where a structure lands.
std::vector<GridPoint> centres_of(const VillagePlan &plan, std::initializer_list<std::string_view> kinds) {
  std::vector<GridPoint> out;
  for (const PlanStructure &s : plan.structures) {
    if (std::find(kinds.begin(), kinds.end(), s.kind) != kinds.end()) out.push_back(centre(s));
  }
  return out;
}

// Without a terrain mask the answer is no water, so a village in such a world is never offered a
// dock, boatyard or fish pier.
bool has_water_near(const TerrainMask *grid, std::int32_t core_x, std::int32_t core_y) {
  if (grid == nullptr) return false;
  for (std::int32_t dy = -10; dy <= 10; ++dy) {
    for (std::int32_t dx = -10; dx <= 10; ++dx) {
      // Keeps the search to a diamond of 10 steps around the core: an offset of 6,4 is looked at,
      // 6,5 is not.
      if (std::abs(dx) + std::abs(dy) > 10) continue;
      const std::optional<TileClass> tile = grid->at(sat_add_i32(core_x, dx), sat_add_i32(core_y, dy));
      if (tile && is_water(*tile)) return true;
    }
  }
  return false;
}

// Where a prototype of each zone looks first and where it falls back.
struct ZoneSearch {
  std::vector<GridPoint> first_offsets;
  std::vector<GridPoint> fallback_offsets;
};
// The order of the offsets is a preference, because the first free one is taken. They are added to
// an anchor to give the footprint's own tile position, not its centre.
ZoneSearch zone_search(Zone zone) {
  switch (zone) {
    case Zone::CivicCore:
      return {{{-4, -1}, {3, -1}, {-1, -4}, {-1, 3}, {4, 2}, {-4, 2}, {0, 5}}, {{-2, -5}, {2, -5}, {-5, 2}, {4, 2}}};
    case Zone::HousingCluster:
      return {{{-3, -2}, {2, -2}, {-3, 2}, {2, 2}, {-5, 0}, {4, 0}, {0, -4}, {0, 4}},
              {{-6, -2}, {4, -2}, {-6, 2}, {4, 2}, {-2, 5}, {-2, -6}}};
    case Zone::FoodBelt:
      return {{{-4, -1}, {2, -1}, {-1, 3}, {3, 3}, {-5, 2}, {4, -3}, {0, 5}}, {{-6, 4}, {4, 4}, {-6, -4}, {4, -4}}};
    case Zone::DefensiveRing:
      return {{{-2, -2}, {1, -2}, {-2, 1}, {1, 1}, {-4, 0}, {3, 0}, {0, -4}, {0, 3}},
              {{-6, 0}, {5, 0}, {0, -6}, {0, 5}}};
  }
  // Empty offset lists make the search find nothing.
  return {};
}

// The site of a prototype for the village's plan, or nothing.
std::optional<GridPoint> find_site(const GameWorld &world, const VillagePlan &plan, std::uint64_t village_id,
                                   const StructurePrototype &proto) {
  // A site under construction is not entered here. plan_village has already stopped for a village
  // with an active site, so there is none of its own to avoid.
  CellKeySet occupied;
  for (const PlanStructure &s : plan.structures) {
    for (const GridPoint &cell : footprint_cells(s)) occupied.insert(cell_key(cell.x, cell.y));
  }
  std::vector<GridPoint> housing;
  for (const PlanStructure &s : plan.structures) {
    if (is_housing_kind(s.kind)) housing.push_back(centre(s));
  }
  const std::vector<GridPoint> core = centres_of(plan, {"storehouse", "village-square"});
  std::vector<GridPoint> work = centres_of(plan, {"storehouse", "workshop"});
  // Resource nodes of this village follow the storehouse and workshop centres as work anchors,
  // whether or not the node is active.
  for (const ResourceNode &node : world.resource_nodes) {
    if (node.village_id == village_id) work.push_back(GridPoint{node.tile_x, node.tile_y});
  }
  const std::vector<GridPoint> defence = centres_of(plan, {"gate", "watch-post", "village-wall"});
  const std::vector<GridPoint> farm = centres_of(plan, {"gate", "farm-plot"});

  // These start as the civic core's choice, so that case changes nothing below. They point at
  // local vectors and hold only within this call.
  const std::vector<GridPoint> *first = &core;
  const std::vector<GridPoint> *fallback = &housing;
  // Declared outside the switch because `first` may point to it after the switch ends.
  std::vector<GridPoint> farm_then_work;
  switch (proto.zone) {
    case Zone::CivicCore: break;
    case Zone::HousingCluster:
      first = &housing;
      fallback = &core;
      break;
    case Zone::FoodBelt:
      farm_then_work = farm;
      farm_then_work.insert(farm_then_work.end(), work.begin(), work.end());
      first = &farm_then_work;
      fallback = &core;
      break;
    case Zone::DefensiveRing:
      first = &defence;
      fallback = &farm;
      break;
  }
  const TerrainMask *grid = world.terrain_mask ? &*world.terrain_mask : nullptr;
  const ZoneSearch search = zone_search(proto.zone);
  // Each preferred anchor is tried with each first offset before any fallback anchor is looked at.
  // An empty anchor list, such as housing in a village without homes, simply finds nothing and
  // leads on to the fallback.
  if (auto found = find_site_near_anchors(occupied, grid, *first, proto.cols, proto.rows, proto.kind,
                                          search.first_offsets)) {
    return found;
  }
  return find_site_near_anchors(occupied, grid, *fallback, proto.cols, proto.rows, proto.kind,
                                search.fallback_offsets);
}

bool villager_alive(const std::vector<Villager> &villagers, std::uint64_t id) {
  return std::any_of(villagers.begin(), villagers.end(), [id](const Villager &v) { return v.id == id && v.alive(); });
}

// Gives active sites with a missing or dead builder the best eligible villager of their village.
// The ids are collected first, and each site is then looked up again and changed.
void builder_upkeep(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  std::vector<std::string> orphaned;
  for (const ConstructionSite &site : world.construction_sites) {
    if (!site.active) continue;
    if (!site.assigned_builder_id || !villager_alive(world.villagers, *site.assigned_builder_id)) {
      orphaned.push_back(site.id);
    }
  }
  for (const std::string &id : orphaned) {
    const auto site = std::find_if(world.construction_sites.begin(), world.construction_sites.end(),
                                   [&id](const ConstructionSite &s) { return s.id == id; });
    if (site == world.construction_sites.end()) continue;
    const std::uint64_t village_id = site->village_id;
    const std::optional<std::size_t> b = village_builder_index(world.villagers, village_id);
    const std::optional<std::uint64_t> builder = b ? std::optional(world.villagers[*b].id) : std::nullopt;
    // Stops a site that has no builder, in a village with nobody eligible, from producing an event
    // on each call.
    if (site->assigned_builder_id == builder) continue;
    site->assigned_builder_id = builder;
    const std::string name = b ? world.villagers[*b].identity.given_name : std::string("A builder");
    pending_events.push_back(RuntimeEvent{
        world.clock.tick_count, "building", name + " takes over " + kind_text(site->kind),
        village_name_or_fallback(world.villages, village_id) + " reassigned a builder to keep work moving at " +
            tile_text(site->tile_x, site->tile_y) + ".",
        builder, village_id});
  }
}

// Plans one structure for village `v` (read from a copy of the village list
// taken before planning began) on its planning ticks.
void plan_village(GameWorld &world, const VillageRecord &v, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t T = world.clock.tick_count;
  const std::uint64_t V = v.id;
  // The checks run from cheap to costly, and nothing is changed until both a prototype and a free
  // place are known.
  if (v.population == 0) return;
  if (std::any_of(world.threat_encounters.begin(), world.threat_encounters.end(),
                  [V](const ThreatEncounter &e) { return e.active && e.village_id == V; })) {
    return;
  }
  // A village plans on ticks whose lowest two bits equal those of its id, which spreads the work:
  // village 6 plans on ticks 2, 6, 10 and so on.
  if (((T ^ V) & 3) != 0) return;
  // Holds a village to one project at a time. find_site relies on this, since it does not mark
  // running sites as occupied.
  if (has_active_site(world.construction_sites, V)) return;
  const std::optional<std::size_t> b = village_builder_index(world.villagers, V);
  if (!b) return;
  const VillagePlan *plan = plan_for(world.village_plans, V);
  if (plan == nullptr) return;
  const std::optional<StructurePrototype> proto = choose_construction(world, v, *plan);
  if (!proto) return;
  const std::optional<GridPoint> tile = find_site(world, *plan, V, *proto);
  if (!tile) return;
  // `v` is a copy, so the cost has to be taken from the record in the world.
  VillageRecord *payer = village_for(world.villages, V);
  if (payer == nullptr) return;
  const std::string kind(proto->kind);
  const std::string text = kind_text(kind);
  // The full cost is due when the site is marked out, and nothing more is charged during building.
  // If the stockpile cannot pay, an event is the only outcome and no site is created.
  if (!try_spend_stockpile(payer->stockpile, construction_cost(kind))) {
    pending_events.push_back(RuntimeEvent{T, "building", v.name + " lacks construction materials",
                                          v.name + " could not start a " + text +
                                              " because shared stockpiles are too low.",
                                          std::nullopt, V});
    return;
  }
  Villager &builder = world.villagers[*b];
  ConstructionSite site;
  // Village, tick and kind make the id unique, as a village starts at most one site per call:
  // "construction-6-10-well". Construction work is later matched to the site by this text.
  site.id = "construction-" + std::to_string(V) + "-" + std::to_string(T) + "-" + kind;
  site.village_id = V;
  site.kind = kind;
  site.prototype_id = std::string(proto->prototype_id);
  site.tile_x = tile->x;
  site.tile_y = tile->y;
  site.cols = proto->cols;
  site.rows = proto->rows;
  site.rotation = 0;
  site.zone = proto->zone;
  site.assigned_builder_id = builder.id;
  site.progress_ticks = 0;
  site.build_ticks = proto->build_ticks;
  site.active = true;
  // Points the builder's role at the site. complete_site clears the target again once the
  // structure stands.
  builder.role.work_focus = WorkFocus::Building;
  builder.role.primary_job = "raising " + kind;
  builder.role.activity_icon_key = "building";
  builder.role.assigned_target_kind = "construction-site";
  builder.role.assigned_target_id = site.id;
  // The move comes after the id was copied into the builder's role, and the events below read
  // `tile` and `builder` instead of `site`.
  world.construction_sites.push_back(std::move(site));
  const std::string at = tile_text(tile->x, tile->y);
  const std::string &name = builder.identity.given_name;
  pending_events.push_back(RuntimeEvent{T, "building", v.name + " plans a new " + text,
                                        "Builders marked out a " + text + " at " + at + ".", builder.id, V});
  pending_events.push_back(RuntimeEvent{T, "building", name + " is assigned to build",
                                        name + " is heading to raise a " + text + " at " + at + ".", builder.id, V});
}

// "built-<kind>-<village>-<tick>", with "-2", "-3", ... when the plan
// already holds that id (two sites of one kind finishing in one tick).
std::string unique_structure_id(const VillagePlan *plan, const std::unordered_set<std::string> &issued,
                                const std::string &base) {
  // Both sources count: the plan holds structures from earlier ticks, and `issued` also covers a
  // village without a plan, where a finished structure is recorded nowhere else.
  const auto taken = [&](const std::string &id) {
    if (issued.contains(id)) return true;
    return plan != nullptr && std::any_of(plan->structures.begin(), plan->structures.end(),
                                          [&id](const PlanStructure &s) { return s.id == id; });
  };
  if (!taken(base)) return base;
  // Ends because the taken ids are finite. If "built-well-6-14" exists, the next try is
  // "built-well-6-14-2".
  for (std::uint64_t n = 2;; ++n) {
    std::string id = base + "-" + std::to_string(n);
    if (!taken(id)) return id;
  }
}

// Applies the one-time gain of a finished structure. The branches exclude each other and named
// kinds come first, so a kitchen gets its own morale gain and never the utility one as well. A
// kind that fits no branch changes nothing.
void apply_completion_effect(VillageRecord &village, EconomyTick &economy, std::string_view kind) {
  const VillageStores stores = village_stores(economy, village);
  if (kind == "farm-plot") {
    village.food_security = clamp01(village.food_security + 0.08f);
  } else if (kind == "kitchen") {
    stores.food_system.kitchen_output = clamp01(stores.food_system.kitchen_output + 0.18f);
    village.morale = clamp01(village.morale + 0.05f);
  } else if (kind == "smokehouse") {
    stores.food_system.smokehouse_output = clamp01(stores.food_system.smokehouse_output + 0.16f);
    stores.food_system.preserved_food = clamp_f(stores.food_system.preserved_food + 0.8f, 0.0f, 180.0f);
  } else if (kind == "animal-pen") {
    stores.livestock.pen_capacity = sat_add_u32(stores.livestock.pen_capacity, 4);
    stores.livestock.grazing_quality = clamp01(stores.livestock.grazing_quality + 0.08f);
  } else if (kind == "barn") {
    // A barn brings its first animals along: besides 4 places, the village gains one goat and one
    // pack animal. The sums saturate instead of wrapping round.
    stores.livestock.barn_capacity = sat_add_u32(stores.livestock.barn_capacity, 4);
    stores.livestock.goats = sat_add_u32(stores.livestock.goats, 1);
    stores.livestock.pack_animals = sat_add_u32(stores.livestock.pack_animals, 1);
  } else if (is_utility_kind(kind)) {
    village.morale = clamp01(village.morale + 0.04f);
  } else if (is_defense_kind(kind)) {
    village.danger = clamp01(village.danger - 0.08f);
  }
}

// The household of village `village_id` that gets the new dwelling, or
// nothing.
Household *household_for_new_home(GameWorld &world, const VillagePlan &plan, std::uint64_t village_id) {
  // Maps the id of each dwelling in the plan to its kind, so that household_housing_need can look
  // up the capacity of a household's present home.
  std::unordered_map<std::string, std::string> housing;
  for (const PlanStructure &s : plan.structures) {
    if (is_housing_kind(s.kind)) housing.emplace(s.id, s.kind);
  }
  std::unordered_set<std::uint64_t> living;
  for (const Villager &v : world.villagers) {
    if (v.alive()) living.insert(v.id);
  }
  Household *best = nullptr;
  float best_need = 0.0f;
  for (Household &h : world.households) {
    if (h.village_id != village_id) continue;
    // A household with no living member, or with no members at all, gets no home.
    if (std::none_of(h.member_ids.begin(), h.member_ids.end(),
                     [&living](std::uint64_t id) { return living.contains(id); })) {
      continue;
    }
    const float need = household_housing_need(housing, living, h);
    // With equal need the household later in the list wins.
    if (best == nullptr || need >= best_need) {
      best = &h;
      best_need = need;
    }
  }
  return best;
}

// `site` is a copy made by advance_construction_sites. Without a village plan the structure is not
// recorded and no household moves, but the village effect, the builder's release and the
// completion event still happen.
void complete_site(GameWorld &world, const ConstructionSite &site, EconomyTick &economy,
                   std::unordered_set<std::string> &issued, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t T = world.clock.tick_count;
  const std::uint64_t V = site.village_id;
  VillagePlan *plan = plan_for(world.village_plans, V);
  const std::string id =
      unique_structure_id(plan, issued, "built-" + site.kind + "-" + std::to_string(V) + "-" + std::to_string(T));
  // Recorded at once, so that another completion in the same call cannot take the same id.
  issued.insert(id);
  if (plan != nullptr) {
    plan->structures.push_back(PlanStructure{id, site.kind, site.prototype_id, site.tile_x, site.tile_y, site.cols,
                                             site.rows, site.rotation, site.zone});
    // choose_construction reads house, farm and defence counts from this summary; a stale one
    // would make it ask for the same structure again.
    plan->summary = summarize_village_plan(plan->structures);
  }
  if (VillageRecord *village = village_for(world.villages, V)) {
    apply_completion_effect(*village, economy, site.kind);
    if (plan != nullptr) village->structure_count = saturating_cast<std::uint32_t>(static_cast<double>(plan->structures.size()));
  }
  Household *home_for = nullptr;
  if (plan != nullptr && is_housing_kind(site.kind)) {
    home_for = household_for_new_home(world, *plan, V);
    if (home_for != nullptr) {
      // The household's key and its villagers' keys must name the same structure, so they change
      // together.
      home_for->home_structure_key = id;
      // Every villager of the household, living or not, keeps the same key.
      for (Villager &v : world.villagers) {
        if (v.role.household_id == home_for->id) v.role.household_key = id;
      }
    }
  }
  if (site.assigned_builder_id) {
    // The builder is found by id, because the villager's index at planning time is not stored in
    // the site.
    for (Villager &v : world.villagers) {
      if (v.id != *site.assigned_builder_id) continue;
      v.role.primary_job = "finished " + kind_text(site.kind);
      v.role.activity_icon_key = "building";
      v.role.assigned_target_kind.reset();
      v.role.assigned_target_id.reset();
      break;
    }
  }
  const std::string text = kind_text(site.kind);
  pending_events.push_back(RuntimeEvent{T, "building", "A " + text + " was completed",
                                        village_name_or_fallback(world.villages, V) + " added a new " + text + " at " +
                                            tile_text(site.tile_x, site.tile_y) + ".",
                                        site.assigned_builder_id, V});
  if (home_for != nullptr) {
    const std::string household = "household " + std::to_string(home_for->id);
    pending_events.push_back(RuntimeEvent{T, "settlement", household + " receives improved shelter",
                                          household + " was reassigned into the new " + text +
                                              " to ease housing pressure.",
                                          std::nullopt, V});
  }
}

}  // namespace

// Gives a copy of the table row, or nothing for a kind that cannot be built here, such as
// "storehouse".
std::optional<StructurePrototype> structure_prototype(std::string_view kind) {
  for (const StructurePrototype &p : kPrototypes) {
    if (p.kind == kind) return p;
  }
  return std::nullopt;
}

// Picks the highest score among eligible villagers of the village who are not in combat. The
// result is an index, valid only while the villager list keeps its order.
std::optional<std::size_t> village_builder_index(const std::vector<Villager> &villagers, std::uint64_t village_id) {
  std::optional<std::size_t> best;
  float best_score = 0.0f;
  for (std::size_t i = 0; i < villagers.size(); ++i) {
    const Villager &v = villagers[i];
    if (v.role.village_id != village_id || !is_eligible_builder(v) || v.status_flags.in_combat) continue;
    // Building skill weighs most. For example, building 0.6, repairing 0.4 and hope 0.5 give 0.6 +
    // 0.14 + 0.1 = 0.84, and a villager already assigned to a "village-site" gets 0.4 more, 1.24.
    const float score = v.skills.building + 0.35f * v.skills.repairing + 0.2f * v.memory.hope +
                        (v.role.assigned_target_kind == "village-site" ? 0.4f : 0.0f);
    // Written so that a later villager with an equal score replaces the earlier one; changing this
    // to a plain "greater" would pick different builders.
    if (!best || !(best_score > score)) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

// Tries all offsets of one anchor before moving to the next and takes the first free footprint,
// not the nearest. Anchor 10,10 with offset -3,-2 tests a footprint placed at 7,8.
std::optional<GridPoint> find_site_near_anchors(const CellKeySet &occupied, const TerrainMask *grid,
                                                const std::vector<GridPoint> &anchors, std::uint32_t cols,
                                                std::uint32_t rows, std::string_view kind,
                                                const std::vector<GridPoint> &offsets) {
  for (const GridPoint &anchor : anchors) {
    for (const GridPoint &offset : offsets) {
      const std::int32_t x = sat_add_i32(anchor.x, offset.x);
      const std::int32_t y = sat_add_i32(anchor.y, offset.y);
      if (footprint_is_free(occupied, grid, x, y, cols, rows, kind)) return GridPoint{x, y};
    }
  }
  return std::nullopt;
}

// Walks a fixed list of needs and returns the first one unmet, or nothing when all are met. The
// order of the tests is therefore the priority: moving one changes what villages build. It changes
// nothing in the world and does not look at cost or space.
std::optional<StructurePrototype> choose_construction(const GameWorld &world, const VillageRecord &v,
                                                      const VillagePlan &plan) {
  const std::uint64_t T = world.clock.tick_count;
  const std::uint64_t V = v.id;
  const PlanSummary &sum = plan.summary;
  // Summed in 64 bits from the kinds in the plan, then compared with the population further down.
  std::uint64_t capacity = 0;
  for (const PlanStructure &s : plan.structures) capacity += housing_capacity(s.kind);
  const std::uint32_t households = static_cast<std::uint32_t>(std::min<std::size_t>(
      v.household_ids.size(), std::numeric_limits<std::uint32_t>::max()));
  bool elders = false;
  bool diggers = false;
  for (const Villager &villager : world.villagers) {
    if (villager.role.village_id != V) continue;
    elders = elders || villager.identity.life_stage == LifeStage::Elder;
    diggers = diggers || villager.role.work_focus == WorkFocus::Mining ||
              villager.role.work_focus == WorkFocus::Building;
  }
  const bool nodes = std::any_of(world.resource_nodes.begin(), world.resource_nodes.end(),
                                 [V](const ResourceNode &n) { return n.active && n.village_id == V; });
  const bool water =
      has_water_near(world.terrain_mask ? &*world.terrain_mask : nullptr, plan.site.core_x, plan.site.core_y);
  const VillageLivestock &stock = v.livestock;
  const auto as_f = [](std::uint64_t n) { return u64_to_f32(n); };
  const bool even = T % 2 == 0;
  const std::uint64_t rotation = T + V;

  // Homesteads have their own list, which always returns, so the rules for larger settlements
  // below never apply to them.
  if (v.settlement_kind == "homestead") {
    // A homestead without any household still wants one house.
    if (sum.houses < std::max<std::uint32_t>(households, 1)) return prototype("lean-to");
    if (sum.farms == 0 || v.food_security < 0.55f) {
      // This is a copy, so the 4 build ticks hold for this farm alone and the table keeps its 5.
      StructurePrototype farm = prototype("farm-plot");
      farm.build_ticks = 4;
      return farm;
    }
    if (sum.utility_structures == 0) return prototype(even ? "well" : "wood-shed");
    if (!plan_has(plan, "kitchen")) return prototype("kitchen");
    if (!plan_has(plan, "smokehouse")) return prototype("smokehouse");
    if (!plan_has(plan, "animal-pen")) return prototype("animal-pen");
    // One operand is widened first so that the sum of two 32-bit counts cannot wrap.
    if (std::uint64_t{stock.goats} + stock.pack_animals >= 2 && !plan_has(plan, "barn")) return prototype("barn");
    if (nodes && sum.work_structures == 0) return prototype(even ? "tool-yard" : "quarry-yard");
    if (v.danger >= 0.42f && sum.defense_structures == 0) return prototype("signal-fire");
    if (water && !plan_has(plan, "dock")) return prototype("dock");
    if (water && !plan_has(plan, "fish-pier")) return prototype("fish-pier");
    if (water && !plan_has(plan, "boatyard")) return prototype("boatyard");
    return std::nullopt;
  }

  const std::uint32_t households_plus_one = sat_add_u32(households, 1);
  // Three separate reasons to add a home: more people than places, fewer houses than households,
  // or high unrest without a spare house. With 3 households and 3 houses, unrest of 0.62 is
  // enough, since 3 is below 3 + 1.
  if (v.population > capacity || sum.houses < std::max<std::uint32_t>(households, 1) ||
      (sum.houses < households_plus_one && v.unrest >= 0.62f)) {
    // An elder hut comes before ordinary homes, but just once per plan.
    if (elders && !plan_has(plan, "elder-hut")) return prototype("elder-hut");
    return prototype(even ? "family-house" : "lean-to");
  }
  // One farm per five people, and at least one: 14 people want 2 farms, 3 people want 1.
  if (v.food_security < 0.45f || sum.farms < std::max<std::uint32_t>(v.population / 5, 1)) {
    static constexpr std::string_view kFood[] = {"farm-plot", "granary", "well", "kitchen"};
    return prototype(kFood[rotation % 4]);
  }
  if (v.food_system.preserved_food < 2.0f && !plan_has(plan, "smokehouse")) return prototype("smokehouse");
  // A chicken takes half a rabbit's place, so 6 rabbits and 4 chickens fill a capacity of 8.
  // Reaching the capacity is enough; it need not be exceeded.
  if (as_f(stock.rabbits) + 0.5f * as_f(stock.chickens) >= as_f(stock.pen_capacity) && !plan_has(plan, "animal-pen")) {
    return prototype("animal-pen");
  }
  if (as_f(std::uint64_t{stock.goats} + stock.pack_animals) >= as_f(stock.barn_capacity) && !plan_has(plan, "barn")) {
    return prototype("barn");
  }
  // One utility structure per six people, and at least one: 20 people want 3.
  if (sum.utility_structures < std::max<std::uint32_t>(v.population / 6, 1)) {
    static constexpr std::string_view kUtility[] = {"wood-shed", "granary"};
    return prototype(kUtility[rotation % 2]);
  }
  if (v.danger >= 0.38f) {
    static constexpr std::string_view kDefence[] = {"barricade", "signal-fire", "guard-tower"};
    // Village 6 at tick 10 has rotation 16, and 16 % 3 = 1 gives the signal fire; at tick 14 it is
    // 20 % 3 = 2, the guard tower.
    return prototype(kDefence[rotation % 3]);
  }
  // Needs both a villager whose focus is mining or building and an active resource node, and stops
  // at three work structures.
  if (diggers && nodes && sum.work_structures < 3) {
    static constexpr std::string_view kWork[] = {"quarry-yard", "tool-yard", "kiln"};
    return prototype(kWork[rotation % 3]);
  }
  if (water && !plan_has(plan, "dock")) return prototype("dock");
  if (water && !plan_has(plan, "boatyard")) return prototype("boatyard");
  if (water && !plan_has(plan, "fish-pier")) return prototype("fish-pier");
  return std::nullopt;
}

void assign_or_plan_construction(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  // Upkeep also runs on tick 0, while planning waits for a later tick.
  builder_upkeep(world, pending_events);
  if (world.clock.tick_count == 0) return;
  // Planning writes to the live records, for instance when it spends materials, so the loop reads
  // from a copy taken beforehand.
  const std::vector<VillageRecord> villages = world.villages;
  for (const VillageRecord &v : villages) plan_village(world, v, pending_events);
}

// Higher means more expendable. Two barricades score 0.25 + 0.7 = 0.95 each, and a wall among 15
// scores 0.25 + 0.5 = 0.75. A village square loses 1.2, so even one of two stays at -0.95.
DemolitionScore demolition_score(const std::unordered_map<std::string, std::uint32_t> &kind_counts,
                                 float food_security, float danger, const PlanStructure &s) {
  const auto it = kind_counts.find(s.kind);
  const std::uint32_t n = it == kind_counts.end() ? 0 : it->second;
  double score = n >= 2 ? 0.25 : 0.0;
  if (s.kind == "barricade" || s.kind == "fish-pier" || s.kind == "signal-fire") score += 0.7;
  if (s.kind == "village-wall" && n >= 15) score += 0.5;
  if (food_security < 0.42f && is_defense_kind(s.kind)) score += 0.32;
  if (s.kind == "farm-plot" && danger > 0.62f) score += 0.24;
  if (s.kind == "village-square") score -= 1.2;
  return DemolitionScore{s.id, s.kind, score};
}

// Removes at most one structure per village and call. Scores use the food security and danger of
// the copied record, while the cooldown and the new count go to the live one.
void maybe_autonomous_demolition(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t T = world.clock.tick_count;
  if (T == 0) return;
  const std::vector<VillageRecord> villages = world.villages;
  for (const VillageRecord &v : villages) {
    const std::uint64_t V = v.id;
    // A village is considered on one tick in eleven: village 14 on ticks 3, 14, 25. A cooldown
    // still running skips that turn.
    if (V % 11 != T % 11 || v.structure_action_cooldown_ticks != 0) continue;
    if (has_active_site(world.construction_sites, V)) continue;
    VillagePlan *plan = plan_for(world.village_plans, V);
    if (plan == nullptr || plan->structures.empty()) continue;
    std::unordered_map<std::string, std::uint32_t> counts;
    for (const PlanStructure &s : plan->structures) ++counts[s.kind];
    std::optional<DemolitionScore> chosen;
    for (const PlanStructure &s : plan->structures) {
      DemolitionScore candidate = demolition_score(counts, v.food_security, v.danger, s);
      // Equal scores go to the greater id in text order, so the choice between different ids does
      // not depend on the order of the plan.
      if (!chosen || candidate.score > chosen->score ||
          (candidate.score == chosen->score && candidate.id >= chosen->id)) {
        chosen = std::move(candidate);
      }
    }
    // `chosen` is set because the plan is not empty. A lone family house scores 0 and stays, but a
    // second one lifts both to 0.25, which is over the bar.
    if (!(chosen->score > 0.12)) continue;
    // `chosen` holds its own copy of the id, so the comparison stays valid while elements are
    // moved and erased.
    std::erase_if(plan->structures, [&chosen](const PlanStructure &s) { return s.id == chosen->id; });
    plan->summary = summarize_village_plan(plan->structures);
    if (VillageRecord *record = village_for(world.villages, V)) {
      record->structure_count = saturating_cast<std::uint32_t>(static_cast<double>(plan->structures.size()));
      record->structure_action_cooldown_ticks = 12;
    }
    pending_events.push_back(RuntimeEvent{
        T, "building", v.name + " marks " + kind_text(chosen->kind) + " for demolition",
        "Villagers decided this structure no longer fit current pressures and removed it.", std::nullopt, V});
  }
}

// Living members count 0.08 each, on top of a penalty for lacking or overcrowded housing. Members
// who are dead still stand in member_ids and are left out here.
float household_housing_need(const std::unordered_map<std::string, std::string> &housing,
                             const std::unordered_set<std::uint64_t> &living, const Household &household) {
  std::uint32_t a = 0;
  for (const std::uint64_t id : household.member_ids) {
    if (living.contains(id)) a = sat_add_u32(a, 1);
  }
  // The penalty for having no usable home. It also stays when the home key names a structure that
  // is no longer in the plan, as after a demolition, or one with no capacity.
  float extra = 5.0f;
  if (household.home_structure_key) {
    if (const auto home = housing.find(*household.home_structure_key); home != housing.end()) {
      const std::uint32_t c = housing_capacity(home->second);
      if (c > 0) {
        // Six living members in a home for four give 2.2 * 2 / 4 = 1.1, and 1.58 with the 0.48 for
        // their number. The test a > c also keeps the unsigned subtraction from wrapping.
        extra = a > c ? 2.2f * u64_to_f32(a - c) / u64_to_f32(c) : 0.0f;
      }
    }
  }
  return 0.08f * u64_to_f32(a) + extra;
}

// Works in two phases: first progress and its events for all sites with work, then the effects of
// those that finished. The map is ordered by site id, so events come in the same order for the
// same input.
void advance_construction_sites(GameWorld &world, const std::map<std::string, std::uint32_t> &construction_work,
                                EconomyTick &economy, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t T = world.clock.tick_count;
  std::unordered_map<std::uint64_t, std::string> names;
  for (const VillageRecord &v : world.villages) names.insert_or_assign(v.id, v.name);
  const auto name_of = [&names](std::uint64_t id) {
    const auto it = names.find(id);
    return it != names.end() ? it->second : "Settlement " + std::to_string(id);
  };
  std::vector<ConstructionSite> completed;
  // Marks the site inactive before copying it. The site stays in the world's list, and its
  // inactive state is what frees the village to plan again.
  const auto finish = [&](ConstructionSite &site) {
    const std::string text = kind_text(site.kind);
    pending_events.push_back(RuntimeEvent{T, "building", text + " construction reaches 100%",
                                          name_of(site.village_id) + " reports " + text + " fully raised at " +
                                              tile_text(site.tile_x, site.tile_y) + ".",
                                          site.assigned_builder_id, site.village_id});
    site.active = false;
    completed.push_back(site);
  };

  for (const auto &[site_id, units] : construction_work) {
    // Work for an id that is unknown or already finished is dropped.
    const auto site = std::find_if(world.construction_sites.begin(), world.construction_sites.end(),
                                   [&](const ConstructionSite &s) { return s.active && s.id == site_id; });
    if (site == world.construction_sites.end()) continue;
    const std::uint32_t old = site->progress_ticks;
    // Progress never passes build_ticks, so surplus work is lost.
    const std::uint32_t now = std::min(sat_add_u32(old, units), site->build_ticks);
    site->progress_ticks = now;
    // Guards the division by build_ticks below. A site with zero build ticks skips the milestones
    // and finishes at once.
    if (site->build_ticks > 0) {
      const std::string text = kind_text(site->kind);
      for (const std::uint32_t t : {25u, 50u, 75u}) {
        const std::uint64_t bar = std::min<std::uint64_t>(std::uint64_t{site->build_ticks} * t, 0xffffffffu);
        const std::uint64_t before = std::min<std::uint64_t>(std::uint64_t{old} * 100, 0xffffffffu);
        const std::uint64_t after = std::min<std::uint64_t>(std::uint64_t{now} * 100, 0xffffffffu);
        // Compares in hundredths of a tick to avoid rounding. With 4 build ticks and progress
        // going from 1 to 3, the bars are 100, 200 and 300 and the range is 100 to 300: 25% was
        // reached before, while 50% and 75% are both reported now.
        if (!(before < bar && bar <= after)) continue;
        // The real progress, which can be above the milestone: in a jump from 1 to 3 of 4 ticks,
        // the 50% event also says 75% complete.
        const std::uint64_t percent = std::min<std::uint64_t>(after / site->build_ticks, 100);
        pending_events.push_back(RuntimeEvent{T, "building", text + " construction reaches " + std::to_string(t) + "%",
                                              name_of(site->village_id) + " reports " + text + " at " +
                                                  std::to_string(percent) + "% complete (" + std::to_string(now) + "/" +
                                                  std::to_string(site->build_ticks) + ").",
                                              site->assigned_builder_id, site->village_id});
      }
    }
    if (now >= site->build_ticks) finish(*site);
  }

  // Shared by all completions of this call, so that equal kinds finishing in one village on one
  // tick get different ids.
  std::unordered_set<std::string> issued;
  for (const ConstructionSite &site : completed) complete_site(world, site, economy, issued, pending_events);
}

}  // namespace vc::game
