// Application events from the back end to the pages ("qel:..." names).
// The desktop shell installs the sink that delivers them to the windows, in
// order; without a sink (tests, tools) events are dropped unless a test
// installs its own. emit_event never blocks the caller on a page.
#pragma once

#include <functional>
#include <string>

#include "base/json.h"

namespace vc {

using EventSink = std::function<void(const std::string &name, const OrderedJson &payload)>;

// Installs `sink` (none: events are dropped). Returns once no call of the
// sink it replaces is still running, so that whatever that sink used may go
// (a call that is running on this very thread is not waited for).
void set_event_sink(EventSink sink);
void emit_event(const std::string &name, const OrderedJson &payload);

}  // namespace vc
