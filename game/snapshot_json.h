// The JSON text of the world snapshot, written in one pass without a
// document tree: compact, keys always present and in a fixed order, null for
// absent values and non-finite floats, every float in its shortest
// round-trip form. The same snapshot gives the same bytes on every build.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "game/snapshot.h"

namespace vc::game {

// Appends the snapshot's JSON to `out`. Content never fails; only a failure
// to grow the buffer does, and then `out` is cut back to its length before
// the call and the error's text is returned.
Status write_world_snapshot(const GameRuntimeSnapshot &snapshot, std::string &out);

// The snapshot's JSON as a new string (initial capacity 128 bytes).
Result<std::string> world_snapshot_json(const GameRuntimeSnapshot &snapshot);

// A float as the snapshot writes it: null when not finite, 0.0 / -0.0 for
// zeros, otherwise the shortest round-trip digits, in plain notation for
// decimal exponents -6..12 (always with a point: 3.0, 0.25) and in
// scientific notation beyond (1e+13, 1.5e-7, 3.4028235e+38).
void append_json_f32(std::string &out, float value);

// A string in quotes: \" \\ \b \f \n \r \t, other bytes below 0x20 as
// \u00xx (lower-case hex), every other byte copied unchanged.
void append_json_string(std::string &out, std::string_view text);

}  // namespace vc::game
