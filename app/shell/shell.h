// The desktop program: start-up with GTK, the windows and the event loop.
#pragma once

#include <memory>

#include "app/state_registry.h"

namespace vc::app::shell {

// Runs the program until its event loop ends; returns the exit code.
int run_application(std::unique_ptr<StateRegistry> states, int argc, char **argv);

}  // namespace vc::app::shell
