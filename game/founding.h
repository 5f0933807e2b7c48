// The starting settlements: the seed table that places them, and the
// founding of each settlement's households, villagers and village record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/rng.h"
#include "game/world.h"

namespace vc::game {

// One starting settlement.
struct SettlementSeed {
  // "main", "secondary" or "homestead".
  std::string key;
  // "village" or "homestead".
  std::string kind;
  std::string island_hint;
  std::uint64_t household_count = 0;
  std::uint32_t island_number = 0;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  bool operator==(const SettlementSeed &) const = default;
};

// The four starting settlements of a seed (used as given, 0 stays 0): the
// main and the secondary village with two or three households each, then
// the northern and the southern homestead with one.
std::vector<SettlementSeed> settlement_seed_table(std::uint64_t seed);

// Appends, for each seed in order (village id = position + 1), its
// households, their villagers and the village record to the world, drawing
// names, villagers and starting figures from `rng`.
void found_settlements(GameRng &rng, const std::vector<SettlementSeed> &seeds, GameWorld &world);

}  // namespace vc::game
