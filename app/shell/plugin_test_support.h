// Support for the plugin tests: calls made the way a page makes them, and
// the GLib main loop run while waiting for their replies.
#pragma once

#include <functional>
#include <string>

#include "base/json.h"

namespace vc::app::shell::plugin_test {

struct CallResult {
  bool ok = false;
  OrderedJson value;  // the result, or the failure message
  bool answered = false;
};

// Routes "plugin:<name>|<command>" from the window through the grant check
// to the installed plugin and waits for the reply. With `grant` the command is
// granted to the window for this call (for plugins that no window may call).
CallResult call(const std::string &command, const Json &args, const std::string &window = "main",
                bool grant = false, int timeout_ms = 10000);
// The same, without waiting: `done` gets the reply.
void call_async(const std::string &command, const Json &args, std::function<void(CallResult)> done,
                const std::string &window = "main");

// Runs the main context until `done` holds; false on time-out.
bool pump_until(const std::function<bool()> &done, int timeout_ms = 10000);

// Whether GTK could open the display; tests that show widgets skip without.
bool have_display();

// The private folder holding the test run's XDG folders
// (data/, config/, cache/, home/).
const std::string &test_root();

}  // namespace vc::app::shell::plugin_test

#define VC_REQUIRE_DISPLAY()                                                          \
  do {                                                                                \
    if (!::vc::app::shell::plugin_test::have_display()) GTEST_SKIP() << "no X display (run under Xvfb)"; \
  } while (0)
