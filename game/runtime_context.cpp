/*
 * Two builders read a const world and return tables keyed by id, so the world itself is never
 * altered. The context builder takes the village records first and then lays each plan's core tile
 * and anchors over them. The index builder works in numbered passes whose order matters: the
 * copies come first because the species and threat passes read them, and dwellings and living
 * villagers are tallied before the household pass. That pass writes its household counts back into
 * the village tallies, which the village strain pass then reads. The terrain pointers refer into
 * the world, so it must outlive the indexes.
 */
#include "game/runtime_context.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "game/geometry.h"
#include "game/numeric.h"
#include "game/structures.h"
#include "game/tables.h"

namespace vc::game {
namespace {

using Kinds = std::initializer_list<std::string_view>;

// Structure kinds of each slot's anchor, in priority order.
const Kinds kSlotKinds[kFocusSlotCount] = {
    {"family-house", "house", "elder-hut", "lean-to"},
    {"farm-plot"},
    {"gate", "watch-post"},
    {"quarry-yard", "tool-yard", "workshop", "watch-post"},
    {"wood-shed", "storehouse", "dock", "fish-pier"},
    {"workshop", "tool-yard", "kiln", "boatyard"},
    {"signal-fire", "guard-tower", "village-square"},
    {"granary", "storehouse", "wood-shed"},
    {"tool-yard", "workshop", "village-wall", "barricade"},
    {"guard-tower", "watch-post", "gate", "signal-fire"},
    {"village-square"},
};

// Halves round away from zero, so 2.5 gives 3. The saturating cast is there because a plain cast
// of a float outside the integer's range is undefined.
std::uint32_t round_u32(float v) { return saturating_cast<std::uint32_t>(std::round(v)); }

// A village's dwellings as the plans list them.
struct VillageHousing {
  // Structure id to kind, for this village only, so a home key naming another village's house
  // finds nothing.
  std::unordered_map<std::string, std::string> kinds_by_id;
  std::uint64_t capacity = 0;
  float shelter_sum = 0.0f;
  std::uint64_t structures = 0;
  // This count and the homeless count are filled by the household pass, not from the plans.
  std::uint64_t households_with_living = 0;
  std::uint64_t homeless_households = 0;
};

// Hunger, safety and sickness count only beyond their thresholds, while injury counts from the
// first scratch. Hunger 0.92 with nothing else wrong gives 0.7 x 0.20 = 0.14.
float child_distress(const Villager &child) {
  return clamp01(0.7f * max_f(0.0f, child.needs.hunger - 0.72f) + 0.62f * max_f(0.0f, 0.42f - child.needs.safety) +
                 0.54f * max_f(0.0f, child.health.sickness - 0.5f) + 0.2f * child.health.injury);
}

// Hunger and sickness play no part here, unlike for a child. An injury of 0.5 alone gives 0.19.
float partner_distress(const Villager &partner) {
  return clamp01(0.58f * max_f(0.0f, 0.38f - partner.needs.safety) + 0.38f * partner.health.injury +
                 0.42f * max_f(0.0f, partner.stress - 0.78f));
}

}  // namespace

// There is no default case, so a compiler can warn when a new focus is left without a slot.
FocusSlot focus_slot(WorkFocus focus) {
  switch (focus) {
    case WorkFocus::Idle: return FocusSlot::Idle;
    case WorkFocus::Farming: return FocusSlot::Farming;
    case WorkFocus::Hunting: return FocusSlot::Hunting;
    case WorkFocus::Mining: return FocusSlot::Mining;
    case WorkFocus::Gathering: return FocusSlot::Gathering;
    case WorkFocus::Crafting: return FocusSlot::Crafting;
    case WorkFocus::Channeling: return FocusSlot::Channeling;
    case WorkFocus::Hauling: return FocusSlot::Hauling;
    case WorkFocus::Building:
    case WorkFocus::Repair: return FocusSlot::BuildingAndRepair;
    case WorkFocus::Guarding: return FocusSlot::Guarding;
    case WorkFocus::Politics: return FocusSlot::Politics;
  }
  // Reached only by a value that matches none of the named focuses.
  return FocusSlot::Idle;
}

std::uint64_t runtime_plan_village_id(const VillagePlan &plan) { return id_number(plan.site.id); }

// Records must go in before plans: the record pass replaces whole entries and would wipe anchors
// already set, while the plan pass only adds to what it finds.
VillageContexts build_village_runtime_contexts(const GameWorld &world) {
  VillageContexts contexts;
  // Upper bound, reached when no plan matches a record.
  contexts.reserve(world.villages.size() + world.village_plans.size());
  for (const VillageRecord &village : world.villages) {
    VillageRuntimeContext context;
    context.leader_villager_id = village.leader_villager_id;
    context.food_security = village.food_security;
    context.danger = village.danger;
    context.leadership_legitimacy = village.leadership_legitimacy;
    context.unrest = village.unrest;
    context.organization = village.organization;
    contexts.insert_or_assign(village.id, context);
  }
  for (const VillagePlan &plan : world.village_plans) {
    // A plan without a record gets the default figures of a new context.
    VillageRuntimeContext &context = contexts[runtime_plan_village_id(plan)];
    // With two plans for one village the later one decides the core tile and every anchor,
    // including those it leaves empty.
    context.core_tile = GridPoint{plan.site.core_x, plan.site.core_y};
    // The slot number indexes both tables, so the rows of kSlotKinds must stay in the order of
    // FocusSlot.
    for (std::size_t slot = 0; slot < kFocusSlotCount; ++slot) {
      context.focus_anchors[slot] = structure_center_by_kinds(plan.structures, kSlotKinds[slot]);
    }
  }
  return contexts;
}

// The values are matched to fields by position. Swapping two neighbours of the same type, such as
// hunger and rest, would still compile.
VillagerAtStart villager_at_start(const Villager &v) {
  return VillagerAtStart{v.id,
                         v.role.village_id,
                         v.role.household_id,
                         GridPoint{v.position.tile_x, v.position.tile_y},
                         v.personality.kindness,
                         v.personality.loyalty,
                         v.needs.hunger,
                         v.needs.rest,
                         v.identity.life_stage,
                         v.alive()};
}

// Keeps the order of the world's list and includes the dead, who are marked by their alive flag.
std::vector<VillagerAtStart> villagers_at_start(const std::vector<Villager> &villagers) {
  std::vector<VillagerAtStart> out;
  out.reserve(villagers.size());
  for (const Villager &v : villagers) out.push_back(villager_at_start(v));
  return out;
}

TickIndexes build_tick_indexes(const GameWorld &world) {
  TickIndexes ix;
  // 1. Working copies.
  ix.animals = world.animals;
  ix.resource_nodes = world.resource_nodes;
  ix.threat_encounters = world.threat_encounters;
  ix.construction_sites = world.construction_sites;
  // Null when the world has no mask, so readers must check before use.
  ix.terrain = world.terrain_mask ? &*world.terrain_mask : nullptr;
  ix.terrain_fields = world.terrain_fields ? &*world.terrain_fields : nullptr;
  ix.terrain_revision = world.terrain_revision;
  ix.villagers = villagers_at_start(world.villagers);

  // 2. Species of every animal group; a later group with the same id wins.
  for (const AnimalHerd &herd : ix.animals) ix.animal_species_by_id.insert_or_assign(herd.id, herd.species_key);

  // 3. Mean household food security per village.
  struct Mean {
    float sum = 0.0f;
    std::uint64_t n = 0;
  };
  // The means need a pass of their own, since each household is measured against all households of
  // its village, itself included.
  std::unordered_map<std::uint64_t, Mean> food_means;
  for (const Household &h : world.households) {
    Mean &m = food_means[h.village_id];
    m.sum = m.sum + h.food_security;
    ++m.n;
  }

  // 4. Household hardship.
  for (const Household &h : world.households) {
    const Mean &m = food_means[h.village_id];
    // The count is at least 1 here because the loop above has already counted this household.
    const float village_food = clamp01(m.sum / u64_to_f32(m.n));
    HouseholdHardship hardship;
    // Only households below the village mean have a gap: with 0.2 and 0.6 the mean is 0.4 and the
    // gaps are 0.2 and 0.
    hardship.food_gap = max_f(0.0f, village_food - h.food_security);
    hardship.insecurity = clamp01(1.0f - h.security);
    hardship.prestige_excess = max_f(0.0f, h.prestige - 0.62f);
    hardship.disaffection = clamp01(0.6f * (1.0f - h.loyalty_to_leader) + 0.4f * h.grievance);
    ix.household_hardship.insert_or_assign(h.id, hardship);
  }

  // 5. Dwellings of every village.
  std::unordered_map<std::uint64_t, VillageHousing> housing;
  for (const VillagePlan &plan : world.village_plans) {
    const std::uint64_t v = runtime_plan_village_id(plan);
    for (const PlanStructure &s : plan.structures) {
      // Skipping before the lookup below keeps villages without any dwelling out of the map.
      if (!is_housing_kind(s.kind)) continue;
      VillageHousing &vh = housing[v];
      vh.kinds_by_id.insert_or_assign(s.id, s.kind);
      vh.capacity += housing_capacity(s.kind);
      vh.shelter_sum = vh.shelter_sum + shelter_quality(s.kind);
      ++vh.structures;
    }
  }

  // 6. Living villagers.
  std::unordered_set<std::uint64_t> living;
  std::unordered_map<std::uint64_t, std::uint64_t> living_per_village;
  for (const Villager &v : world.villagers) {
    if (!v.alive()) continue;
    living.insert(v.id);
    ++living_per_village[v.role.village_id];
  }

  // 7. Housing of every household.
  for (const Household &h : world.households) {
    std::uint64_t members = 0;
    // Ids of dead or unknown villagers add nothing.
    for (const std::uint64_t id : h.member_ids) members += living.contains(id) ? 1 : 0;
    VillageHousing *vh = nullptr;
    if (const auto found = housing.find(h.village_id); found != housing.end()) vh = &found->second;
    if (members > 0) {
      // A village without dwellings gets an empty entry here, so that its homeless households
      // still reach the strain pass. The pointer stays valid because an unordered_map never moves
      // its elements.
      if (vh == nullptr) vh = &housing[h.village_id];
      ++vh->households_with_living;
    }
    const std::string *home_kind = nullptr;
    // The tally can still be absent for a household with no living members.
    if (h.home_structure_key && vh != nullptr) {
      if (const auto kind = vh->kinds_by_id.find(*h.home_structure_key); kind != vh->kinds_by_id.end()) {
        home_kind = &kind->second;
      }
    }
    HouseholdHousing hh;
    if (home_kind != nullptr) {
      const std::uint32_t capacity = housing_capacity(*home_kind);
      // At least 1, to keep the division below defined.
      const float c = static_cast<float>(capacity > 1 ? capacity : 1);
      const float l = u64_to_f32(members);
      // Crowding is the overflow as a share of the capacity: six people in room for three give
      // 1.0, and from 2.5 times the capacity on it stays at 1.5.
      hh.crowding = l > c ? min_f((l - c) / c, 1.5f) : 0.0f;
      hh.shelter = shelter_quality(*home_kind);
      hh.exposure = clamp01(0.58f * (1.0f - hh.shelter) + 0.42f * hh.crowding);
      hh.housed = true;
    } else if (members == 0) {
      // The exposure matches the housed formula with shelter 0.24 and no crowding: 0.58 x 0.76 =
      // 0.4408.
      hh = HouseholdHousing{0.24f, 0.0f, 0.4408f, false};
    } else {
      // Exposure is set straight to the maximum; the housed formula would give only 0.9072 for
      // these figures.
      hh = HouseholdHousing{0.16f, 1.0f, 1.0f, false};
      // Having living members guarantees that the tally was found or created above.
      ++vh->homeless_households;
    }
    ix.household_housing.insert_or_assign(h.id, hh);
  }

  // 8. Housing strain of every village.
  for (const VillageRecord &village : world.villages) {
    // A static empty tally gives the reference below something lasting to bind to when a village
    // has no entry.
    static const VillageHousing kNone;
    const auto found = housing.find(village.id);
    const VillageHousing &vh = found == housing.end() ? kNone : found->second;
    const auto people = living_per_village.find(village.id);
    const std::uint64_t p = people == living_per_village.end() ? 0 : people->second;
    HousingStrain strain;
    // Counting at least one person avoids dividing by zero in an empty village; the cap limits how
    // much spare room can show.
    strain.capacity_ratio = min_f(1.6f, u64_to_f32(vh.capacity) / u64_to_f32(p > 1 ? p : 1));
    // With no living households the share is 0 instead of 0 / 0.
    const float h = vh.households_with_living == 0
                        ? 0.0f
                        : u64_to_f32(vh.homeless_households) / u64_to_f32(vh.households_with_living);
    strain.homeless_share = min_f(1.0f, h);
    strain.crowding = max_f(0.0f, 1.0f - strain.capacity_ratio);
    // Without dwellings the base is what a mean shelter of 0.18 would give, 0.62 x 0.18.
    const float b = vh.structures == 0 ? 0.1116f : 0.62f * vh.shelter_sum / u64_to_f32(vh.structures);
    // The weights add up to 1. Mean shelter 0.8, ratio 2/3 and half the households homeless give
    // 0.496 + 0.187 + 0.05 = 0.733. Room beyond one place per person adds nothing.
    strain.shelter_score = clamp01(b + 0.28f * min_f(strain.capacity_ratio, 1.0f) + 0.1f * (1.0f - h));
    ix.housing_strain.insert_or_assign(village.id, strain);
  }

  // 9. Kin distress of every living villager, from its living kin.
  std::unordered_map<std::uint64_t, const Villager *> by_id;
  by_id.reserve(world.villagers.size());
  // The pointers refer into the world's own list, which does not change during the build. The
  // first villager with a given id is kept.
  for (const Villager &v : world.villagers) by_id.emplace(v.id, &v);
  const auto living_kin = [&by_id](std::uint64_t id) -> const Villager * {
    const auto found = by_id.find(id);
    return found != by_id.end() && found->second->alive() ? found->second : nullptr;
  };
  for (const Villager &v : world.villagers) {
    if (!v.alive()) continue;
    float sum = 0.0f;
    for (const std::uint64_t child_id : v.child_ids) {
      if (const Villager *child = living_kin(child_id)) sum = sum + child_distress(*child);
    }
    // The choice is made before looking at who is alive, so a dead partner is not replaced by a
    // living spouse.
    const std::optional<std::uint64_t> partner_id = v.partner_id ? v.partner_id : v.spouse_id;
    if (partner_id) {
      if (const Villager *partner = living_kin(*partner_id)) sum = sum + partner_distress(*partner);
    }
    // Every living villager gets an entry, even at 0; several children in distress together cannot
    // exceed 1.
    ix.kin_distress.insert_or_assign(v.id, clamp01(sum));
  }

  // 10. Villages an active encounter names.
  std::unordered_set<std::uint64_t> threatened;
  for (const ThreatEncounter &e : ix.threat_encounters) {
    if (e.active && e.village_id) threatened.insert(*e.village_id);
  }

  // 11. Defender caps.
  for (const VillageRecord &village : world.villages) {
    const std::uint32_t p = village.population;
    std::uint32_t cap = 0;
    if (p > 0) {
      const float g = village.structure_effects.guard_coverage;
      // Either figure at its threshold adds one defender; both together still add only one.
      const std::uint32_t alarmed = village.danger >= 0.62f || village.unrest >= 0.72f ? 1 : 0;
      // Between 12% and 30% of the people as coverage goes from 0 to 1, plus one. Thirty people
      // without coverage give 3.6, rounded to 4, so 5.
      const std::uint32_t wanted =
          sat_add_u32(sat_add_u32(round_u32(static_cast<float>(p) * (0.18f * g + 0.12f)), 1), alarmed);
      const std::uint32_t third = p / 3;
      // At most a third of the people, but at least one in any populated village: five alarmed
      // people at full coverage want 4 and get 1.
      cap = std::min(wanted, third > 1 ? third : 1u);
    }
    ix.village_defender_caps.insert_or_assign(village.id, cap);
  }

  // 12. Defenders already fighting for a threatened village.
  if (!threatened.empty()) {
    for (const Villager &v : world.villagers) {
      if (v.alive() && v.status_flags.in_combat && threatened.contains(v.role.village_id)) {
        // A threatened village with nobody fighting gets no entry, so a missing key means zero.
        ++ix.village_defender_counts[v.role.village_id];
      }
    }
  }

  // 13. Tile and household of every villager, living or dead.
  for (const Villager &v : world.villagers) {
    // As in the kin lookup, the first villager with a given id is kept.
    ix.villager_tile_index.emplace(v.id, GridPoint{v.position.tile_x, v.position.tile_y});
    ix.villager_household_index.emplace(v.id, v.role.household_id);
  }
  return ix;
}

}  // namespace vc::game
