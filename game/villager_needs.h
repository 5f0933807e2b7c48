// The first stretch of a living villager's turn in the tick: its six needs
// drift with the step and with its shelter, fear, hope and suspicion follow
// the village and its memories, a hungry villager eats from the village's
// stores under the rationing policy, combat and nearby threats wound and
// frighten, and sickness and wounds rise or heal.
#pragma once

#include <cstdint>

#include "game/economy.h"
#include "game/runtime_context.h"
#include "game/villager.h"

namespace vc::game {

enum class Meal : std::uint8_t { None, Cooked, Preserved, Raw };

// What the turn reads of the tick for one villager. Absent entries are
// null; the rules then use their defaults.
struct NeedsInputs {
  // The tick's step in milliseconds.
  float dt_ms = 250.0f;
  // The tick's cold factor.
  float cold = 0.0f;
  // The village's working stores (raw food, cooked food, fire).
  VillageSurvivalState *survival = nullptr;
  // The village's food system and structure effects copies.
  VillageEconomyCopy *economy = nullptr;
  const VillageRuntimeContext *context = nullptr;
  const HouseholdHousing *housing = nullptr;
  const HousingStrain *strain = nullptr;
  // An active threat encounter names the villager's village.
  bool village_threatened = false;
};

// The figures of the turn that the later stretches read.
struct NeedsOutcome {
  Meal meal = Meal::None;
  // Shelter, crowding and exposure scores, 0..1.
  float shelter = 0.0f;
  float crowding = 0.0f;
  float exposure = 0.0f;
  // The village's fire heat (0.18 without stores).
  float fire_heat = 0.18f;
  // Raw, cooked and preserved food at the start of the turn.
  float total_food = 0.0f;
  // The pressure of cold, crowding and want, at most 1.
  float pressure = 0.0f;
  // Memory weights by prefix: "harm:", "help:", "grief:", "hunger:".
  float harm_memory = 0.0f;
  float help_memory = 0.0f;
  float grief_memory = 0.0f;
  float hunger_memory = 0.0f;
};

// One living villager's needs, meal, combat wear and health for this tick;
// the stores in `in` are drawn on for the meal. A dead villager is left as
// it is.
NeedsOutcome update_villager_needs(Villager &villager, const NeedsInputs &in);

}  // namespace vc::game
