#include "analyzer/commands.h"
#include "app/args.h"
#include "app/command_table.h"
#include "app/state_registry.h"

namespace vc::app {
namespace {

void arm_cancel_analyze_folder(Invoke &inv) {
  auto &state = inv.states->get<analyzer::RepoAnalyzeState>();
  Args args(inv);
  VC_ARG(std::string request_id, inv, args.string("requestId"));
  inv.reply.finish(analyzer::cancel_analyze_folder(state, request_id));
}

constexpr CommandEntry kCommands[] = {
    {"cancel_analyze_folder", Mode::Sync, arm_cancel_analyze_folder},
};

}  // namespace

std::span<const CommandEntry> analyzer_commands() { return kCommands; }

}  // namespace vc::app
