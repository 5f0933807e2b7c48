// The desktop program: start-up with GTK, the windows and the event loop.
#pragma once

#include <memory>

#include "app/state_registry.h"

namespace vc::app::shell {

// How the program may be started.
struct RunOptions {
  // Offers the --automation switch (a WebDriver controls the windows, and the
  // web inspector is on). Only the page tests' host of the program sets it:
  // the program a user runs has no such switch.
  bool offer_automation = false;
};

// Runs the program until its event loop ends; returns the exit code.
int run_application(std::unique_ptr<StateRegistry> states, int argc, char **argv, RunOptions options = {});

}  // namespace vc::app::shell
