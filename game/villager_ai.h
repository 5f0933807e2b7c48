// Villager activity rules shared with the planner and the loadouts.
#pragma once

#include "game/villager.h"

namespace vc::game {

// The focus of the villager's strongest skill, compared in the order
// farming, hunting, mining, gathering, crafting, magic (Channeling),
// building, repairing (Repair), politics, combat (Guarding); a later skill
// wins only when strictly greater. Never Idle or Hauling.
WorkFocus preferred_work_focus(const Villager &villager);

}  // namespace vc::game
