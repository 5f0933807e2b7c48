// The card generators that turn the world's troubles into offers: threats
// to intercept and creatures to repel, sites to rush and defences to
// repair, villages to feed and wildlife to hunt, villages to rally or calm,
// terrain to shore up and routes to reopen, and five world-wide pulses that
// are always on offer. Each appends to the list it is given, in a fixed
// order, and only reads the world.
#pragma once

#include <vector>

#include "game/cards/card_runtime.h"
#include "game/world.h"

namespace vc::game {

// Domain creatures: the four most intense active threats, then the two
// creatures of highest pressure (at least 0.33).
void generate_threat_cards(const GameWorld &world, std::vector<CardOpportunity> &out);
// Domain construction: the four active sites with most ticks left, then the
// two most endangered villages (danger at least 0.33).
void generate_construction_cards(const GameWorld &world, std::vector<CardOpportunity> &out);
// Domain economy: food for the two hungriest active villages that need it,
// then hunts of the three richest wild groups.
void generate_economy_cards(const GameWorld &world, std::vector<CardOpportunity> &out);
// Domain social: loyalty rallies, then calming, for the two most restless
// active villages that qualify.
void generate_social_cards(const GameWorld &world, std::vector<CardOpportunity> &out);
// Domain terrain-transport: the three riskiest terrain cells, then the three
// least trusted closed routes, or (with no closed route) the three slowest
// boats.
void generate_hazard_cards(const GameWorld &world, std::vector<CardOpportunity> &out);
// Domain world: survey, census, training drill, ration audit and watch
// rotations, always.
void generate_world_cards(const GameWorld &world, std::vector<CardOpportunity> &out);

}  // namespace vc::game
