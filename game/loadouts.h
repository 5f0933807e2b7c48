// Villagers' weapons and spells: the loadout each villager's skills
// support, the crafters who arm their village's fighters and hunters, and
// the channelers who strike threats or heal the sick.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/villager.h"
#include "game/world.h"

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

// The weapon a crafter makes for a receiver: "bow" for a hunter,
// otherwise by the receiver's crafting skill ("iron-blade" from 0.6,
// "spear" from 0.45, else "bow"), always one the next sync leaves it.
std::string_view weapon_for_receiver(const Villager &receiver);

// Every working crafter makes one weapon for the unarmed fighter or hunter
// of its village who gets the best one, paid from the village stockpile.
void apply_crafting(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

// Every working or fighting channeler strikes the first active threat at
// its village for 1 essence, or else heals the first sick or wounded
// villager of its village for 1 herbs and 1 essence.
void apply_magic_casting(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
