// Summary figures of every village, derived afresh from the world: living
// population, political temperature, morale, food security, danger and
// structure count; an empty settlement becomes a claimable ruin.
#pragma once

#include "game/world.h"

namespace vc::game {

// Recomputes the figures of every village from its living villagers, the
// ecology and creature tables and its plan. Writes only village records.
void refresh_world_metrics(GameWorld &world);

// What an empty village loses of its stores: rationing turns "strict", the
// preserved food and every head of livestock but the pen and barn room go.
void reset_empty_village_stores(VillageFoodSystem &food_system, VillageLivestock &livestock);

}  // namespace vc::game
