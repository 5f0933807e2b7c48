// Windows and their web views, by label. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/state_registry.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::app::shell {

// The fixed origin of the program's own pages. Web storage and the browser
// database are bound to it, so it must never change.
inline constexpr const char *kAppScheme = "vellumcraft-app";
inline constexpr const char *kAppOrigin = "vellumcraft-app://localhost";

struct WindowOptions {
  std::string label;
  std::string url;  // a page of the asset table ("index.html", "/game") or an absolute URL
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool decorations = true;
  bool resizable = true;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
};

struct ShellWindow {
  std::string label;
  GtkWindow *window = nullptr;
  WebKitWebView *view = nullptr;
  std::vector<std::string> listening;  // event names the page listens to
};

// Makes post_to_main() hand work to the GTK main loop, in posting order.
void install_main_poster();

// Set once at start-up.
void init_windows(GtkApplication *app, const AppContext *context, StateRegistry *states);
const AppContext &app_context();
GtkApplication *gtk_app();

Result<ShellWindow *> create_window(const WindowOptions &options);
// The windows the embedded configuration creates at start ("main").
Status create_start_windows();

// Under a WebDriver (the --automation switch): views are created controlled by
// automation and the driver's session gets the main window's view.
void set_automation_mode(bool on);
ShellWindow *find_window(const std::string &label);
std::vector<ShellWindow *> all_windows();

// Delivers an event to the pages that listen for it, in emission order.
// `target` limits it to one window label. Main thread.
void deliver_event(const std::string &name, const OrderedJson &payload, const std::string *target = nullptr);
// Records that the page of `label` listens to `event` (and delivers what was
// held for it).
void page_listens(const std::string &label, const std::string &event);
void page_unlistens(const std::string &label, const std::string &event);

// The per-user data folder of the program: $XDG_DATA_HOME/<app identifier>.
std::string app_data_dir();

// Page URL for an asset-table page.
std::string app_url(const std::string &page);

}  // namespace vc::app::shell
