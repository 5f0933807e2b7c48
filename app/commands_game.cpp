#include "app/args.h"
#include "app/command_table.h"
#include "app/state_registry.h"
#include "game/commands.h"

namespace vc::app {
namespace {

// Game replies are the snapshot writer's own JSON text, sent on unchanged.
void finish_raw(Invoke &inv, Result<std::string> result) {
  if (!result.ok()) return inv.reply.reject(result.error());
  inv.reply.resolve_raw(std::move(result).value());
}

void arm_game_new_world(Invoke &inv) {
  auto &state = inv.states->get<game::GameRuntimeState>();
  const Args args(inv);
  VC_ARG(auto seed, inv, args.optional_u64("seed"));
  if (Status once = args.no_repeated_keys("terrainMask"); !once.ok()) return inv.reply.reject(once.error());
  VC_ARG(auto mask, inv, args.optional_record<game::TerrainMask>("terrainMask", game::read_terrain_mask_arg));
  finish_raw(inv, game::game_new_world(state, seed, std::move(mask)));
}

void arm_game_get_world(Invoke &inv) {
  auto &state = inv.states->get<game::GameRuntimeState>();
  finish_raw(inv, game::game_get_world(state));
}

// The step is read before the state is locked: a bad argument never reaches
// the world.
void arm_game_tick(Invoke &inv) {
  auto &state = inv.states->get<game::GameRuntimeState>();
  const Args args(inv);
  VC_ARG(const std::uint32_t delta_ms, inv, args.u32("deltaMs"));
  finish_raw(inv, game::game_tick(state, delta_ms));
}

// The id is read before the state is locked, like the tick's step.
void arm_game_play_card(Invoke &inv) {
  auto &state = inv.states->get<game::GameRuntimeState>();
  const Args args(inv);
  VC_ARG(const std::string id, inv, args.string("cardInstanceId"));
  finish_raw(inv, game::game_play_card(state, id));
}

constexpr CommandEntry kCommands[] = {
    {"game_new_world", Mode::Sync, arm_game_new_world,
     {"game-runtime", "{ seed?: number; terrainMask?: TerrainMask }", "GameSnapshot"}},
    // Null before the first world.
    {"game_get_world", Mode::Sync, arm_game_get_world, {"game-runtime", kNoArgs, "GameSnapshot | null"}},
    {"game_tick", Mode::Sync, arm_game_tick, {"game-runtime", "{ deltaMs: number }", "GameSnapshot"}},
    {"game_play_card", Mode::Sync, arm_game_play_card,
     {"game-runtime", "{ cardInstanceId: string }", "GameSnapshot"}},
};

}  // namespace

std::span<const CommandEntry> game_commands() { return kCommands; }

}  // namespace vc::app
