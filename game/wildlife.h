// The starting wildlife: eleven species in the ecology table, eight dormant
// legendary creatures, animal herds beside each village's fields, gates and
// stores, and the resource nodes each village works on other islands.
#pragma once

#include <cstdint>
#include <vector>

#include "game/world.h"

namespace vc::game {

// The eleven species with starting populations drawn from the seed.
std::vector<EcologyEntry> seed_ecology(std::uint64_t seed);
// The eight creatures, all inactive.
std::vector<Creature> seed_creatures();
// Herds of every species, spread over the villages (two herds each for
// reef fish and crabs) near their plan's anchor structures; a herd with no
// fitting tile within 14 tiles is left out.
std::vector<AnimalHerd> place_animal_groups(std::uint64_t seed, const std::vector<EcologyEntry> &ecology,
                                            const std::vector<VillageRecord> &villages,
                                            const std::vector<VillagePlan> &plans, const TerrainMask &terrain);
// For every village, one node of each of the six resource kinds on the
// nearest island tile (of a preferred biome when there is one) that is not
// on the village's home island.
std::vector<ResourceNode> place_resource_nodes(std::uint64_t seed, const std::vector<VillageRecord> &villages,
                                               const std::vector<VillagePlan> &plans, const TerrainMask &terrain,
                                               const BiomeMask &biomes);

// The plan of a village: the first plan whose site id number is its id.
const VillagePlan *plan_of_village(const std::vector<VillagePlan> &plans, std::uint64_t village_id);

}  // namespace vc::game
