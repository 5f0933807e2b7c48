// Command bodies of the game. Replies are the snapshot's own JSON text
// (written by snapshot_json), never re-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "game/runtime_state.h"
#include "game/terrain.h"

namespace vc::game {

// Reads the "terrainMask" argument: an object with "cols", "rows" and
// "tiles" (other keys ignored) or the array [cols, rows, tiles]; cols and
// rows signed 32-bit integers, tiles the four tile names. The mask must have
// positive sizes, at most kMaxTerrainCells tiles and exactly cols x rows of
// them. The error is the reason text of the argument message.
Result<TerrainMask> read_terrain_mask_arg(const Json &value);

// Milliseconds since the Unix epoch (0 before it): the seed of a world made
// without one.
std::uint64_t clock_seed();

// Generates a new world (seed absent: clock_seed()), replaces the stored
// world and snapshot, and answers with the snapshot's JSON text.
Result<std::string> game_new_world(GameRuntimeState &state, std::optional<std::uint64_t> seed,
                                   std::optional<TerrainMask> mask);

// Advances the stored world by one tick of `delta_ms` (clamped by the
// tick), caches the new snapshot and answers with its JSON text. Without a
// world: "Game world not initialized", and nothing changes.
Result<std::string> game_tick(GameRuntimeState &state, std::uint32_t delta_ms);

// Plays the hand card with this instance id (see cards/card_play.h),
// caches the new snapshot and answers with its JSON text. A card that is not
// in the hand, or whose target is gone, is recorded as the play's outcome;
// only a missing world is an error ("Game world not initialized").
Result<std::string> game_play_card(GameRuntimeState &state, std::string_view card_instance_id);

// The message of a tick or card play before any world was made.
inline constexpr const char *kWorldNotInitializedMessage = "Game world not initialized";

// The cached snapshot's JSON text, or "null" when no world was made.
Result<std::string> game_get_world(GameRuntimeState &state);

}  // namespace vc::game
