// World generation: a complete, reproducible starting world from a seed
// and, optionally, the player's own terrain.
#pragma once

#include <cstdint>
#include <optional>

#include "game/terrain.h"
#include "game/world.h"

namespace vc::game {

// Generator streams of a world, each derived from the seed.
inline constexpr std::uint64_t kActivePlayerStream = 0xa1c3f01755aa9911ull;
inline constexpr std::uint64_t kCardStream = 0xc4a5a1b9d7e349f1ull;

// The new world of `seed` (kept as given; 0 stays 0). Without a mask the
// generator paints its own 128 x 80 archipelago. The same seed and mask give
// the same world. A mask is used as it is: callers refuse masks whose sizes
// are not positive, whose tile count differs from cols x rows or that
// exceed kMaxTerrainCells (see validate_terrain_mask); generation itself
// only has to stay safe on them.
GameWorld generate_world(std::uint64_t seed, std::optional<TerrainMask> mask);

// Sets the card runtime of a new world: empty hand and key lists, no last
// outcome, charge 0 of interval 5000 and cap 25000 ms, its generator seeded
// from the world seed, card numbers from 1 and a hand of at most 5; then
// deals the first hand free of charge.
void initialize_card_runtime(GameWorld &world);

}  // namespace vc::game
