// Consistency checks of a world's membership lists, for tests and long runs:
// every living villager belongs to exactly one household and one village,
// and the lists that say so agree with the villager's own record.
#pragma once

#include <string>
#include <vector>

#include "game/world.h"

namespace vc::game {

// One line per fault found, empty when the membership lists agree. For each
// living villager: exactly one household lists it in `member_ids` (once),
// that household's id is the villager's `household_id`, the household sits
// in the villager's village, that village exists and lists the household.
// Dead villagers may stay on their household's list; they are not checked.
std::vector<std::string> membership_faults(const GameWorld &world);

}  // namespace vc::game
