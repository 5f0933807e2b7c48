// Boats between villages: once per tick villagers may be launched on trade
// runs, migrations, returns home from other islands and trips to resource
// nodes or construction sites better reached from a port; every boat at
// sea then sails 1/18 of its crossing, and boats that reach their
// destination land their villager. A boat that cannot finish its crossing
// ends its voyage and lets its villager go.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/records.h"
#include "game/world.h"

namespace vc::game {

// Some structure is a "dock" and some a "boatyard".
bool has_dock_and_boatyard(std::span<const PlanStructure> structures);
// Some structure is a "dock", "fish-pier" or "boatyard".
bool has_boat_access(std::span<const PlanStructure> structures);
// The village's pack animals plus a sixth (rounded down) of each of its ox
// and pack mule herds.
std::uint64_t pack_animal_capacity(const GameWorld &world, std::uint64_t village_id);

using BoatCounts = std::unordered_map<std::uint64_t, std::uint32_t>;
// active(v) + launches(v) < limit, an absent count being 0.
bool boats_below_limit(std::uint64_t village_id, const BoatCounts &active, const BoatCounts &launches,
                       std::uint32_t limit);

// The boat step of the tick: launches, sailing, landings and clean-up.
void maybe_process_boat_travel(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
