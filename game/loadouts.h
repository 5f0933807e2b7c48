// Villagers' weapons and spells.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "game/villager.h"

namespace vc::game {

// The spells a magic skill reaches, in order: "spirit-bolt" from 0.30,
// "healing-chant" from 0.50, "ward-flare" from 0.64.
std::vector<std::string> desired_magic_for_villager(const Villager &villager);

// For every villager: the dead lose weapon, spells and active spell; the
// living get the spell list of their magic skill, a channeler below 0.5
// magic moves to its preferred focus, and a spear below 0.45 or an iron
// blade below 0.6 crafting skill is taken away. Bows stay whatever the
// skill: hunters of any skill are given one.
void sync_villager_loadouts(std::span<Villager> villagers);

}  // namespace vc::game
