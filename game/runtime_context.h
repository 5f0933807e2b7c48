// Per-tick working data built before the villager step: one context per
// village (leader, standing figures, core tile and a work anchor per focus)
// and the indexes the villager rules look things up in (household hardship
// and housing, housing strain per village, kin distress, defender caps and
// counts, villager tiles and households), next to fixed copies of the lists
// the villager step reads. Everything here lives for one tick.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/world.h"

namespace vc::game {

// Work-focus slots of a village's anchors.
enum class FocusSlot : std::uint8_t {
  Idle, Farming, Hunting, Mining, Gathering, Crafting, Channeling, Hauling, BuildingAndRepair, Guarding, Politics
};
inline constexpr std::size_t kFocusSlotCount = 11;

// The slot of a work focus: Building and Repair share one.
FocusSlot focus_slot(WorkFocus focus);

struct VillageRuntimeContext {
  std::optional<std::uint64_t> leader_villager_id;
  float food_security = 0.5f;
  float danger = 0.2f;
  float leadership_legitimacy = 0.5f;
  float unrest = 0.2f;
  float organization = 0.5f;
  GridPoint core_tile;
  std::array<std::optional<GridPoint>, kFocusSlotCount> focus_anchors;

  const std::optional<GridPoint> &anchor(FocusSlot slot) const {
    return focus_anchors[static_cast<std::size_t>(slot)];
  }
  bool operator==(const VillageRuntimeContext &) const = default;
};

using VillageContexts = std::unordered_map<std::uint64_t, VillageRuntimeContext>;

// The village a plan belongs to: the number formed by its id's digits.
std::uint64_t runtime_plan_village_id(const VillagePlan &plan);

// One context per village record, with the figures as they stand now, then
// the core tile and anchors of every plan; a plan without a record gets a
// context of its own with no leader and the default figures.
VillageContexts build_village_runtime_contexts(const GameWorld &world);

struct HouseholdHardship {
  float food_gap = 0.0f;
  float insecurity = 0.0f;
  float prestige_excess = 0.0f;
  float disaffection = 0.0f;
  bool operator==(const HouseholdHardship &) const = default;
};

struct HouseholdHousing {
  float shelter = 0.0f;
  float crowding = 0.0f;
  float exposure = 0.0f;
  bool housed = false;
  bool operator==(const HouseholdHousing &) const = default;
};

struct HousingStrain {
  float shelter_score = 0.0f;
  float capacity_ratio = 0.0f;
  float crowding = 0.0f;
  float homeless_share = 0.0f;
  bool operator==(const HousingStrain &) const = default;
};

// A villager as it stood when the villager step began: what the step reads
// of the others (the caregiver search of the young).
struct VillagerAtStart {
  std::uint64_t id = 0;
  std::uint64_t village_id = 0;
  std::uint64_t household_id = 0;
  GridPoint tile;
  float kindness = 0.0f;
  float loyalty = 0.0f;
  float hunger = 0.0f;
  float rest = 0.0f;
  LifeStage life_stage = LifeStage::Adult;
  bool alive = false;
};
VillagerAtStart villager_at_start(const Villager &villager);
std::vector<VillagerAtStart> villagers_at_start(const std::vector<Villager> &villagers);

// The lists the villager step reads, as they stood when the indexes were
// built, and the lookups derived from the world at that moment. The terrain
// is the world's own: nothing in the villager step changes it.
struct TickIndexes {
  std::vector<AnimalHerd> animals;
  std::vector<ResourceNode> resource_nodes;
  std::vector<ThreatEncounter> threat_encounters;
  std::vector<ConstructionSite> construction_sites;
  const TerrainMask *terrain = nullptr;
  const TerrainFields *terrain_fields = nullptr;
  std::uint64_t terrain_revision = 0;
  std::vector<VillagerAtStart> villagers;

  std::unordered_map<std::string, std::string> animal_species_by_id;
  std::unordered_map<std::uint64_t, HouseholdHardship> household_hardship;
  std::unordered_map<std::uint64_t, HouseholdHousing> household_housing;
  std::unordered_map<std::uint64_t, HousingStrain> housing_strain;
  std::unordered_map<std::uint64_t, float> kin_distress;
  std::unordered_map<std::uint64_t, std::uint32_t> village_defender_caps;
  // Only villages with an active threat encounter have an entry; the
  // villager step counts defenders in and out.
  std::unordered_map<std::uint64_t, std::uint32_t> village_defender_counts;
  std::unordered_map<std::uint64_t, GridPoint> villager_tile_index;
  std::unordered_map<std::uint64_t, std::uint64_t> villager_household_index;
};

TickIndexes build_tick_indexes(const GameWorld &world);

}  // namespace vc::game
