// Events from the back end to the pages. Each window's page says which event
// names it listens to ("plugin:event|listen"); an event goes to the pages that
// listen for it, in emission order, through the bridge script. Work from other
// threads, events included, reaches the GTK main loop through post_to_main().
#pragma once

#include <cstddef>
#include <string>

#include "base/json.h"

namespace vc::app::shell {

// Makes post_to_main() hand work to the GTK main loop, in posting order.
void install_main_poster();

// Delivers an event to the pages that listen for it, in emission order.
// `target` limits it to one window label. Deep links that no page listens to
// yet wait for the first listener. Main thread.
void deliver_event(const std::string &name, const OrderedJson &payload, const std::string *target = nullptr);
// How many events of `name` wait for a listener (at most 16: the oldest
// give way).
std::size_t held_events(const std::string &name);
// Records that the page of `label` listens to `event` (and delivers what was
// held for it).
void page_listens(const std::string &label, const std::string &event);
void page_unlistens(const std::string &label, const std::string &event);

}  // namespace vc::app::shell
