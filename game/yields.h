// What hunting and gathering did to the wild: after the villager step the
// animal groups lose the heads hunted this tick, each species' ecology
// regrows and is spread back over its groups, and the units worked at
// resource nodes become village stockpiles, closing nodes that run dry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "game/records.h"
#include "game/world.h"

namespace vc::game {

// Stockpile gain per unit taken from a node of the kind; all 0 for kinds
// that yield nothing.
VillageStockpile node_unit_gain(std::string_view kind);

// Behaviour refresh, hunting losses (units per animal group id), ecology
// regrowth and redistribution of each species over its groups.
void settle_animals(GameWorld &world, const std::map<std::string, std::uint32_t> &hunt_work,
                    std::uint64_t tick_count);

// Units taken from each resource node (per node id) go to the node's
// village; a node that runs dry closes and raises a "resource" event.
void apply_resource_yields(GameWorld &world, const std::map<std::string, std::uint32_t> &node_work,
                           std::uint64_t tick_count, std::vector<RuntimeEvent> &events);

}  // namespace vc::game
