// Serving the program's own origin from the embedded asset table.
#pragma once

#include <webkit2/webkit2.h>

namespace vc::app::shell {

// Registers the app scheme on the web context: requests are answered from the
// asset table with the lookup's fallbacks; the scheme is treated as a secure,
// CORS-enabled origin so web storage and the browser database work.
void register_asset_scheme(WebKitWebContext *context);

}  // namespace vc::app::shell
