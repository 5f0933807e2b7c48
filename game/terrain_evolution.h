// The living coastline: every third tick each terrain cell's moisture,
// heat, fertility and stability drift with its neighbours, the season and
// a little deterministic noise, and land floods, shallow water rises or
// sinks and deep water silts up. Cells under settlements hold still. The
// pass is published as the world's terrain delta; construction sites whose
// ground no longer carries them close afterwards.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "game/records.h"
#include "game/world.h"

namespace vc::game {

// At most this many changed cells are published per pass.
inline constexpr std::size_t kMaxTerrainDeltaCells = 768;

// Cell indexes under the village plans (core tile and planned structures)
// and the active construction sites; empty without a terrain.
std::unordered_set<std::uint32_t> settlement_locked_terrain_cells(const GameWorld &world);

// Counts the coastline event's cooldown down, rebuilds mismatched fields,
// and on ticks divisible by 3 runs the pass; the terrain delta holds the
// pass's changes, or nothing on other ticks.
void tick_terrain_evolution(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

// Closes the active construction sites whose footprint no longer fits the
// terrain, releasing a builder still assigned to one.
void invalidate_flooded_construction_sites(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
