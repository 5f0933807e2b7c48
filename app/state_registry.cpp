/*
 * Registers the application's states at start-up and ends the process when a lookup finds none.
 */
#include "app/state_registry.h"

#include <cstdio>
#include <cstdlib>

#include "analyzer/analyze_state.h"
#include "bridge/studio_state.h"
#include "game/runtime_state.h"

namespace vc::app {

void StateRegistry::missing(const char *type_name) {
  std::fprintf(stderr, "state not managed for field on command: %s\n", type_name);
  std::abort();
}

// A second call on the same registry fails at the first state, since its type is already a key.
Status register_app_states(StateRegistry &registry) {
  VC_TRY_STATUS(registry.manage(std::make_unique<analyzer::RepoAnalyzeState>()));
  VC_TRY_STATUS(registry.manage(std::make_unique<game::GameRuntimeState>()));
  VC_TRY_STATUS(registry.manage(std::make_unique<bridge::StudioRuntimeState>()));
  return {};
}

}  // namespace vc::app
