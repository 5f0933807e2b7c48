#include "game/commands.h"

namespace vc::game {

Result<OrderedJson> game_get_world(GameRuntimeState &state) {
  VC_TRY(auto data, state.data.lock());
  if (!data->snapshot) return OrderedJson();
  return *data->snapshot;
}

}  // namespace vc::game
