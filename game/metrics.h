// Summary figures of every village, derived afresh from the world: living
// population, political temperature, morale, food security, danger and
// structure count; an empty settlement becomes a claimable ruin.
#pragma once

#include "game/world.h"

namespace vc::game {

// Recomputes the figures of every village from its living villagers, the
// ecology and creature tables and its plan. Writes only village records.
void refresh_world_metrics(GameWorld &world);

}  // namespace vc::game
