// Records that the world holds and the snapshot carries unchanged: cards,
// operations, terrain deltas, wildlife, threats, boats, construction, events,
// journals, relations and the village plans, with their enumerations. Field
// names are the snake_case forms of the snapshot's JSON keys, in key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/terrain.h"

namespace vc::game {

// These enumerations number their values from 0 without gaps, and the name tests list the strings
// in that order. A new enumerator needs a case in its json_name overload and a longer list in the
// tests. One placed last leaves the existing numbers alone, but the fallback name is written
// separately and does not follow it.
enum class CardDomain : std::uint8_t { Creatures, Construction, Economy, Social, TerrainTransport, World };
enum class CardResult : std::uint8_t { Success, Partial, Refusal, CanceledNoTarget, NotFound };
enum class McOperationStage : std::uint8_t { Forming, Active, Crisis, Resolution };
enum class CreatureThreatLevel : std::uint8_t { Dormant, Whispered, Rising, Active, Calamity };
enum class RuntimeVillageZoneKind : std::uint8_t { CivicCore, HousingCluster, FoodBelt, DefensiveRing };

// The snapshot's string of each value ("terrain-transport",
// "canceled-no-target", "civic-core", ...).
std::string_view json_name(CardDomain value);
std::string_view json_name(CardResult value);
std::string_view json_name(McOperationStage value);
std::string_view json_name(CreatureThreatLevel value);
std::string_view json_name(RuntimeVillageZoneKind value);

// The defaulted comparison covers every field, here and in the records below, so a new field takes
// part in snapshot equality by itself.
struct CardSnapshot {
  std::string instance_id;
  CardDomain domain = CardDomain::Creatures;
  std::string action_key;
  std::string title;
  std::string body;
  // The target fields are independent optionals. Nothing in the record ties them together, so a
  // reader has to test each one, including x and y separately.
  std::optional<std::string> target_kind;
  std::optional<std::string> target_id;
  std::optional<std::int32_t> target_tile_x;
  std::optional<std::int32_t> target_tile_y;
  bool operator==(const CardSnapshot &) const = default;
};

// Refers to the card by id and carries its own action key and title, so it can be read without the
// card.
struct CardOutcome {
  std::string card_instance_id;
  std::string action_key;
  std::string title;
  CardResult result = CardResult::Success;
  std::string detail;
  // Separate from the result: the record does not derive one from the other, so both must be set.
  bool consumed = false;
  std::uint64_t tick = 0;
  bool operator==(const CardOutcome &) const = default;
};

// The three target and owner ids are plain numbers that start at 0, unlike the optional ids of
// other records, so "not set" cannot be told apart from an id of 0.
struct McOperation {
  std::string id;
  std::string operation_key;
  McOperationStage stage = McOperationStage::Forming;
  std::uint64_t target_household_id = 0;
  std::uint64_t target_village_id = 0;
  std::uint64_t owner_villager_id = 0;
  std::uint64_t started_tick = 0;
  // Unsigned, so taking 1 from 0 would wrap to 4294967295; test for 0 before counting down.
  std::uint32_t ticks_remaining = 0;
  std::uint32_t duration_ticks = 0;
  float progress = 0.0f;
  float risk = 0.0f;
  float support = 0.0f;
  bool operator==(const McOperation &) const = default;
};

// Float fields are compared exactly, so the smallest drift makes two cells unequal, and a NaN
// makes a cell unequal even to itself.
struct TerrainCellDelta {
  std::uint32_t index = 0;
  // JSON key "class".
  TileClass tile_class = TileClass::Land;
  float moisture = 0.0f;
  float heat = 0.0f;
  float fertility = 0.0f;
  float stability = 0.0f;
  bool operator==(const TerrainCellDelta &) const = default;
};

struct TerrainDelta {
  std::uint64_t revision = 0;
  // Vectors compare element by element in order: the same cells listed in another order make an
  // unequal delta.
  std::vector<TerrainCellDelta> changed_cells;
  bool operator==(const TerrainDelta &) const = default;
};

struct EcologyEntry {
  std::string species_key;
  // Nothing here holds current at or below carrying_capacity. Both are unsigned, so capacity minus
  // current wraps when the population is above it.
  std::uint32_t current = 0;
  std::uint32_t carrying_capacity = 0;
  bool hunted_recently = false;
  float reproduction_pressure = 0.0f;
  bool operator==(const EcologyEntry &) const = default;
};

struct AnimalHerd {
  std::string id;
  std::string species_key;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  std::uint32_t population = 0;
  std::string behavior_state;
  std::optional<std::uint64_t> village_id;
  bool operator==(const AnimalHerd &) const = default;
};

struct ResourceNode {
  std::string id;
  std::string kind;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  std::optional<std::uint32_t> island_id;
  // An empty optional means no biome is recorded, which differs from holding the enumeration's
  // first value. The same goes for island 0 and an absent island.
  std::optional<Biome> biome;
  std::uint32_t remaining_yield = 0;
  std::uint32_t respawn_cooldown_ticks = 0;
  bool active = false;
  std::optional<std::uint64_t> village_id;
  bool operator==(const ResourceNode &) const = default;
};

struct Creature {
  std::string creature_key;
  CreatureThreatLevel threat_level = CreatureThreatLevel::Dormant;
  // Empty until a sighting is recorded, which keeps "not seen" apart from a sighting at tick 0.
  std::optional<std::uint64_t> last_seen_tick;
  bool active = false;
  float pressure = 0.0f;
  bool operator==(const Creature &) const = default;
};

struct ThreatEncounter {
  std::string id;
  std::string creature_key;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  float intensity = 0.0f;
  bool active = false;
  std::uint32_t age_ticks = 0;
  std::optional<std::uint64_t> village_id;
  bool operator==(const ThreatEncounter &) const = default;
};

struct Boat {
  std::string id;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  // Origin, destination and villager can each be absent on their own.
  std::optional<std::uint64_t> origin_village_id;
  std::optional<std::uint64_t> destination_village_id;
  std::optional<std::uint64_t> villager_id;
  std::string mission_kind;
  float cargo_food = 0.0f;
  std::string state;
  float progress = 0.0f;
  bool active = false;
  bool operator==(const Boat &) const = default;
};

struct ConstructionSite {
  std::string id;
  std::uint64_t village_id = 0;
  std::string kind;
  std::string prototype_id;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::uint16_t rotation = 0;
  // CivicCore is merely the starting value, so a site whose zone was not filled in looks like one
  // in the civic core.
  RuntimeVillageZoneKind zone = RuntimeVillageZoneKind::CivicCore;
  std::optional<std::uint64_t> assigned_builder_id;
  // Counts in the same unit as build_ticks, which starts at 0. Dividing the two for a fraction
  // needs a check for 0 first.
  std::uint32_t progress_ticks = 0;
  std::uint32_t build_ticks = 0;
  bool active = false;
  bool operator==(const ConstructionSite &) const = default;
};

// Still an aggregate, and the tests fill it by position. Swapping two of the neighbouring strings
// would compile and silently exchange their contents.
struct RuntimeEvent {
  std::uint64_t tick = 0;
  std::string category;
  std::string title;
  std::string body;
  std::optional<std::uint64_t> villager_id;
  std::optional<std::uint64_t> village_id;
  bool operator==(const RuntimeEvent &) const = default;
};

// Also filled by position, with five strings in a row, so the field order is part of the contract
// with such code.
struct VillagerLifeEntry {
  std::uint64_t tick = 0;
  std::string category;
  std::string domain;
  std::string severity;
  std::string title;
  std::string body;
  bool operator==(const VillagerLifeEntry &) const = default;
};

// The pair has a direction as far as equality goes: a relation from 1 to 2 is not equal to one
// from 2 to 1.
struct DiplomaticRelation {
  std::uint64_t source_village_id = 0;
  std::uint64_t target_village_id = 0;
  std::string stance;
  float trust = 0.0f;
  float trade_intensity = 0.0f;
  bool open_route = false;
  std::optional<std::uint64_t> last_trade_tick;
  bool operator==(const DiplomaticRelation &) const = default;
};

// Village plans.

struct PlanSite {
  // "village-site-<n>"-style id; `id_number` of it is the plan's village id.
  std::string id;
  std::string role;
  std::string settlement_kind;
  std::string settlement_state;
  // False until set, so a site has to be made claimable explicitly.
  bool is_claimable = false;
  std::uint32_t island_id = 0;
  std::int32_t core_x = 0;
  std::int32_t core_y = 0;
  bool operator==(const PlanSite &) const = default;
};

struct PlanStructure {
  // A household's home_structure_key is matched against this id.
  std::string id;
  // Free text that is compared with its case: "house" is a dwelling for the housing figures and
  // "House" is not.
  std::string kind;
  std::string prototype_id;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  // A structure at (5, 5) with 2 cols and 1 row covers (5, 5) and (6, 5).
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::uint16_t rotation = 0;
  RuntimeVillageZoneKind zone = RuntimeVillageZoneKind::CivicCore;
  bool operator==(const PlanStructure &) const = default;
};

struct PlanZone {
  RuntimeVillageZoneKind kind = RuntimeVillageZoneKind::CivicCore;
  std::vector<GridPoint> cells;
  // Stored beside the cells rather than computed from them, so a change to one has to be carried
  // over to the other.
  std::vector<GridPoint> outline;
  bool operator==(const PlanZone &) const = default;
};

// Stored tallies, not computed ones: adding or removing a structure in the plan leaves them as
// they were until they are updated too.
struct PlanSummary {
  std::uint32_t houses = 0;
  std::uint32_t farms = 0;
  std::uint32_t gates = 0;
  std::uint32_t watch_posts = 0;
  std::uint32_t wall_segments = 0;
  std::uint32_t utility_structures = 0;
  std::uint32_t work_structures = 0;
  std::uint32_t defense_structures = 0;
  bool operator==(const PlanSummary &) const = default;
};

struct VillagePlan {
  PlanSite site;
  // Order matters: where footprints overlap, the housing test expects the house listed first to
  // claim the villager.
  std::vector<PlanStructure> structures;
  std::vector<PlanZone> zones;
  std::vector<GridPoint> lane_tiles;
  PlanSummary summary;
  bool operator==(const VillagePlan &) const = default;
};

// Village sub-records, held by the village record and shown unchanged.

struct VillageStockpile {
  std::uint32_t wood = 0;
  std::uint32_t stone = 0;
  std::uint32_t ore = 0;
  std::uint32_t fiber = 0;
  std::uint32_t herbs = 0;
  std::uint32_t essence = 0;
  bool operator==(const VillageStockpile &) const = default;
};

struct VillageFoodSystem {
  std::string crop_type;
  float crop_growth = 0.0f;
  float harvest_readiness = 0.0f;
  float preserved_food = 0.0f;
  std::string rationing_policy;
  float kitchen_output = 0.0f;
  float smokehouse_output = 0.0f;
  bool operator==(const VillageFoodSystem &) const = default;
};

// Head counts and capacities stand side by side and the record enforces no limit between them.
struct VillageLivestock {
  std::uint32_t goats = 0;
  std::uint32_t rabbits = 0;
  std::uint32_t chickens = 0;
  std::uint32_t pack_animals = 0;
  float grazing_quality = 0.0f;
  float breeding_progress = 0.0f;
  float slaughter_pressure = 0.0f;
  std::uint32_t pen_capacity = 0;
  std::uint32_t barn_capacity = 0;
  bool operator==(const VillageLivestock &) const = default;
};

// Everything starts at 0, the efficiencies included, so code that multiplies by an unset
// efficiency gets 0 and not an unchanged amount.
struct VillageStructureEffects {
  float granary_capacity = 0.0f;
  float well_access = 0.0f;
  float kiln_efficiency = 0.0f;
  float tool_efficiency = 0.0f;
  float guard_coverage = 0.0f;
  float kitchen_capacity = 0.0f;
  float smokehouse_capacity = 0.0f;
  bool operator==(const VillageStructureEffects &) const = default;
};

}  // namespace vc::game
