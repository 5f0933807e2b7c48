// The game's managed state: the current world and its cached snapshot.
#pragma once

#include <memory>
#include <optional>

#include "base/guarded.h"
#include "base/json.h"

namespace vc::game {

struct GameWorld;

struct GameRuntimeData {
  std::shared_ptr<GameWorld> world;
  // The JSON snapshot of the world as last sent to the front end.
  std::optional<OrderedJson> snapshot;
};

struct GameRuntimeState {
  static constexpr const char *kTypeName = "vellumcraft::game::GameRuntimeState";
  Guarded<GameRuntimeData> data{"Game runtime state lock poisoned"};
};

}  // namespace vc::game
