/*
 * Runs the commands that create, advance, change and read one shared game world, and checks
 * terrain masks that arrive as JSON. The changing commands follow one path: take the lock on
 * state.data, work on the world, build a snapshot from it, store that snapshot, and turn it into
 * JSON once the lock is released. Ticks and card plays need a world that game_new_world has stored
 * and otherwise return a failed precondition. game_get_world only reads the stored snapshot and
 * never touches the world itself.
 */
#include "game/commands.h"

#include <chrono>
#include <exception>
#include <utility>

#include "game/bootstrap.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/cards/card_play.h"
#include "game/tick.h"

namespace vc::game {
namespace {

// Accepts JSON integers only, so 3.0 is refused. The range is checked in 64 bits before narrowing:
// 2147483648 is an error instead of wrapping. Zero and negative sizes pass here and are refused by
// read_terrain_mask_arg.
Result<std::int32_t> read_size(const Json &value) {
  if (!value.is_number_integer()) return Error::invalid_argument(invalid_type(value, "i32"));
  VC_TRY(const std::int64_t v, read_i64(value));
  if (v < INT32_MIN || v > INT32_MAX) return Error::invalid_argument(invalid_value(value, "i32"));
  return static_cast<std::int32_t>(v);
}

Result<std::vector<TileClass>> read_tiles(const Json &value) {
  if (!value.is_array()) return Error::invalid_argument(invalid_type(value, "a sequence"));
  std::vector<TileClass> tiles;
  tiles.reserve(value.size());
  for (const Json &item : value) {
    if (!item.is_string()) return Error::invalid_argument(invalid_type(item, "a string"));
    const auto &name = item.get_ref<const std::string &>();
    const auto tile = parse_tile_class(name);
    if (!tile) return Error::invalid_argument(unknown_tile_class_message(name));
    tiles.push_back(*tile);
  }
  return tiles;
}

// Takes an object with named fields or an array of exactly three values in the order cols, rows,
// tiles.
Result<TerrainMask> parse_terrain_mask(const Json &value) {
  const Json *cols = nullptr;
  const Json *rows = nullptr;
  const Json *tiles = nullptr;
  if (value.is_object()) {
    // Must come before the lookups below, because indexing a const JSON object with a missing key
    // is undefined.
    for (const char *key : {"cols", "rows", "tiles"}) {
      if (!value.contains(key)) return Error::invalid_argument(missing_field(key));
    }
    cols = &value["cols"];
    rows = &value["rows"];
    tiles = &value["tiles"];
  } else if (value.is_array()) {
    if (value.size() != 3) {
      return Error::invalid_argument("invalid length " + std::to_string(value.size()) +
                                     ", expected struct TerrainMask with 3 elements");
    }
    cols = &value[0];
    rows = &value[1];
    tiles = &value[2];
  } else {
    return Error::invalid_argument(invalid_type(value, "struct TerrainMask"));
  }
  TerrainMask mask;
  VC_TRY(mask.cols, read_size(*cols));
  VC_TRY(mask.rows, read_size(*rows));
  VC_TRY(mask.tiles, read_tiles(*tiles));
  return mask;
}

}  // namespace

Result<TerrainMask> read_terrain_mask_arg(const Json &value) {
  VC_TRY(TerrainMask mask, parse_terrain_mask(value));
  const std::string size = std::to_string(mask.cols) + " x " + std::to_string(mask.rows);
  // Must precede the product: -2 x -3 would give 6 cells and could match a list of six tiles.
  if (mask.cols <= 0 || mask.rows <= 0) {
    return Error::invalid_argument("terrain mask of " + size + " tiles: cols and rows must be positive");
  }
  // Widened before multiplying, since 65536 x 65536 already overflows 32 bits.
  const std::int64_t cells = static_cast<std::int64_t>(mask.cols) * mask.rows;
  if (cells > kMaxTerrainCells) {
    return Error::resource_exhausted("terrain mask of " + size + " tiles exceeds the limit of " +
                                     std::to_string(kMaxTerrainCells) + " tiles");
  }
  if (static_cast<std::int64_t>(mask.tiles.size()) != cells) {
    return Error::invalid_argument("terrain mask of " + size + " tiles has " + std::to_string(mask.tiles.size()) +
                                   " tiles, expected " + std::to_string(cells));
  }
  return mask;
}

// Milliseconds since the epoch, or 0 for a clock set before it; two calls within the same
// millisecond give the same seed.
std::uint64_t clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Result<std::string> game_new_world(GameRuntimeState &state, std::optional<std::uint64_t> seed,
                                   std::optional<TerrainMask> mask) {
  // Tests whether a seed was given, not its value, so an explicit 0 is used as it is.
  const std::uint64_t s = seed ? *seed : clock_seed();
  std::shared_ptr<const GameRuntimeSnapshot> snapshot;
  try {
    VC_TRY(auto lock, state.data.lock());
    // World and snapshot are both finished in locals before either is stored, so an exception
    // during generation leaves the previous pair in place.
    GameWorld world = generate_world(s, std::move(mask));
    snapshot = clone_world_snapshot(build_world_snapshot(world));
    lock->world = std::move(world);
    lock->snapshot = snapshot;
  } catch (const std::exception &e) {
    // The lock was released by the unwinding, which marked it poisoned.
    return Error::internal(std::string("World generation failed: ") + e.what());
  }
  return world_snapshot_json(*snapshot);
}

Result<std::string> game_tick(GameRuntimeState &state, std::uint32_t delta_ms) {
  std::shared_ptr<const GameRuntimeSnapshot> snapshot;
  try {
    VC_TRY(auto lock, state.data.lock());
    if (!lock->world) return Error::failed_precondition(kWorldNotInitializedMessage);
    // Works on the stored world in place, unlike game_new_world, so an exception partway can leave
    // the world changed while the stored snapshot is still the old one.
    tick_world(*lock->world, delta_ms);
    snapshot = clone_world_snapshot(build_world_snapshot(*lock->world));
    lock->snapshot = snapshot;
  } catch (const std::exception &e) {
    // The lock was released by the unwinding, which marked it poisoned.
    return Error::internal(std::string("The tick failed: ") + e.what());
  }
  return world_snapshot_json(*snapshot);
}

Result<std::string> game_play_card(GameRuntimeState &state, std::string_view card_instance_id) {
  std::shared_ptr<const GameRuntimeSnapshot> snapshot;
  try {
    VC_TRY(auto lock, state.data.lock());
    if (!lock->world) return Error::failed_precondition(kWorldNotInitializedMessage);
    play_world_card(*lock->world, card_instance_id);
    // Built after the card is played, so the returned JSON already shows its effect.
    snapshot = clone_world_snapshot(build_world_snapshot(*lock->world));
    lock->snapshot = snapshot;
  } catch (const std::exception &e) {
    // The lock was released by the unwinding, which marked it poisoned.
    return Error::internal(std::string("The card play failed: ") + e.what());
  }
  return world_snapshot_json(*snapshot);
}

Result<std::string> game_get_world(GameRuntimeState &state) {
  std::shared_ptr<const GameRuntimeSnapshot> copy;
  try {
    VC_TRY(auto lock, state.data.lock());
    // Having no world yet is not an error here: the caller gets the JSON text null.
    if (!lock->snapshot) return std::string("null");
    // Copies only the shared pointer, which keeps the lock brief. Other commands replace the
    // stored pointer and do not edit the const snapshot, so this one stays valid while it is
    // serialized.
    copy = lock->snapshot;
  } catch (const std::exception &e) {
    return Error::internal(std::string("Reading the world failed: ") + e.what());
  }
  return world_snapshot_json(*copy);
}

}  // namespace vc::game
