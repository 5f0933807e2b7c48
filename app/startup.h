// Start-up steps shared by the program and the vc-invoke tool.
#pragma once

#include <memory>

#include "app/context.h"
#include "app/state_registry.h"

namespace vc::app {

// Builds the application context on its own thread with an 8 MiB stack and
// waits for it. Exits the process as start-up requires when the thread cannot
// be created or the build fails.
std::unique_ptr<AppContext> build_context_on_thread(const AssetTable *assets);

// The headless part of start-up: `.env` loading from the working directory,
// then the managed states. Exits on a fatal error.
void prepare_process(StateRegistry &states);

}  // namespace vc::app
