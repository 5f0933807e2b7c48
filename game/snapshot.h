// The world snapshot: the view of the world that the game window receives.
// Its fields are the snake_case forms of the JSON keys, in key order; the
// JSON writer (snapshot_json.h) writes them in exactly that order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/records.h"
#include "game/life_journal.h"
#include "game/terrain.h"
#include "game/villager.h"
#include "game/world.h"

namespace vc::game {

// Three millisecond figures that are stored as given: the struct does not hold the charge below
// the cap, so whoever fills it has to.
struct CardRefill {
  std::uint64_t charge_ms = 0;
  std::uint64_t interval_ms = 0;
  std::uint64_t cap_ms = 0;
  // Defaulted comparison covers every member, so a field added later is included without touching
  // this line. The same holds for the other structs here.
  bool operator==(const CardRefill &) const = default;
};

struct CardMeta {
  // Eight bits hold 0 to 255. Standard streams print this type as a character, so it has to be
  // widened before it is written as a number.
  std::uint8_t hand_size_max = 0;
  bool operator==(const CardMeta &) const = default;
};

// A village record less its household list (counted instead), political
// temperature and structure action cooldown.
struct VillageSnapshot {
  std::uint64_t id = 0;
  std::string name;
  std::string role;
  std::string settlement_kind;
  std::string settlement_state;
  bool is_claimable = false;
  std::string island_hint;
  std::uint32_t population = 0;
  // Only the number of households; the households themselves are listed separately in the snapshot
  // and refer back by `village_id`.
  std::uint64_t household_count = 0;
  float morale = 0.0f;
  float food_security = 0.0f;
  float danger = 0.0f;
  std::uint32_t structure_count = 0;
  float food_stock = 0.0f;
  float cooked_food = 0.0f;
  float fire_heat = 0.0f;
  VillageStockpile stockpile;
  VillageFoodSystem food_system;
  VillageLivestock livestock;
  VillageStructureEffects structure_effects;
  // Empty when there is no leader, so no id value has to be set aside to mean "none".
  std::optional<std::uint64_t> leader_villager_id;
  float leadership_legitimacy = 0.0f;
  float unrest = 0.0f;
  float organization = 0.0f;
  std::uint32_t threat_spawn_cooldown_ticks = 0;
  float threat_spawn_budget = 0.0f;
  // Floats are compared exactly. A single NaN in any of them makes a snapshot unequal even to its
  // own copy.
  bool operator==(const VillageSnapshot &) const = default;
};

// Refers to its village and head by id, not by pointer, so a copy stays meaningful after the world
// has changed or gone.
struct HouseholdSnapshot {
  std::uint64_t id = 0;
  std::uint64_t village_id = 0;
  std::uint64_t member_count = 0;
  std::optional<std::uint64_t> head_villager_id;
  float political_weight = 0.0f;
  float food_security = 0.0f;
  float loyalty_to_leader = 0.0f;
  float grievance = 0.0f;
  float prestige = 0.0f;
  float security = 0.0f;
  bool operator==(const HouseholdSnapshot &) const = default;
};

// Kind and status are already text here, whereas several fields of the villager snapshot, such as
// `life_stage`, stay enums until they are written out.
struct VillagerBondSnapshot {
  std::uint64_t villager_id = 0;
  // Lower-case RelationKind display name ("elderbond").
  std::string kind;
  float trust = 0.0f;
  float grievance = 0.0f;
  // Lower-case BondStatus display name.
  std::string status;
  bool operator==(const VillagerBondSnapshot &) const = default;
};

struct VillagerSnapshot {
  std::uint64_t id = 0;
  std::string display_name;
  std::uint64_t village_id = 0;
  std::uint64_t household_id = 0;
  VillagerSex sex = VillagerSex::Male;
  LifeStage life_stage = LifeStage::Child;
  WorkFocus work_focus = WorkFocus::Idle;
  std::uint32_t age_years = 0;
  bool alive = true;
  // Spouse, partner and marital status are independent fields; nothing in this type keeps them in
  // agreement.
  std::optional<std::uint64_t> spouse_id;
  std::optional<std::uint64_t> partner_id;
  MarriageState marital_status = MarriageState::Single;
  VillagerNeeds needs;
  // Counts stand in for the memory tags and relationships; of the bonds themselves the snapshot
  // carries only those in `top_bonds`.
  std::uint64_t memory_tag_count = 0;
  std::uint64_t relationship_count = 0;
  bool flagged_criminal = false;
  bool flagged_cultist = false;
  LeadershipDisposition leadership_disposition = LeadershipDisposition::Dutiful;
  std::string state_label;
  std::string mood_label;
  std::string behavior_label;
  std::string primary_job;
  std::string idle_reason;
  std::uint32_t idle_ticks = 0;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  // The two halves of the target are separate optionals, so the type allows one without the other.
  // Check both before using them as a position.
  std::optional<std::int32_t> target_tile_x;
  std::optional<std::int32_t> target_tile_y;
  // Lower-case MovementState display name.
  std::string movement_state;
  std::optional<std::string> activity_icon_key;
  bool in_combat = false;
  // An empty optional and an empty string are different values here, and the comparison treats
  // them as unequal.
  std::optional<std::string> assigned_target_kind;
  std::optional<std::string> assigned_target_id;
  bool is_traveling_by_boat = false;
  std::optional<std::string> boat_id;
  std::optional<std::string> travel_state;
  // Lower-case CareState display name.
  std::string care_state;
  std::optional<std::uint64_t> caregiver_id;
  float days_to_care_failure = 0.0f;
  float personality_bravery = 0.0f;
  float personality_kindness = 0.0f;
  float personality_loyalty = 0.0f;
  float personality_paranoia = 0.0f;
  float personality_diligence = 0.0f;
  float personality_violence = 0.0f;
  float skill_farming = 0.0f;
  float skill_hunting = 0.0f;
  float skill_mining = 0.0f;
  float skill_gathering = 0.0f;
  float skill_crafting = 0.0f;
  float skill_magic = 0.0f;
  float skill_building = 0.0f;
  float skill_repairing = 0.0f;
  float skill_politics = 0.0f;
  float skill_combat = 0.0f;
  std::optional<std::string> equipped_weapon;
  std::vector<std::string> known_magic;
  std::optional<std::string> active_spell;
  std::string social_role;
  float influence = 0.0f;
  bool loyalist_to_leader = false;
  bool is_leader = false;
  bool is_player_controlled = false;
  std::vector<VillagerTrait> traits;
  VillagerPassions passions;
  float stress = 0.0f;
  MentalState mental_state = MentalState::Stable;
  float mental_break_risk = 0.0f;
  // Held by value: copying a villager copies these bonds and their strings, unlike the shared
  // journal text.
  std::vector<VillagerBondSnapshot> top_bonds;
  bool operator==(const VillagerSnapshot &) const = default;
};

// Journals form a list of their own, tied to villagers by id, so the villager entries stay free of
// long text.
struct VillagerLifeJournal {
  std::uint64_t villager_id = 0;
  // Shared with the world's journal and with copies of the snapshot.
  LifeJournalText entries;
  bool operator==(const VillagerLifeJournal &) const = default;
};

// Each figure is stored separately; the struct does not check that occupied and empty houses add
// up to the total.
struct HousingUsage {
  std::uint32_t total_houses = 0;
  std::uint32_t occupied_houses = 0;
  std::uint32_t empty_houses = 0;
  std::uint32_t households_with_home = 0;
  std::uint32_t overcrowded_households = 0;
  std::uint32_t homeless_households = 0;
  float shelter_quality_score = 0.0f;
  bool operator==(const HousingUsage &) const = default;
};

// The kind is plain text, so a reader finds an entry by comparing strings rather than by an enum
// value.
struct StructureUsage {
  std::string kind;
  std::uint32_t total = 0;
  std::uint32_t active_assignments = 0;
  bool operator==(const StructureUsage &) const = default;
};

// A self-contained value that can be kept or compared after the world moves on. Lists compare
// element by element in order, so the same villages in another sequence make two snapshots
// unequal.
struct GameRuntimeSnapshot {
  std::uint64_t seed = 0;
  std::uint64_t world_id = 0;
  std::optional<std::uint64_t> active_player_villager_id;
  // Compared ahead of the long lists: the defaulted comparison goes in declaration order and stops
  // at the first difference, so snapshots of different ticks are told apart cheaply.
  std::uint64_t tick_count = 0;
  std::uint64_t elapsed_ms = 0;
  GameClock clock;
  std::vector<CardSnapshot> card_hand;
  CardRefill card_refill;
  CardMeta card_meta;
  std::optional<CardOutcome> last_card_outcome;
  std::vector<McOperation> mc_operations;
  // Mask and delta are optional independently of each other, while the revision between them is
  // present in every snapshot and starts at 0.
  std::optional<TerrainMask> terrain_mask;
  std::uint64_t terrain_revision = 0;
  std::optional<TerrainDelta> terrain_delta;
  std::optional<BiomeMask> biome_mask;
  std::vector<VillageSnapshot> villages;
  std::vector<HouseholdSnapshot> households;
  std::vector<VillagePlan> village_plans;
  std::vector<VillagerSnapshot> villagers;
  std::vector<EcologyEntry> ecology;
  std::vector<AnimalHerd> animals;
  std::vector<ResourceNode> resource_nodes;
  std::vector<Creature> creatures;
  std::vector<ThreatEncounter> threat_encounters;
  std::vector<Boat> boats;
  std::vector<ConstructionSite> construction_sites;
  std::vector<RuntimeEvent> recent_events;
  std::vector<VillagerLifeJournal> villager_life_journals;
  std::vector<DiplomaticRelation> diplomatic_relations;
  HousingUsage housing_usage;
  std::vector<StructureUsage> structure_usage;
  bool operator==(const GameRuntimeSnapshot &) const = default;
};

}  // namespace vc::game
