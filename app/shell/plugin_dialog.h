// The page's own alert() and confirm() as native dialogs.
#pragma once

#include <webkit2/webkit2.h>

namespace vc::app::shell {

// Shows the view's alert() and confirm() as GTK message dialogs, modal to the
// view's window, instead of the web view's built-in ones. Other script
// dialogs (prompt, leaving the page) keep the web view's own. Call once per
// view, when the window is created.
void connect_page_dialogs(WebKitWebView *view);

}  // namespace vc::app::shell
