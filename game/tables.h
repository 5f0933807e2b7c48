// The game's small fixed tables: creature tiers and names, animal behaviour
// labels, the species tile test and the id numbers by which records are
// ordered. Keys match exactly, case included; unknown keys get the defaults.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/terrain.h"

namespace vc::game {

// 0..3; unknown keys (and "ember_wyrm") are 0.
std::uint8_t creature_tier(std::string_view creature_key);
// "Titan Understone", ...; unknown keys give "Ancient Creature".
std::string_view creature_display_name(std::string_view creature_key);
// "grazing", "stalking", ...; unknown species give "roaming".
std::string_view animal_behavior_name(std::string_view species_key);
// "reef_fish" lives in water of any kind, every other species on land.
// Positions off the grid or past the tile list never fit.
bool species_fits_tile(const TerrainMask &grid, std::string_view species_key, std::int32_t x, std::int32_t y);
// The number formed by the ASCII digits of the id, in order ("boat-trade-3-7"
// gives 37); 0 without digits or above the largest u64.
std::uint64_t id_number(std::string_view id);

}  // namespace vc::game
