// The archipelago's own terrain, painted from the seed when the player
// supplies none, and the biome regions of every island.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "game/founding.h"
#include "game/terrain.h"

namespace vc::game {

// A 128 x 80 grid: a central island, three fixed outer islands and one
// island under each settlement seed, shaped by sine noise, with a small
// fresh-water pond beside the main village.
TerrainMask generate_island_terrain(std::uint64_t seed, std::span<const SettlementSeed> seeds);

// The biome of every tile (cols x rows, row-major): each island is split
// among a few weighted biome seeds by distance, shore and noise; tiles off
// the islands stay Woodland. `islands` is label_islands(terrain).
BiomeMask assign_island_biomes(std::uint64_t seed, const TerrainMask &terrain, const std::vector<Island> &islands);

}  // namespace vc::game
