// The page message bridge: each view's content manager carries the bridge
// script (bridge_script.h) for the program's own pages and the handler of the
// messages it posts. A message is a call, routed through the grant check of
// the view's window and answered with one reply line, or an internal request
// of the page's window frame (dragging, maximising).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app/shell/gobject_ptr.h"

namespace vc::app::shell {

// The content manager for the view of the window `label`: calls made from
// it carry that label, whatever the message says.
GObjectPtr<WebKitUserContentManager> make_bridge_content_manager(const std::string &label);

}  // namespace vc::app::shell
