// The snapshot projection: the world as the game window sees it, with id
// lists turned into counts and labels and scores derived from villagers,
// households and plans.
#pragma once

#include "game/snapshot.h"
#include "game/world.h"

namespace vc::game {

// The snapshot of the world; reads it and changes nothing.
GameRuntimeSnapshot build_world_snapshot(const GameWorld &world);

// A deep copy, every list in the same order.
GameRuntimeSnapshot clone_world_snapshot(const GameRuntimeSnapshot &snapshot);

}  // namespace vc::game
