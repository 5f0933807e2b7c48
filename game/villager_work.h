// Villagers at work: a villager whose step of the activity choice ended on
// its target works there in the same tick. The work does not change the
// things worked on directly; it fills per-tick tallies (construction work
// per site, yields and morale per village, work per resource node, animal
// and threat) that later phases of the tick apply, and changes the
// village's working food and fire figures and the villager's own needs,
// skills and job label at once. Builders may also refuse or delay work.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/economy.h"
#include "game/path_search.h"
#include "game/runtime_context.h"
#include "game/villager.h"

namespace vc::game {

// What the villagers' work of one tick adds up to. Absent entries count as
// 0. The maps that a later phase walks are ordered by key.
struct WorkTallies {
  // Units per construction site id (construction progress).
  std::map<std::string, std::uint32_t> construction_work;
  // Per village id (settlement update and warnings).
  std::unordered_map<std::uint64_t, std::uint32_t> builder_refusals;
  std::unordered_map<std::uint64_t, float> prestige_pressure;
  std::unordered_map<std::uint64_t, float> farm_yield;
  std::unordered_map<std::uint64_t, float> forage_yield;
  std::unordered_map<std::uint64_t, float> civic_morale;
  // Per village id (labour commit of the economy).
  std::unordered_map<std::uint64_t, float> crop_work;
  std::unordered_map<std::uint64_t, float> herd_work;
  // Units per resource node id and per animal group id (yields and hunting
  // losses), and defence weight per threat id (threat resolution).
  std::map<std::string, std::uint32_t> node_work;
  std::map<std::string, std::uint32_t> hunt_work;
  std::map<std::string, std::uint32_t> threat_responses;
};

// Food value, forage factor and risk of hunting a species.
struct HuntParameters {
  float food_value = 0.9f;
  float forage_factor = 1.0f;
  float risk = 0.02f;
  bool operator==(const HuntParameters &) const = default;
};
HuntParameters species_hunt_parameters(std::string_view species_key);

// What one villager's work reads besides the villager.
struct WorkInputs {
  // May be null.
  const VillageRuntimeContext *context = nullptr;
  // The household's hardship; null: all 0.
  const HouseholdHardship *hardship = nullptr;
  float social_strain = 0.0f;
  float kin_distress = 0.0f;
  // The village's structure effects as the economy holds them; null: the
  // defaults of a village without any (well 0.2, granary 0.2, kitchen, kiln
  // and tools 0.18, guards below the defence mark).
  const VillageStructureEffects *effects = nullptr;
  // The village's survival state; may be null (food and fire then stay).
  VillageSurvivalState *survival = nullptr;
  // Food stock, cooked food and preserved food of the village together.
  float total_food = 0.0f;
  std::uint64_t tick_count = 0;
  // Animal group id to species key; may be null.
  const std::unordered_map<std::string, std::string> *animal_species = nullptr;
  // The construction sites; may be null.
  const std::vector<ConstructionSite> *sites = nullptr;
  PathTerrain terrain;
};

// Work efficiency: stress, strain, kin distress, grief and a troubled mind
// slow a villager down; 0.45 to 1.25.
float work_efficiency(const Villager &villager, float social_strain, float kin_distress);

// Whether the villager refuses to work this tick: a withdrawn or strained
// villager out of combat, on ticks with an even count, unless it channels,
// guards or does politics.
bool refuses_work(const Villager &villager, float social_strain, std::uint64_t tick_count);

// The work of a villager standing on its target tile.
void work_at_target(Villager &villager, const WorkInputs &in, WorkTallies &tallies);

}  // namespace vc::game
