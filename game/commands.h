// Command bodies of the game.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "game/runtime_state.h"

namespace vc::game {

// The cached snapshot, or null when no world was made.
Result<OrderedJson> game_get_world(GameRuntimeState &state);

}  // namespace vc::game
