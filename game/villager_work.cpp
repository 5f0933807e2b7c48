/*
 * Turns one villager's tick at its target into tallies, village food and fire, and changes to its
 * own needs and skills. work_at_target folds leadership, passion and efficiency into one output
 * figure w, which scales most of the gains. It then branches on the work focus, handing building
 * and repair to build. A refusal or an unsuitable target leaves only the branch, and the combat
 * part after the switch still follows. Tallies accumulate over calls, so one WorkTallies can serve
 * many villagers.
 */
#include "game/villager_work.h"

#include <optional>

#include "game/memory.h"
#include "game/numeric.h"
#include "game/social_runtime.h"
#include "game/terrain.h"

namespace vc::game {
namespace {

// Negative deltas are used too, so a need or skill stops at 0 as well as at 1: 0.99 + 0.02 gives
// 1.
void add(float &value, float delta) { value = clamp01(value + delta); }

// An absent key starts at 0 through operator[], so the entry exists afterwards even if the amount
// is 0. Unsigned amounts saturate instead of wrapping, while floats are plainly summed. The branch
// follows the type of the amount and not of the map, so callers counting units must pass unsigned
// values such as 1u.
template <class Map, class Key, class Value>
void tally(Map &map, const Key &key, Value amount) {
  auto &entry = map[key];
  if constexpr (std::is_same_v<Value, std::uint32_t>) {
    entry = sat_add_u32(entry, amount);
  } else {
    entry += amount;
  }
}

float mental_state_drag(MentalState state) {
  switch (state) {
    case MentalState::Stable: return 0.0f;
    case MentalState::Withdrawn: return 0.18f;
    case MentalState::Argumentative: return 0.14f;
    case MentalState::Panic: return 0.26f;
  }
  // Reached only by a value outside the enumeration, which then costs nothing.
  return 0.0f;
}

// The passion that drives a focus; 1 for hauling and idling.
float focus_passion(const Villager &v) {
  const VillagerPassions &p = v.passions;
  switch (v.role.work_focus) {
    case WorkFocus::Farming: return p.farming;
    case WorkFocus::Hunting: return p.hunting;
    case WorkFocus::Mining: return p.mining;
    case WorkFocus::Gathering: return p.gathering;
    case WorkFocus::Crafting: return p.crafting;
    case WorkFocus::Channeling: return p.magic;
    case WorkFocus::Building: return p.building;
    case WorkFocus::Repair: return p.repairing;
    case WorkFocus::Politics: return p.politics;
    case WorkFocus::Guarding: return p.combat;
    case WorkFocus::Hauling:
    case WorkFocus::Idle: return 1.0f;
  }
  return 1.0f;
}

// The effects of a village that has none recorded.
VillageStructureEffects default_effects() {
  // Guard coverage of 0 stays under the 0.56 that work_at_target asks of steady defenders, so such
  // a village gets no defence bonus from its structures.
  VillageStructureEffects fx;
  fx.well_access = 0.2f;
  fx.granary_capacity = 0.2f;
  fx.kitchen_capacity = 0.18f;
  fx.kiln_efficiency = 0.18f;
  fx.tool_efficiency = 0.18f;
  fx.guard_coverage = 0.0f;
  return fx;
}

// The villager's target id, whatever its kind: hunting, mining and
// gathering work any target they stand on, and tally it under its id.
const std::string *any_target(const Villager &v) {
  // The pointer leads into the villager's own optional, so it holds only until the target id is
  // reassigned or cleared.
  return v.role.assigned_target_id ? &*v.role.assigned_target_id : nullptr;
}

// The target id when the villager's target is of `kind`.
const std::string *own_target(const Villager &v, std::string_view kind) {
  // A matching kind without an id still gives null, so a non-null result proves that the id is
  // set.
  if (v.role.assigned_target_kind != kind) return nullptr;
  return any_target(v);
}

// Gives null for a missing list as well as for an unknown id; build then leaves prestige pressure
// alone. The pointer leads into the caller's vector.
const ConstructionSite *site_with_id(const std::vector<ConstructionSite> *sites, const std::string &id) {
  if (sites == nullptr) return nullptr;
  for (const ConstructionSite &site : *sites) {
    if (site.id == id) return &site;
  }
  return nullptr;
}

// Needs assigned_target_id to be set, which the caller proves through own_target. A willing
// builder adds units by output alone, a reluctant one by output and quality. Both ways, refusal
// included, go on to the prestige, needs, skill and fire changes below.
void build(Villager &v, const WorkInputs &in, const VillageStructureEffects &fx, float w, WorkTallies &tallies) {
  const std::string &site_id = *v.role.assigned_target_id;
  const std::uint64_t village = v.role.village_id;
  const HouseholdHardship hardship = in.hardship != nullptr ? *in.hardship : HouseholdHardship{};
  // All three must stay below their marks to count as willing. A missing hardship record reads as
  // 0 and passes. The food gap does not decide this, it only weighs on reluctance afterwards.
  if (hardship.disaffection < 0.7f && in.social_strain < 0.72f && v.stress < 0.82f) {
    tally(tallies.construction_work, site_id, w < 1.18f ? 1u : 2u);
  } else {
    const float legitimacy = in.context != nullptr ? in.context->leadership_legitimacy : 0.5f;
    const float reluctance =
        clamp01(0.3f * v.stress + 0.28f * in.social_strain + 0.16f * hardship.food_gap + 0.14f * (1.0f - legitimacy) +
                0.12f * memory_tag_weight(v.memory.tags, "leader-failure:"));
    // Worked case: stress 1, food gap 1, leader-failure weight 1, legitimacy 0.5 and no strain
    // give reluctance 0.3 + 0.16 + 0.07 + 0.12 = 0.65. With no skill and tools at 0.18, quality is
    // 0.35 x 0.6416, about 0.22, which is a refusal.
    const float quality = clamp01((1.0f - reluctance) * (0.62f + 0.26f * v.skills.building +
                                                         0.18f * v.skills.repairing + 0.12f * fx.tool_efficiency));
    // Two units need both high output and high quality. Strong output with quality 0.5 gives one
    // unit, and so does quality 0.9 with output 1.0.
    if (w >= 1.18f && quality >= 0.74f) {
      tally(tallies.construction_work, site_id, 2u);
    } else if (quality >= 0.36f) {
      tally(tallies.construction_work, site_id, 1u);
    } else {
      tally(tallies.builder_refusals, village, 1u);
      v.role.primary_job = "refusing or delaying construction";
      // Partly offset by the purpose gain below: at w = 0.9 the net change is 0.0288 - 0.018 =
      // +0.0108.
      add(v.needs.purpose, -0.018f);
    }
  }
  const ConstructionSite *site = site_with_id(in.sites, site_id);
  // This test comes first, so a well in the civic core raises pressure while food is at 2.6 or
  // less and eases it only above that. With a prestige excess of 0.5 the rise is 0.01 + 0.01 =
  // 0.02.
  if (in.total_food <= 2.6f && site != nullptr && site->zone == RuntimeVillageZoneKind::CivicCore) {
    tally(tallies.prestige_pressure, village, 0.01f + 0.02f * hardship.prestige_excess);
  } else if (site != nullptr &&
             (site->kind == "well" || site->kind == "kitchen" || site->kind == "farm-plot" || site->kind == "smokehouse")) {
    tally(tallies.prestige_pressure, village, -0.006f);
  }
  add(v.needs.purpose, 0.032f * w);
  add(v.needs.belonging, 0.014f * w);
  if (v.role.work_focus == WorkFocus::Building) {
    add(v.skills.building, 0.006f * w * (1.0f + 0.3f * fx.tool_efficiency));
  } else {
    add(v.skills.repairing, 0.006f * w);
  }
  if (in.survival != nullptr) in.survival->fire_heat = clamp01(in.survival->fire_heat + 0.012f);
}

}  // namespace

// Values are in the order food value, forage factor, risk. A species without a row, such as
// reef_fish, gets the last line, which equals the defaults of HuntParameters and so carries a
// small risk.
HuntParameters species_hunt_parameters(std::string_view species) {
  if (species == "ox") return {0.62f, 1.12f, 0.04f};
  if (species == "deer") return {1.0f, 1.0f, 0.0f};
  if (species == "boar") return {1.22f, 1.16f, 0.05f};
  if (species == "goat") return {0.92f, 1.03f, 0.02f};
  if (species == "wolf") return {0.5f, 1.3f, 0.12f};
  if (species == "crab") return {0.56f, 0.78f, 0.0f};
  if (species == "sheep") return {0.88f, 0.96f, 0.01f};
  if (species == "rabbit") return {0.68f, 0.86f, 0.0f};
  if (species == "chicken") return {0.52f, 0.74f, 0.0f};
  if (species == "pack_mule") return {0.44f, 0.66f, 0.01f};
  return {0.9f, 1.0f, 0.02f};
}

// Each burden takes off its own share: stress 0.5 alone leaves 0.88. With every input at 1 and a
// panicked mind the shares add up to 0.90, and the floor lifts the remaining 0.10 to 0.45.
float work_efficiency(const Villager &v, float social_strain, float kin_distress) {
  const float grief = memory_tag_weight(v.memory.tags, "grief:");
  return clamp_f(1.0f - 0.24f * v.stress - 0.12f * social_strain - 0.16f * kin_distress - 0.12f * grief -
                     mental_state_drag(v.mental_state),
                 0.45f, 1.25f);
}

bool refuses_work(const Villager &v, float social_strain, std::uint64_t tick_count) {
  const WorkFocus focus = v.role.work_focus;
  if (v.status_flags.in_combat) return false;
  // Written as a negated >= so that a NaN strain counts as not strained and the villager works.
  if (v.mental_state != MentalState::Withdrawn && !(social_strain >= 0.74f)) return false;
  if (focus == WorkFocus::Channeling || focus == WorkFocus::Guarding || focus == WorkFocus::Politics) return false;
  return tick_count % 2 == 0;
}

void work_at_target(Villager &v, const WorkInputs &in, WorkTallies &tallies) {
  const VillageStructureEffects fx = in.effects != nullptr ? *in.effects : default_effects();
  const VillageRuntimeContext *ctx = in.context;
  const float loyalty = leader_loyalty_score(v, ctx);
  const float efficiency = work_efficiency(v, in.social_strain, in.kin_distress);
  // Organization 1, loyalty 0.45 and unrest 0 give 0.78 + 0.34 + 0.099, about 1.22. Without a
  // context morale is neutral.
  const float morale =
      ctx == nullptr ? 1.0f
                     : clamp_f(0.78f + 0.34f * ctx->organization + 0.22f * loyalty - 0.28f * ctx->unrest, 0.45f, 1.45f);
  // The floor holds even for a passion of 0, so whoever is not refusing still produces something.
  const float w = clamp_f(morale * focus_passion(v) * efficiency, 0.55f, 2.2f);
  // At least one unit comes out; the mark for two differs by focus. An output of 1.2 gives a
  // hunter two units but a miner, whose mark is 1.22, only one.
  const auto units = [w](float threshold) { return w < threshold ? 1u : 2u; };
  const bool refusing = refuses_work(v, in.social_strain, in.tick_count);
  const std::uint64_t village = v.role.village_id;
  VillageSurvivalState *survival = in.survival;
  const GridPoint at{v.position.tile_x, v.position.tile_y};

  switch (v.role.work_focus) {
    case WorkFocus::Farming: {
      if (refusing) break;
      // Terrain scales the crop work and the food stock; the farm yield and herd work tallies do
      // not depend on it.
      const float y = terrain_yield_factor(in.terrain.fields, in.terrain.grid, at.x, at.y);
      tally(tallies.farm_yield, village, 0.028f * w);
      tally(tallies.crop_work, village, (0.04f + 0.02f * fx.well_access) * w * y);
      tally(tallies.herd_work, village, (0.018f + 0.01f * fx.kitchen_capacity) * w);
      add(v.needs.hunger, -0.035f);
      add(v.needs.purpose, 0.02f * w);
      add(v.skills.farming, 0.004f * w);
      if (survival != nullptr) {
        // Uses the farming skill after the gain above, so moving that line changes the food
        // produced. The stock is held between 0 and 180.
        survival->food_stock = clamp_f(
            survival->food_stock + (0.18f + 0.08f * v.skills.farming + 0.06f * fx.granary_capacity) * w * y, 0.0f,
            180.0f);
        survival->fire_heat = clamp01(survival->fire_heat + 0.01f);
      }
      break;
    }
    case WorkFocus::Hunting: {
      const std::string *target = any_target(v);
      if (refusing || target == nullptr) break;
      // Stays deer when there is no species map or the id is not in it. Otherwise the view points
      // into the map's string, which must outlive this branch.
      std::string_view species = "deer";
      if (in.animal_species != nullptr) {
        if (const auto it = in.animal_species->find(*target); it != in.animal_species->end()) species = it->second;
      }
      const HuntParameters hunt = species_hunt_parameters(species);
      // Costly ground lowers the catch: a travel cost of 2 gives 1.02, and a cost of 8 would give
      // 0.48 but stops at 0.52.
      const float t = clamp_f(1.2f - 0.09f * travel_cost(in.terrain.fields, in.terrain.grid, at.x, at.y), 0.52f, 1.22f);
      tally(tallies.hunt_work, *target, units(1.2f));
      tally(tallies.forage_yield, village, 0.034f * w * t * hunt.forage_factor);
      add(v.needs.hunger, -0.05f);
      if (hunt.risk > 0.0f) add(v.needs.safety, -0.08f * hunt.risk);
      add(v.skills.hunting, 0.005f * w);
      if (survival != nullptr) {
        // Skill moves the last factor from 0.62 for a novice to 0.82 at full skill, counted after
        // this tick's gain.
        survival->food_stock = clamp_f(
            survival->food_stock + hunt.food_value * t * w * (0.62f + 0.2f * v.skills.hunting), 0.0f, 180.0f);
      }
      break;
    }
    case WorkFocus::Mining: {
      const std::string *target = any_target(v);
      if (refusing || target == nullptr) break;
      tally(tallies.node_work, *target, units(1.22f));
      tally(tallies.civic_morale, village, (0.012f + 0.012f * fx.tool_efficiency) * w);
      add(v.needs.purpose, 0.028f * w);
      add(v.needs.comfort, 0.01f);
      add(v.skills.mining, 0.006f * w * (1.0f + 0.35f * fx.tool_efficiency));
      break;
    }
    case WorkFocus::Gathering: {
      const std::string *target = any_target(v);
      if (refusing || target == nullptr) break;
      tally(tallies.node_work, *target, units(1.2f));
      add(v.needs.purpose, 0.026f * w);
      add(v.needs.comfort, 0.012f);
      add(v.skills.gathering, 0.006f * w);
      break;
    }
    case WorkFocus::Crafting: {
      if (refusing) break;
      add(v.needs.purpose, 0.024f * w);
      add(v.needs.belonging, 0.01f * w);
      add(v.skills.crafting, 0.004f * w * (1.0f + 0.24f * fx.kiln_efficiency + 0.22f * fx.tool_efficiency));
      if (survival != nullptr) {
        survival->fire_heat = clamp01(survival->fire_heat + 0.008f + 0.004f * fx.kiln_efficiency);
      }
      break;
    }
    case WorkFocus::Channeling: {
      // Unlike mining and gathering, a missing or different target skips only the tally; the
      // channeler's needs and skill still grow.
      if (const std::string *target = own_target(v, "resource-node")) {
        tally(tallies.node_work, *target, units(1.16f));
      }
      add(v.needs.purpose, 0.03f * w);
      add(v.needs.safety, 0.012f);
      add(v.skills.magic, 0.004f * w);
      break;
    }
    case WorkFocus::Building:
    case WorkFocus::Repair: {
      // The kind check also guarantees the id that build dereferences.
      if (refusing || own_target(v, "construction-site") == nullptr) break;
      build(v, in, fx, w, tallies);
      break;
    }
    case WorkFocus::Politics: {
      add(v.needs.purpose, 0.02f);
      const bool leader = ctx != nullptr && ctx->leader_villager_id == v.id;
      add(v.needs.belonging, leader ? 0.02f : -0.004f);
      // Unrest teaches: the gain is 0.004 in a calm village and 0.009 at unrest 1. Without a
      // context, unrest counts as 0.2, which gives 0.005.
      add(v.skills.politics, 0.005f * ((ctx != nullptr ? ctx->unrest : 0.2f) + 0.8f));
      break;
    }
    case WorkFocus::Hauling:
    case WorkFocus::Guarding:
    case WorkFocus::Idle: break;
  }

  // Runs after any focus, so a builder whose target is a threat builds nothing but still defends.
  if (v.status_flags.in_combat && v.role.assigned_target_id) {
    const float organization = ctx != nullptr ? ctx->organization : 0.5f;
    // One of the three is enough for the double weight. Without a context the organization of 0.5
    // misses its mark, leaving loyalty and guards to decide.
    const bool steady = loyalty >= 0.56f || organization >= 0.62f || fx.guard_coverage >= 0.56f;
    tally(tallies.threat_responses, *v.role.assigned_target_id, steady ? 2u : 1u);
    add(v.needs.safety, 0.03f);
  }
}

}  // namespace vc::game
