// The JSON text of the world snapshot, written in one pass without a
// document tree: compact, keys always present and in a fixed order, null for
// absent values and non-finite floats, every float in its shortest
// round-trip form (base/json_writer.h). The same snapshot gives the same
// bytes on every build.
#pragma once

#include <string>

#include "base/result.h"
#include "game/snapshot.h"

namespace vc::game {

// Appends the snapshot's JSON to `out`. Content never fails; only a failure
// to grow the buffer does, and then `out` is cut back to its length before
// the call and the error's text is returned.
Status write_world_snapshot(const GameRuntimeSnapshot &snapshot, std::string &out);

// The snapshot's JSON as a new string (initial capacity 128 bytes).
Result<std::string> world_snapshot_json(const GameRuntimeSnapshot &snapshot);

}  // namespace vc::game
