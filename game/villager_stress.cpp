/*
 * Moves one villager's temperament, stress and mental state forward by a tick, changing the
 * villager in place. Distress and wellbeing are worked out first and drift the temperament;
 * wellbeing, bonds and traits then feed stress, and the new stress feeds the decision to break or
 * recover. The state held after that decision acts on needs and memory, so its effects reach
 * stress on the next tick. Social strain is a separate reading that changes nothing and has to be
 * taken before the needs move. Chance comes from a function of tick, seed and ids, so equal inputs
 * replay equally.
 */
#include "game/villager_stress.h"

#include <algorithm>
#include <bit>
#include <string>

#include "game/memory.h"
#include "game/numeric.h"
#include "game/social_runtime.h"

namespace vc::game {
namespace {

bool has_trait(const Villager &v, VillagerTrait trait) {
  return std::find(v.traits.begin(), v.traits.end(), trait) != v.traits.end();
}

struct TraitTerms {
  float strain = 0.0f;
  float relief = 0.0f;
};

// Each trait counts once, however often it is listed.
TraitTerms trait_terms(const Villager &v, float bond_quality) {
  TraitTerms t;
  if (has_trait(v, VillagerTrait::Resilient)) t.relief = t.relief + 0.06f;
  if (has_trait(v, VillagerTrait::Hardy)) t.relief = t.relief + 0.05f;
  if (has_trait(v, VillagerTrait::Stoic)) t.relief = t.relief + 0.04f;
  if (has_trait(v, VillagerTrait::HotHeaded)) t.strain = t.strain + 0.05f;
  if (has_trait(v, VillagerTrait::Paranoid)) t.strain = t.strain + 0.06f;
  // A villager without bonds has quality 0.68, between the two limits, so having no bonds strains
  // neither the gregarious nor the reclusive.
  if (has_trait(v, VillagerTrait::Gregarious) && bond_quality < 0.42f) t.strain = t.strain + 0.05f;
  if (has_trait(v, VillagerTrait::Reclusive) && bond_quality > 0.76f) t.strain = t.strain + 0.03f;
  if (has_trait(v, VillagerTrait::Pacifist) && v.status_flags.in_combat) t.strain = t.strain + 0.08f;
  return t;
}

}  // namespace

float villager_social_strain(const Villager &v, const StressInputs &in) {
  float defiance = 0.0f;
  if (in.context != nullptr) {
    const bool defiant = v.leadership_disposition == LeadershipDisposition::Defiant ||
                         v.leadership_disposition == LeadershipDisposition::Fanatical;
    // Defiance is clamped before the other terms are added, so loyalty can cancel unrest but never
    // offset hardship or bad memories. With unrest 0.2, no suspicion, loyalty 0.5 and organization
    // 0.5 the sum is 0.1 - 0.17 - 0.07 = -0.14, which counts as 0.
    defiance = clamp01(0.5f * in.context->unrest + 0.16f * v.memory.suspicion + (defiant ? 0.14f : 0.0f) -
                       0.34f * leader_loyalty_score(v, in.context) - 0.14f * in.context->organization);
  }
  const float disaffection = in.hardship != nullptr ? in.hardship->disaffection : 0.0f;
  const float food_gap = in.hardship != nullptr ? in.hardship->food_gap : 0.0f;
  return clamp01(0.08f * disaffection + defiance + 0.04f * food_gap +
                 0.16f * memory_tag_weight(v.memory.tags, "leader-failure:") +
                 0.06f * memory_tag_weight(v.memory.tags, "hunger:"));
}

float bond_quality(const Villager &v) {
  // Returning early also keeps the mean below from dividing by zero. The value equals that of a
  // villager whose bonds average 0.36.
  if (v.relationships.empty()) return 0.68f;
  float sum = 0.0f;
  for (const VillagerRelationship &b : v.relationships) {
    // Each bond is capped before averaging, so one extreme bond weighs no more than a full good or
    // bad one.
    sum = sum + clamp_f(b.trust + b.respect - (0.6f * b.rivalry + b.grievance), -1.0f, 1.0f);
  }
  const float mean = sum / static_cast<float>(v.relationships.size());
  return clamp01((mean + 1.0f) / 2.0f);
}

float mental_state_noise(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t villager_id,
                         std::uint64_t village_id) {
  // The rotation moves the low tick bits upward, so neighbouring ticks land far apart: with seed
  // 0, tick 1 becomes 131072 and contributes about 1795.7.
  const float base = u64_to_f32(std::rotl(tick_count, 17) ^ seed) * 0.0137f;
  // One step of villager id shifts the input by about 34.3 and one step of village id by about
  // 40.5, so neighbours do not share a figure. Regrouping these float products could change the
  // rounding and with it the replayed outcomes.
  const float ids = u64_to_f32(villager_id) * 0.27f * 127.1f + u64_to_f32(village_id) * 0.13f * 311.7f;
  return sine_noise(base + ids);
}

float mental_break_chance(float risk) {
  if (risk < 0.64f) return 0.0f;
  // The chance starts with a jump to about 0.06 at risk 0.64, then grows evenly until the cap
  // takes over at about 0.90.
  return min_f(0.32f, max_f(0.0f, risk - 0.58f));
}

MentalState mental_break_state(const Villager &v, const VillageRuntimeContext *context) {
  static const VillageRuntimeContext kNoContext;
  const VillageRuntimeContext &ctx = context != nullptr ? *context : kNoContext;
  // Panic is tested first and wins when several conditions hold: danger 0.58 with unrest 0.9 gives
  // Panic, not Argumentative.
  if (ctx.danger >= 0.58f || v.needs.safety <= 0.34f) return MentalState::Panic;
  if (ctx.unrest >= 0.66f || v.personality.anxiety >= 0.7f || has_trait(v, VillagerTrait::HotHeaded)) {
    return MentalState::Argumentative;
  }
  return MentalState::Withdrawn;
}

void update_villager_stress(Villager &v, const StressInputs &in, const NeedsOutcome &n,
                            std::vector<RuntimeEvent> &pending_events) {
  if (!v.alive()) return;
  static const VillageRuntimeContext kNoContext;
  const VillageRuntimeContext &ctx = in.context != nullptr ? *in.context : kNoContext;
  VillagerNeeds &needs = v.needs;
  VillagerPersonality &p = v.personality;
  const float combat = v.status_flags.in_combat ? 1.0f : 0.0f;
  const float food_gap = in.hardship != nullptr ? in.hardship->food_gap : 0.0f;
  const float insecurity = in.hardship != nullptr ? in.hardship->insecurity : 0.0f;
  const bool cooked = n.meal == Meal::Cooked;

  // Distress and wellbeing reshape the temperament.
  const float D = clamp01(0.32f * needs.hunger + 0.16f * needs.rest + 0.2f * n.pressure + 0.18f * v.health.sickness +
                          0.14f * v.health.injury);
  // The weights add up to 1, a cooked meal alone giving 0.2. The figure is used three times: for
  // the drift, for relief and, through stress, for the break risk.
  const float W = clamp01(0.2f * (1.0f - needs.hunger) + 0.14f * (1.0f - needs.rest) + 0.18f * n.fire_heat +
                          0.14f * needs.belonging + 0.14f * needs.purpose + (cooked ? 0.2f : 0.0f));
  // Drift is slow by design of the factors: distress 0.6, wellbeing 0.4 and no suspicion move
  // paranoia by 0.0042 - 0.0012 = 0.003 a tick. Both figures were fixed beforehand, so one trait's
  // update does not alter the next.
  p.paranoia = clamp01(p.paranoia + 0.007f * D + 0.001f * v.memory.suspicion - 0.003f * W);
  p.violence = clamp01(p.violence + 0.004f * D + 0.01f * combat - 0.002f * W);
  p.kindness = clamp01(p.kindness + 0.003f * W - 0.004f * D - 0.002f * combat);
  p.loyalty = clamp01(p.loyalty + 0.004f * W - 0.002f * D);
  p.diligence = clamp01(p.diligence + 0.003f * W - 0.003f * D);
  p.bravery = clamp01(p.bravery + 0.004f * combat + 0.002f * W - 0.002f * D);
  p.anxiety = clamp01(p.anxiety + 0.003f * W - 0.003f * D);

  // Stress.
  const float B = bond_quality(v);
  const TraitTerms traits = trait_terms(v, B);
  const float ST = clamp01(0.24f * needs.hunger + 0.16f * needs.rest + 0.2f * (1.0f - needs.safety) +
                           0.12f * (1.0f - needs.comfort) + 0.12f * v.health.sickness + 0.1f * v.health.injury +
                           0.06f * ctx.danger + 0.08f * ctx.unrest + 0.12f * v.memory.trauma + 0.08f * food_gap +
                           0.06f * insecurity + 0.12f * in.kin_distress + 0.08f * n.hunger_memory +
                           0.12f * n.grief_memory + 0.12f * n.exposure + traits.strain);
  // Trait relief joins the sum before the clamp, like trait strain above, so traits cannot push
  // either side past 1.
  const float RL = clamp01(0.18f * needs.belonging + 0.12f * needs.purpose + 0.12f * ctx.organization +
                           0.1f * n.shelter + 0.16f * B + 0.08f * W + traits.relief);
  // Strain weighs slightly more than relief, which must be 1.15 times as large to hold stress
  // level. Strain 0.5 against relief 0.25 adds 0.023 - 0.010 = 0.013.
  v.stress = clamp01(v.stress + 0.046f * ST - 0.04f * RL);

  // The mental state machine: at most one change per tick.
  const float N = mental_state_noise(in.tick_count, in.seed, v.id, v.role.village_id);
  const std::string &name = v.identity.given_name;
  // One noise figure serves both branches, and only one branch runs, so a villager that breaks now
  // can recover on a later tick at the earliest.
  if (v.mental_state != MentalState::Stable) {
    if (N >= 0.2f) {
      // The weights add up to 1. Stress 0.4, comfort and belonging 0.6, unrest 0.2 and bonds 0.68
      // give about 0.626, just enough to recover.
      const float K = clamp01(0.5f * (1.0f - v.stress) + 0.16f * needs.comfort + 0.16f * needs.belonging +
                              0.1f * (1.0f - ctx.unrest) + 0.08f * B);
      if (K >= 0.62f) {
        // The old state's name is copied before the state is overwritten, because the event text
        // still needs it.
        const std::string left(json_name(v.mental_state));
        v.mental_state = MentalState::Stable;
        pending_events.push_back(RuntimeEvent{in.tick_count, "state", name + " regains composure",
                                              name + " recovered from " + left + " behavior and returned to stability.",
                                              v.id, v.role.village_id});
      }
    }
  } else {
    // Stress 0.8 with unrest 0.2, bonds 0.68 and nothing else gives about 0.594, below the
    // threshold. Being in combat lifts it to about 0.674, a chance of about 0.094.
    const float BR = clamp01(0.66f * v.stress + 0.14f * ctx.unrest + 0.12f * (1.0f - B) + 0.1f * v.memory.trauma +
                             0.08f * v.health.sickness + 0.1f * in.kin_distress + 0.08f * combat);
    // The risk test is not redundant: below the threshold the chance is 0, and a noise of exactly
    // 0 would otherwise break a calm villager.
    if (BR >= 0.64f && mental_break_chance(BR) >= N) {
      v.mental_state = mental_break_state(v, in.context);
      pending_events.push_back(RuntimeEvent{in.tick_count, "state", name + " has a mental break",
                                            name + " slipped into " + std::string(json_name(v.mental_state)) +
                                                " behavior under stress pressure.",
                                            v.id, v.role.village_id});
    }
  }

  // What the state held does to the villager.
  switch (v.mental_state) {
    // A break takes effect in the tick it happens, and a recovery spares the villager this tick's
    // toll. Lost belonging also lowers later composure, which makes a long withdrawal harder to
    // leave.
    case MentalState::Withdrawn:
      needs.purpose = clamp01(needs.purpose - 0.018f);
      needs.belonging = clamp01(needs.belonging - 0.01f);
      break;
    case MentalState::Argumentative:
      v.memory.suspicion = clamp01(v.memory.suspicion + 0.012f);
      needs.belonging = clamp01(needs.belonging - 0.014f);
      break;
    case MentalState::Panic:
      // Lower safety adds to the next tick's strain, and lower comfort both adds strain and takes
      // from composure.
      needs.safety = clamp01(needs.safety - 0.016f);
      needs.comfort = clamp01(needs.comfort - 0.012f);
      break;
    case MentalState::Stable: break;
  }

  // A village nearly out of food.
  if (n.total_food <= 1.4f) {
    // The toll applies in any mental state and on top of it: a withdrawn villager loses 0.018 +
    // 0.02 = 0.038 purpose in one tick.
    needs.purpose = clamp01(needs.purpose - 0.02f);
    v.memory.hope = clamp01(v.memory.hope - 0.016f);
  }
}

}  // namespace vc::game
