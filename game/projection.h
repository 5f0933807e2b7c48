// The snapshot projection: the world as the game window sees it, with id
// lists turned into counts and labels and scores derived from villagers,
// households and plans.
#pragma once

#include <memory>

#include "game/snapshot.h"
#include "game/world.h"

namespace vc::game {

// The snapshot of the world; reads it and changes nothing.
GameRuntimeSnapshot build_world_snapshot(const GameWorld &world);

// The copy the game state keeps of a snapshot: it never changes, so the
// command's reply and later reads share it instead of copying it.
std::shared_ptr<const GameRuntimeSnapshot> clone_world_snapshot(GameRuntimeSnapshot snapshot);

}  // namespace vc::game
