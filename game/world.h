// The world record: the whole state of one running game. Generation builds
// it, the tick, the cards and the settlement rules change it in place, and
// the snapshot projection turns it into what the game window sees. It owns
// all of its contents; entities refer to one another by id, never by
// pointer, so a copy is a deep copy (the journals' entries are shared until
// either side changes them, which no copy can tell apart).
//
// Ordering rules: lists keep insertion order unless a field says otherwise;
// every map is ordered by key, so that whatever iterates it (the snapshot,
// the tick) sees the same order on every build.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/path_answers.h"
#include "game/records.h"
#include "game/rng.h"
#include "game/life_journal.h"
#include "game/terrain.h"
#include "game/villager.h"

namespace vc::game {

struct GameClock {
  std::uint64_t tick_count = 0;
  std::uint64_t elapsed_ms = 0;
  // Day number, from 1.
  std::uint32_t day = 1;
  // 0 to 3.
  std::uint32_t season_index = 0;
  // Hour in 0 to 24.
  float hour_of_day = 8.0f;
  bool operator==(const GameClock &) const = default;
};

// A card in the hand: the offer's villager and village (kept for the card
// rules, not shown), then the card as the snapshot shows it.
struct HandCard : CardSnapshot {
  // The villager the offer concerns; world-level offers store the player's.
  std::optional<std::uint64_t> offer_villager_id;
  // The village the offer concerns; absent for world-level offers.
  std::optional<std::uint64_t> offer_village_id;
  bool operator==(const HandCard &) const = default;
};

struct CardRuntime {
  // Oldest first; never longer than hand_size_max.
  std::vector<HandCard> hand;
  // Action keys of the cards dealt, oldest first, repeats kept; the last 24.
  std::vector<std::string> recent_card_keys;
  // Distinct action keys in first-dealt order; the last 96.
  std::vector<std::string> card_key_history;
  std::optional<CardOutcome> last_outcome;
  // Refill charge, 0 to cap_ms.
  std::uint64_t charge_ms = 0;
  std::uint64_t interval_ms = 5000;
  std::uint64_t cap_ms = 25000;
  GameRng rng;
  // Number of the next card id, "card-<n>".
  std::uint64_t next_instance_number = 1;
  std::uint8_t hand_size_max = 5;
  bool operator==(const CardRuntime &) const = default;
};

struct VillageRecord {
  std::uint64_t id = 0;
  std::string name;
  // "main", "secondary" or "homestead" at creation.
  std::string role;
  // "village" or "homestead".
  std::string settlement_kind;
  // "active", or "claimable-ruin" once empty.
  std::string settlement_state;
  bool is_claimable = false;
  std::string island_hint;
  std::uint32_t population = 0;
  std::vector<std::uint64_t> household_ids;
  // Not shown in the snapshot.
  float political_temperature = 0.0f;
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
  std::optional<std::uint64_t> leader_villager_id;
  float leadership_legitimacy = 0.0f;
  float unrest = 0.0f;
  float organization = 0.0f;
  // Not shown in the snapshot.
  std::uint32_t structure_action_cooldown_ticks = 0;
  std::uint32_t threat_spawn_cooldown_ticks = 0;
  // 0 to 1.25.
  float threat_spawn_budget = 0.0f;
  bool operator==(const VillageRecord &) const = default;
};

struct Household {
  std::uint64_t id = 0;
  std::uint64_t village_id = 0;
  std::vector<std::uint64_t> member_ids;
  std::optional<std::uint64_t> head_villager_id;
  // Id of the dwelling PlanStructure the household lives in.
  std::optional<std::string> home_structure_key;
  float political_weight = 0.0f;
  float food_security = 0.0f;
  float loyalty_to_leader = 0.0f;
  float grievance = 0.0f;
  float prestige = 0.0f;
  float security = 0.0f;
  std::optional<std::string> cult_affiliation_key;
  bool operator==(const Household &) const = default;
};

// Cached route of one villager, owned by the villager step of the tick.
struct VillagerPathState {
  // Remaining steps, next step first.
  std::vector<GridPoint> route;
  std::optional<std::string> target_kind;
  std::optional<std::string> target_id;
  // The target the route leads to and the terrain revision it was found on.
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  std::uint64_t terrain_revision = 0;
  bool operator==(const VillagerPathState &) const = default;
};

struct GameWorld {
  // The villager the player follows, when one qualifies.
  std::optional<std::uint64_t> active_player_villager_id;
  // "Tidewater Saga <seed mod 10000>"; not in the snapshot.
  std::string world_name;
  // Always "broken-archipelago"; not in the snapshot.
  std::string world_preset;
  std::uint64_t world_id = 0;
  // The seed as supplied (0 stays 0).
  std::uint64_t seed = 0;
  GameClock clock;
  std::vector<VillageRecord> villages;
  std::vector<VillagePlan> village_plans;
  std::vector<Household> households;
  // Dead villagers stay, with alive false.
  std::vector<Villager> villagers;
  std::vector<EcologyEntry> ecology;
  std::vector<AnimalHerd> animals;
  std::vector<ResourceNode> resource_nodes;
  std::vector<Creature> creatures;
  std::vector<ThreatEncounter> threat_encounters;
  std::vector<Boat> boats;
  std::vector<ConstructionSite> construction_sites;
  std::vector<RuntimeEvent> recent_events;
  // Each villager's life entries, oldest first, in ascending villager id.
  // Snapshots share the entries (see life_journal.h).
  std::map<std::uint64_t, LifeJournal> villager_life_journals;
  std::optional<TerrainMask> terrain_mask;
  // Rebuilt from the seed and the mask when absent or of another length.
  std::optional<TerrainFields> terrain_fields;
  std::optional<TerrainDelta> terrain_delta;
  // Not in the snapshot.
  std::map<std::uint64_t, VillagerPathState> villager_paths;
  // The path searches' answers for the current ground, kept between ticks;
  // not in the snapshot, not copied with the world.
  PathAnswers path_answers;
  std::optional<BiomeMask> biome_mask;
  std::vector<DiplomaticRelation> diplomatic_relations;
  CardRuntime card_runtime;
  std::vector<McOperation> mc_operations;
  std::uint64_t terrain_revision = 0;
  // Number of the next operation id, "mc-op-<n>".
  std::uint64_t next_mc_operation_number = 1;
  std::uint32_t coastline_event_cooldown_ticks = 0;

  bool operator==(const GameWorld &) const = default;
};

// Whether the terrain fields are missing or any layer's length differs from
// the mask's tile count (the tick then rebuilds them).
bool terrain_fields_stale(const GameWorld &world);

}  // namespace vc::game
