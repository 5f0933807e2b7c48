/*
 * Answers lookups on fixed creature and animal names, tests whether a species may stand on a tile,
 * and reduces a text id to a number. Creature lookups share one table and one search, while the
 * animal labels are a chain of comparisons. Nothing here keeps state between calls.
 */
#include "game/tables.h"

#include <limits>

namespace vc::game {
namespace {

struct CreatureRow {
  std::string_view key;
  std::uint8_t tier;
  std::string_view display_name;
};

// The texts are literals, so the views handed out stay valid for the whole run. Keys must be
// unique, because the search stops at the first match.
constexpr CreatureRow kCreatures[] = {
    {"ember_wyrm", 0, "Cinder Wyrm"},
    {"shore_wraith", 1, "Saltbound Wraith"},
    {"tide_leviathan", 1, "Leviathan Below"},
    {"storm_dragon", 2, "Tempest Sovereign"},
    {"sky_manticore", 2, "Sky Manticore"},
    {"aurora_phoenix", 2, "Aurora Phoenix"},
    {"deep_titan", 3, "Titan Understone"},
    {"crystal_burrower", 3, "Crystal Burrower"},
};

const CreatureRow *find_creature(std::string_view key) {
  for (const CreatureRow &row : kCreatures) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

}  // namespace

std::uint8_t creature_tier(std::string_view creature_key) {
  const CreatureRow *row = find_creature(creature_key);
  // Tier 0 is also a real tier, so a caller cannot tell an unknown key from the result.
  return row != nullptr ? row->tier : 0;
}

std::string_view creature_display_name(std::string_view creature_key) {
  const CreatureRow *row = find_creature(creature_key);
  return row != nullptr ? row->display_name : "Ancient Creature";
}

std::string_view animal_behavior_name(std::string_view species_key) {
  if (species_key == "deer" || species_key == "sheep") return "grazing";
  if (species_key == "boar") return "rooting";
  if (species_key == "goat") return "climbing";
  if (species_key == "wolf") return "stalking";
  if (species_key == "crab") return "scuttling";
  if (species_key == "rabbit") return "burrowing";
  if (species_key == "chicken") return "foraging";
  if (species_key == "reef_fish") return "shoaling";
  if (species_key == "ox" || species_key == "pack_mule") return "hauling";
  return "roaming";
}

bool species_fits_tile(const TerrainMask &grid, std::string_view species_key, std::int32_t x, std::int32_t y) {
  // Catches positions past the right or bottom edge, and any non-negative position on a grid whose
  // sizes are zero or negative. Negative positions pass here and are stopped by the index test.
  if (x >= grid.cols || y >= grid.rows) return false;
  // Each coordinate read as unsigned 32-bit: a negative one lands far past
  // the end of the tiles. The 64-bit sum of two 32-bit products cannot wrap.
  const std::uint64_t index = static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) *
                                  static_cast<std::uint32_t>(grid.cols) +
                              static_cast<std::uint32_t>(x);
  // In a 3 x 2 grid with five tiles, position (2, 1) gives index 5 and is refused.
  if (index >= grid.tiles.size()) return false;
  const TileClass tile = grid.tiles[static_cast<std::size_t>(index)];
  if (species_key == "reef_fish") return is_water(tile);
  return tile == TileClass::Land;
}

std::uint64_t id_number(std::string_view id) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : id) {
    // Skipping other characters joins separate digit groups into one number, and bytes of
    // non-ASCII text fall outside the range too.
    if (c < '0' || c > '9') continue;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value never wraps. After 1844674407370955161 a 5 is
    // accepted and gives the largest u64, while a 6 lowers the limit to 1844674407370955160 and
    // the result is 0.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace vc::game
