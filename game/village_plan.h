// Layout plans of the starting settlements: a walled village around its
// seed tile with square, storehouse, workshop, houses, farms, gates, watch
// posts, wall and four zones, or a single homestead hut; then fitted onto
// the real terrain. Also the copy of each village's labels into its plan.
#pragma once

#include <cstdint>

#include "game/founding.h"
#include "game/world.h"

namespace vc::game {

// The plan of the village at position `plan_index` of the villages list,
// laid out around its seed tile. Villages draw their wall jitter from a
// generator of their own (world seed XOR (index + 1) * 0x9e3779b9).
VillagePlan build_village_plan(std::uint64_t plan_index, const VillageRecord &village, const SettlementSeed &seed,
                               std::uint64_t world_seed);

// Moves every structure that does not stand free on land to the nearest
// free spot within eight tiles (Manhattan distance) or drops it; the
// structures end in id order and the summary is recomputed. Returns the
// number of structures moved or dropped.
std::uint32_t fit_plan_to_terrain(VillagePlan &plan, const TerrainMask *terrain);

// Copies each village's role, settlement kind and state and claimability
// into the site of the plan whose id number is the village's id (a later
// village with the same id wins). Households are not touched.
void sync_plan_site_labels(GameWorld &world);

}  // namespace vc::game
