#include "app/args.h"
#include "app/command_table.h"
#include "app/state_registry.h"
#include "game/commands.h"

namespace vc::app {
namespace {

void arm_game_get_world(Invoke &inv) {
  auto &state = inv.states->get<game::GameRuntimeState>();
  inv.reply.finish(game::game_get_world(state));
}

constexpr CommandEntry kCommands[] = {
    {"game_get_world", Mode::Sync, arm_game_get_world},
};

}  // namespace

std::span<const CommandEntry> game_commands() { return kCommands; }

}  // namespace vc::app
