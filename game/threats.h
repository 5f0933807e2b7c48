// Threats and creatures: the great creatures' pressure grows every tick
// and lifts their threat level; while one stands at Rising or above, a
// threat encounter may appear at the edge of a village, near the
// structures its creature favours. Encounters weaken and age, defenders
// push them back, and meanwhile they scar the land, wreck scaffolding and
// wear their village down through the impact tallies that the settlement
// update applies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/world.h"

namespace vc::game {

// The most ended threat encounters the world keeps: ended encounters leave
// the list oldest first, so the snapshot shows only the recently ended.
inline constexpr std::size_t kKeptEndedThreatEncounters = 16;

// How much a creature's attacks weigh on its village: wear, food, morale
// and danger weights.
struct CreatureProfile {
  float wear = 0.5f;
  float food = 0.28f;
  float morale = 0.5f;
  float danger = 0.6f;
  bool operator==(const CreatureProfile &) const = default;
};
CreatureProfile creature_profile(std::string_view creature_key);

// How well a creature of `tier` (0..3) lives on a tile of `tile` class.
float creature_habitat(std::uint8_t tier, TileClass tile);

// A key's bonus on a cell of the biome (none: the cell has no biome value).
float creature_biome_bonus(std::string_view creature_key, std::optional<Biome> biome);

// The tile the creature of `creature_key` would show up at near the plan's
// settlement, with its score; nothing without a terrain or a fitting cell.
struct CreatureTarget {
  std::int32_t x = 0;
  std::int32_t y = 0;
  float score = 0.0f;
  bool operator==(const CreatureTarget &) const = default;
};
std::optional<CreatureTarget> pick_creature_target(const GameWorld &world, const VillagePlan &plan,
                                                   std::string_view creature_key);

// Every encounter ages; an active one weakens and ends when it is spent or
// old. Ended encounters beyond the kept window leave the list.
void resolve_threat_encounters(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

// Creature pressure and levels (level events), then the defenders' weight
// per threat id pushes encounters back.
void advance_creatures(GameWorld &world, const std::map<std::string, std::uint32_t> &threat_responses,
                       std::vector<RuntimeEvent> &pending_events);

// Opens at most one encounter at the most exposed village that may receive
// one; the "watched" rumour every twelfth tick while a creature is risen.
void spawn_threat_for_village(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

// What the tick's active encounters do to their village, summed per
// village: deltas of danger, morale, food security and unrest, and the wear
// of its structures.
struct ThreatImpact {
  float danger = 0.0f;
  float morale = 0.0f;
  float food_security = 0.0f;
  float unrest = 0.0f;
  float wear = 0.0f;
  bool operator==(const ThreatImpact &) const = default;
};
using ThreatImpacts = std::unordered_map<std::uint64_t, ThreatImpact>;

// Terrain scarring (every third tick), wrecked scaffolding (every fourth),
// frontier warping events (every eleventh) and the impact tallies.
ThreatImpacts creature_attacks(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
