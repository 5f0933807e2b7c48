// The villages' food economy of one tick: structure counts and effects,
// rationing, crops and harvests, cooking, smoking, fires and livestock,
// worked out on per-village working copies that the villager step draws on
// and that are written back to the village records late in the tick.
//
// Between the economy phase and the write-back the working copies are the
// village's food, fire and livestock: every rule that changes those figures
// in that window goes through `village_stores`, so that the write-back
// carries its change instead of overwriting it.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/world.h"

namespace vc::game {

struct VillageSurvivalState {
  float food_stock = 0.0f;
  float cooked_food = 0.0f;
  float fire_heat = 0.0f;
  // The village plan's structures, counted by kind (one structure may count
  // in several).
  std::uint32_t farm_plots = 0;
  std::uint32_t hearth_structures = 0;
  std::uint32_t food_handling_structures = 0;
  std::uint32_t granaries = 0;
  std::uint32_t wells = 0;
  std::uint32_t kilns = 0;
  std::uint32_t tool_yards = 0;
  std::uint32_t guard_towers = 0;
  std::uint32_t kitchens = 0;
  std::uint32_t smokehouses = 0;
  std::uint32_t barns = 0;
  std::uint32_t animal_pens = 0;
  bool operator==(const VillageSurvivalState &) const = default;
};

// A village's food system, livestock and structure effects as the tick
// works on them.
struct VillageEconomyCopy {
  VillageFoodSystem food_system;
  VillageLivestock livestock;
  VillageStructureEffects structure_effects;
  bool operator==(const VillageEconomyCopy &) const = default;
};

struct EconomyTick {
  std::unordered_map<std::uint64_t, VillageSurvivalState> survival;
  std::unordered_map<std::uint64_t, VillageEconomyCopy> copies;
  // The cold of this hour and season, 0..1.
  float cold = 0.0f;
  std::unordered_set<std::uint64_t> food_short_villages;
  std::unordered_set<std::uint64_t> cold_villages;
  // Farming and herding work of the villager step, per village.
  std::unordered_map<std::uint64_t, float> crop_work;
  std::unordered_map<std::uint64_t, float> herd_work;
  // Set once the working copies are back in the records.
  bool written_back = false;
};

// Season tables, by season index 0..3 (other indexes read as season 0).
float season_cold(std::uint32_t season_index);
float seasonal_crop_factor(std::uint32_t season_index);
float seasonal_grazing_factor(std::uint32_t season_index);
float harvest_readiness_gain(std::uint32_t season_index);
bool is_harvest_season(std::uint32_t season_index);

// min(1, season cold + night): night is 0.26 from 19:00 to 6:00, 0.14 in
// the hours 17-19 and 6-8, 0 by day.
float ambient_cold_factor(std::uint32_t season_index, float hour_of_day);

// The effects of a village's structures, from its counts and the record's
// organization and leadership legitimacy.
VillageStructureEffects structure_effects_from_state(const VillageSurvivalState &state, float organization,
                                                     float leadership_legitimacy);

// First match: total <= 2.4 or unrest >= 0.76 "strict"; total <= 5.8 or
// unrest >= 0.58 "lean"; unrest <= 0.24 with total >= 14 "generous";
// otherwise "normal".
std::string_view rationing_policy_for_food(float total_food, float unrest);

// A fresh survival state per village (and per plan number without a
// village) and copies of every village's food system, livestock and
// structure effects.
EconomyTick gather_village_survival_states(const GameWorld &world);

// The economy phase: effects, rationing, fields and harvest, cooking,
// smoking, fire and livestock of every village, on the working copies.
// Harvest events go to `pending_events`.
void run_village_economy(const GameWorld &world, EconomyTick &economy, std::vector<RuntimeEvent> &pending_events);

// After the villager step: the farming and herding work of every village
// ripens crops, may bring in a second harvest and breeds animals; the food
// system, livestock and structure effects copies go to the records.
void commit_village_labour(GameWorld &world, EconomyTick &economy);

// The late write-back of one village: food, cooked food and fire from its
// survival state (clamped), and its food system, livestock and effects.
void write_back_village_economy(VillageRecord &village, const EconomyTick &economy);

// The food, fire and livestock figures of a village as they stand in the
// tick: the working copies until the write-back, the record's own fields
// after it or when the village has no copy.
struct VillageStores {
  float &food_stock;
  float &cooked_food;
  float &fire_heat;
  VillageFoodSystem &food_system;
  VillageLivestock &livestock;
  VillageStructureEffects &structure_effects;
};
VillageStores village_stores(EconomyTick &economy, VillageRecord &village);

}  // namespace vc::game
