// The game's managed state: the current world and its cached snapshot.
// Either both are absent (no world made yet) or the snapshot is the
// projection of the world as it stood after the last command that changed
// it. A command failing abnormally while it holds the lock poisons it;
// every later game command then answers "Game runtime state lock poisoned".
#pragma once

#include <memory>
#include <optional>

#include "base/guarded.h"
#include "game/snapshot.h"
#include "game/world.h"

namespace vc::game {

struct GameRuntimeData {
  std::optional<GameWorld> world;
  // Never changed once built: the reply of the command that built it and
  // later reads share it instead of copying it.
  std::shared_ptr<const GameRuntimeSnapshot> snapshot;
};

struct GameRuntimeState {
  static constexpr const char *kTypeName = "vellumcraft::game::GameRuntimeState";
  Guarded<GameRuntimeData> data{"Game runtime state lock poisoned"};
};

}  // namespace vc::game
