/*
 * Carries one living villager through one tick. Housing, strain, fire, food and cold are first
 * blended into scores, which then shift needs and memory levels; a hungry villager may draw a
 * ration, and combat, sickness and wounds close the turn. The order carries meaning: the meal
 * tests hunger after its drift, and the health rates read the hunger left after eating. Stores are
 * written in place through the input pointers, so villagers updated later against the same stores
 * find less.
 */
#include "game/villager_needs.h"

#include <limits>
#include <string_view>

#include "game/memory.h"
#include "game/numeric.h"
#include "game/structures.h"

namespace vc::game {

NeedsOutcome update_villager_needs(Villager &v, const NeedsInputs &in) {
  NeedsOutcome out;
  // Keep this return ahead of every write: the dead keep their state, the stores stay untouched,
  // and the caller gets a default outcome.
  if (!v.alive()) return out;
  static const VillageRuntimeContext kNoContext;
  const VillageRuntimeContext &ctx = in.context != nullptr ? *in.context : kNoContext;
  VillagerNeeds &needs = v.needs;
  VillagerHealth &health = v.health;
  VillagerMemory &memory = v.memory;
  const VillagerPersonality &p = v.personality;
  const float dt = in.dt_ms;

  // Shelter, crowding, exposure, fire, food and pressure at the start.
  const bool housed = in.housing != nullptr && in.housing->housed;
  const float shelter = in.housing != nullptr ? in.housing->shelter : 0.0f;
  const float crowding = in.housing != nullptr ? in.housing->crowding : 0.0f;
  const float exposure = in.housing != nullptr ? in.housing->exposure : 0.0f;
  const float shelter_score = in.strain != nullptr ? in.strain->shelter_score : 0.0f;
  const float village_crowding = in.strain != nullptr ? in.strain->crowding : 0.0f;
  const float homeless_share = in.strain != nullptr ? in.strain->homeless_share : 0.0f;
  const float m =
      in.economy != nullptr ? rationing_multiplier(in.economy->food_system.rationing_policy) : 1.0f;
  const float well_access = in.economy != nullptr ? in.economy->structure_effects.well_access : 0.2f;
  const float S = clamp01(0.62f * shelter + 0.38f * shelter_score);
  const float C = clamp01(0.72f * crowding + 0.28f * village_crowding);
  // The weights add up to more than 1, so the clamp matters: unhoused with full exposure and
  // homelessness gives 0.18 + 0.72 + 0.22 = 1.12, held at 1.
  const float E = clamp01((housed ? 0.0f : 0.18f) + 0.72f * exposure + 0.22f * homeless_share);
  const float F = in.survival != nullptr ? in.survival->fire_heat : 0.18f;
  // Summed before the meal, so eating does not change this turn's shortage test. Without a
  // survival entry it stays 0, even if preserved food exists.
  float T = 0.0f;
  if (in.survival != nullptr) {
    T = in.survival->food_stock + in.survival->cooked_food +
        (in.economy != nullptr ? in.economy->food_system.preserved_food : 0.0f);
  }
  // Reads comfort before this turn's drift, and the floor stops warmth and shelter from turning
  // into negative pressure.
  const float P = max_f(0.0f, (housed ? 0.0f : 0.14f) + 0.1f * C + 0.12f * (1.0f - ctx.food_security) + in.cold -
                                  0.72f * F - 0.1f * needs.comfort - 0.18f * S);
  const float P1 = min_f(1.0f, P);
  out.shelter = S;
  out.crowding = C;
  out.exposure = E;
  out.fire_heat = F;
  out.total_food = T;
  out.pressure = P1;

  v.active_spell.reset();
  v.age_ticks = sat_add_u64(v.age_ticks, 1);

  // Need drift.
  needs.hunger = clamp01(needs.hunger + dt / 360000.0f);
  const float R = v.status_flags.in_combat ? 280000.0f : 500000.0f;
  // Rest counts tiredness, so recovery lowers it. The idle rate outpaces even combat: at 1000 ms,
  // about 0.0038 off against 0.0036 on. Idle focus is tested first and wins over the Working
  // state.
  float recovery = dt / 1700000.0f;
  if (v.role.work_focus == WorkFocus::Idle || v.position.movement_state == MovementState::Resting) {
    recovery = dt / 260000.0f;
  } else if (v.position.movement_state == MovementState::Working) {
    recovery = dt / 2800000.0f;
  }
  // Only the inner part scales with the step; the shelter, crowding and unhoused terms apply once
  // per call, even at a step of 0.
  needs.rest = clamp01(clamp01(needs.rest + dt / R - recovery) - 0.0018f * S + 0.0012f * C +
                       (housed ? 0.0f : 0.0016f));
  needs.purpose = clamp01(needs.purpose - dt / 1800000.0f + 0.005f * p.diligence);
  needs.comfort = clamp01(clamp01(needs.comfort - dt / 1400000.0f - 0.012f * needs.hunger) + 0.0024f * S -
                          0.0022f * C - (housed ? 0.0f : 0.0022f));
  needs.safety = clamp01(clamp01(needs.safety - 0.025f * ctx.danger + 0.006f * p.bravery) + 0.0014f * S - 0.0012f * E);
  needs.belonging =
      clamp01(clamp01(needs.belonging - dt / 2400000.0f + 0.004f * p.loyalty) + 0.0011f * S - 0.0014f * C);
  memory.trauma = clamp01(memory.trauma + 0.008f * ctx.danger - 0.004f * needs.comfort);
  // Hunger and rest are already this turn's values here, and a food security of 0.5 leaves hope
  // unmoved.
  memory.hope = clamp01(memory.hope + 0.02f * (ctx.food_security - 0.5f) - 0.012f * needs.hunger - 0.01f * needs.rest);
  memory.suspicion = clamp01(memory.suspicion + 0.01f * ctx.danger + (v.status_flags.flagged_criminal ? 0.005f : -0.002f) +
                             0.004f * p.paranoia);

  // Memories.
  out.harm_memory = memory_tag_weight(memory.tags, "harm:");
  out.help_memory = memory_tag_weight(memory.tags, "help:");
  out.grief_memory = memory_tag_weight(memory.tags, "grief:");
  out.hunger_memory = memory_tag_weight(memory.tags, "hunger:");
  memory.hope = clamp01(memory.hope + 0.022f * out.help_memory - 0.03f * out.harm_memory - 0.026f * out.grief_memory);
  memory.suspicion =
      clamp01(memory.suspicion + 0.026f * out.harm_memory + 0.016f * out.hunger_memory - 0.014f * out.help_memory);
  needs.comfort = clamp01(needs.comfort - 0.06f * P1);
  needs.safety = clamp01(needs.safety - 0.035f * P1);

  // The meal: cooked, else preserved, else raw, whichever store holds a
  // ration.
  if (needs.hunger >= 0.58f && in.survival != nullptr) {
    VillageSurvivalState &stores = *in.survival;
    // A store must hold the whole ration, as a meal is not split between stores. The policy
    // multiplier scales ration and relief alike: at 0.72, 0.2592 food takes 0.1656 off hunger.
    if (stores.cooked_food >= 0.36f * m) {
      stores.cooked_food = clamp_f(stores.cooked_food - 0.36f * m, 0.0f, 140.0f);
      needs.hunger = clamp01(needs.hunger - 0.23f * m);
      health.sickness = clamp01(health.sickness - (0.012f + 0.008f * well_access));
      needs.comfort = clamp01(needs.comfort + 0.02f * m);
      out.meal = Meal::Cooked;
    } else if (in.economy != nullptr && in.economy->food_system.preserved_food >= 0.26f * m) {
      float &preserved = in.economy->food_system.preserved_food;
      preserved = clamp_f(preserved - 0.26f * m, 0.0f, 180.0f);
      needs.hunger = clamp01(needs.hunger - 0.18f * m);
      health.sickness = clamp01(health.sickness - 0.008f);
      needs.comfort = clamp01(needs.comfort + 0.012f);
      out.meal = Meal::Preserved;
    } else if (in.economy != nullptr && stores.food_stock >= 0.28f * m) {
      stores.food_stock = clamp_f(stores.food_stock - 0.28f * m, 0.0f, 180.0f);
      needs.hunger = clamp01(needs.hunger - 0.14f * m);
      // Raw food adds sickness even at full well access: 0.006 - 0.003 = 0.003.
      health.sickness = clamp01(health.sickness + 0.006f - 0.003f * well_access);
      out.meal = Meal::Raw;
    }
  }

  // Combat and threats.
  if (v.status_flags.in_combat) {
    health.injury = clamp01(health.injury + 0.01f);
    memory.trauma = clamp01(memory.trauma + 0.018f);
    add_memory_tag(v, memory_key::kThreatFrontline, std::nullopt, 0.16f);
  } else if (in.village_threatened) {
    add_memory_tag(v, memory_key::kThreatExposure, std::nullopt, 0.06f);
  }

  // Sickness and wounds.
  const float SP = clamp01(0.45f * needs.hunger + 0.35f * P1 + 0.2f * health.injury + 0.16f * E +
                           (T <= 1.2f ? 0.2f : 0.0f));
  const float RC = clamp01(0.2f * (1.0f - needs.hunger) + 0.14f * (1.0f - needs.rest) + 0.2f * F + 0.1f * S +
                           0.1f * well_access + (out.meal == Meal::Cooked ? 0.22f : 0.0f));
  health.sickness = clamp01(health.sickness + 0.018f * SP - 0.012f * RC);
  // Recovery is clamped to 1, so healing takes off at most 0.006 and cannot cancel the 0.01 wound
  // of a turn in combat.
  health.injury = clamp01(health.injury - 0.006f * RC);
  return out;
}

}  // namespace vc::game
