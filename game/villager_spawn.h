// Creation of one villager: the caller picks the identity, settlement, age
// and focus, and a fixed run of generator draws fills in personality,
// needs, skills, traits, passions, memory and dispositions.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/rng.h"
#include "game/villager.h"

namespace vc::game {

// Steps the generator takes per villager, so that later draws of the
// caller stay in place.
inline constexpr int kSpawnDraws = 60;
inline constexpr int kSpawnDrawsBorn = 54;

// A complete new villager, alive. `born` marks a villager born into the
// world (a newborn, or a child of a founding household): no fertility, two
// traits, no criminal or cultist test, lawful and dutiful, single.
Villager spawn_villager(GameRng &rng, std::uint64_t id, std::uint64_t village_id, std::uint64_t household_id,
                        std::string_view family_name, VillagerSex sex, std::uint32_t age_years, WorkFocus focus,
                        bool born);

}  // namespace vc::game
