// The second stretch of a living villager's turn: distress and wellbeing
// reshape its temperament, stress builds from pressures and eases with
// comforts, bonds and traits, and a stressed villager may break into
// withdrawn, argumentative or panicked behaviour and later regain its
// composure (each change an event). Also the villager's social strain,
// which its work reads, and the toll of a village nearly out of food.
#pragma once

#include <cstdint>
#include <vector>

#include "game/records.h"
#include "game/runtime_context.h"
#include "game/villager.h"
#include "game/villager_needs.h"

namespace vc::game {

struct StressInputs {
  // The village's context; null: danger 0.2, unrest 0.2, organization 0.5.
  const VillageRuntimeContext *context = nullptr;
  // The household's hardship; null: all 0.
  const HouseholdHardship *hardship = nullptr;
  float kin_distress = 0.0f;
  std::uint64_t tick_count = 0;
  std::uint64_t seed = 0;
};

// The strain of village politics on the villager, taken before its needs
// move: defiance (0 without a context), the household's disaffection and
// food gap, and remembered leader failures and hunger.
float villager_social_strain(const Villager &villager, const StressInputs &in);

// Bond quality: (mean of clamp(trust + warmth - 0.6 tension - grievance,
// -1, 1) over the bonds + 1) / 2; 0.68 without bonds.
float bond_quality(const Villager &villager);

// The villager's chance figure of this tick, in [0, 1): a pure function of
// the tick count, the seed and the villager's and village's ids.
float mental_state_noise(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t villager_id,
                         std::uint64_t village_id);

// The chance that a stable villager breaks at break risk `risk`: 0 below
// 0.64, then risk - 0.58, at most 0.32. It breaks when the chance is at
// least its noise.
float mental_break_chance(float risk);

// The state a breaking villager falls into: Panic when the village's
// danger is 0.58 or more or its safety 0.34 or less; Argumentative when the
// unrest is 0.66 or more, its volatility 0.7 or more or it is hot-headed;
// otherwise Withdrawn.
MentalState mental_break_state(const Villager &villager, const VillageRuntimeContext *context);

// Temperament drift, stress, the mental state machine (its changes as
// "state" events), the held state's effects and the scarcity toll. A dead
// villager is left as it is.
void update_villager_stress(Villager &villager, const StressInputs &in, const NeedsOutcome &needs,
                            std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
