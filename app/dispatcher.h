// The command dispatcher and the road of one call from a page to its reply:
// the window's grant check, then the dispatcher, then exactly one reply.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/invoke.h"

namespace vc::app {

struct PermissionData;

// Selects the command by length (9 to 28 characters) and exact name. On a
// match the invoke is taken over (moved from) and true is returned; the reply
// comes from the command, now or later. Otherwise the invoke is left as it was
// and false is returned. A queued command gets its bounds here: a cancel
// token of its own, cancelled when the program stops, and the deadline of its
// table entry, counted from its start.
bool invoke_handler(Invoke &invoke);

// For tests: the queued command's deadline is `deadline` (none: its own).
void set_queued_deadline_for_tests(std::string_view command, std::optional<std::chrono::milliseconds> deadline);

// A plugin's handler for "plugin:<name>|<command>" calls; `command` is the
// part after the bar. The desktop shell installs the plugins.
using PluginHandler = std::function<void(const std::string &command, Invoke &invoke)>;
void install_plugin(const std::string &name, PluginHandler handler);

// Where a call comes from.
struct CallSource {
  std::string window_label;
  bool local_origin = true;  // the program's own pages (not a remote address)
};

// One call as a page makes it: the grant check of the calling window, then the
// plugin or the dispatcher; refusals and unknown names are answered here.
void route_call(const PermissionData &permissions, const CallSource &source, Invoke invoke);

}  // namespace vc::app
