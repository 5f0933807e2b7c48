// Windows and their web views, by label: the program's window records, its
// web context and the app's origin. Main thread only. The messages of the
// pages go through page_bridge.h, events to them through event_delivery.h.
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
// The program's main window: closing it ends the program.
inline constexpr const char *kMainLabel = "main";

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

// Set once at start-up.
void init_windows(GtkApplication *app, const AppContext *context, StateRegistry *states);
const AppContext &app_context();
StateRegistry *app_states();
GtkApplication *gtk_app();

Result<ShellWindow *> create_window(const WindowOptions &options);
// The windows the embedded configuration creates at start ("main").
Status create_start_windows();

// Under a WebDriver (the --automation switch): views are created controlled by
// automation and the driver's session gets the main window's view.
void set_automation_mode(bool on);
// The web inspector and its menu entries: only under a WebDriver or in a
// debug build.
bool developer_extras();

// Whether a window or a frame of it may load `uri`: a page of the app's
// origin, a blob of it, or an empty or inline frame document.
bool stays_in_app(const std::string &uri);

// Whether `uri` is a studio preview served by the runner of an open session
// (the one page of another origin that a frame of a window may show).
bool shows_studio_preview(const std::string &uri);

// The edge or corner of a `width` x `height` area that a point within
// `border` pixels of its rim is on (the last `corner` pixels of an edge count
// as the corner); none inside.
std::optional<GdkWindowEdge> resize_edge(int x, int y, int width, int height, int border, int corner);
// Gives `widget`, the content of a window without system decorations, the
// window's resize borders.
void connect_resize_edges(GtkWidget *widget);

// Removes from a web view's context menu every entry but cut, copy, paste
// and select all, and those too unless the menu is for a text field.
void keep_editing_entries(WebKitContextMenu *menu, bool editable);
ShellWindow *find_window(const std::string &label);
std::vector<ShellWindow *> all_windows();

// Whether the window shows a page of the program's own origin (not a remote
// address).
bool shows_own_page(const ShellWindow &win);

// Maximises the window, or restores it when it is maximised.
void toggle_maximized(GtkWindow *window);

// The per-user data folder of the program: $XDG_DATA_HOME/<app identifier>.
std::string app_data_dir();

// Page URL for an asset-table page.
std::string app_url(const std::string &page);

}  // namespace vc::app::shell
