// Start-up steps shared by the program and the vc-invoke tool.
#pragma once

#include <chrono>
#include <memory>

#include "app/context.h"
#include "app/state_registry.h"

namespace vc::app {

// Builds the application context on its own thread with an 8 MiB stack and
// waits for it. Exits the process as start-up requires when the thread cannot
// be created or the build fails.
std::unique_ptr<AppContext> build_context_on_thread(const AssetTable *assets);

// The headless part of start-up: the exit guard (base/exit_guard.h), `.env`
// loading from the working directory, then the managed states. Exits on a
// fatal error. Call it first thing in main, before any thread starts.
void prepare_process(StateRegistry &states);

// How long, at most, the program's end waits for its work.
inline constexpr std::chrono::milliseconds kStopGrace{500};
inline constexpr std::chrono::milliseconds kStopLimit{1500};

// The end of the program's work, as it shuts down: every queued and running
// command is cancelled (its child processes end with it), the children kept
// in the background and every studio session's runner are ended (SIGTERM,
// then SIGKILL after `grace`) and the sessions' folders removed, running
// folder analyses are cancelled, events go nowhere, and the pools are joined.
// False when some task was still running `limit` after the call began: the
// program should then leave at once (std::_Exit) rather than destroy what
// that task still uses; the exit guard ends what is left.
bool stop_work(StateRegistry &states, std::chrono::milliseconds grace = kStopGrace,
               std::chrono::milliseconds limit = kStopLimit);

}  // namespace vc::app
