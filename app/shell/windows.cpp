/*
 * Creates the GTK windows, each with one web view, and decides what they may load, show and open.
 * One shared Shell object holds the application, the configuration, the web context and the
 * windows by label. init_windows() must fill it before a window is created, and
 * set_automation_mode() must come before the first one, because the web context is built once and
 * kept. create_window() connects the handlers, and those that need to know their window receive
 * its label; on_window_destroy() takes the window out of the map again. Nothing is locked, so the
 * shared state belongs to the GTK main thread.
 */
#include "app/shell/windows.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "app/shell/asset_scheme.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/page_bridge.h"
#include "app/shell/plugin_dialog.h"
#include "app/shell/plugin_shell.h"
#include "app/shell/signals.h"
#include "bridge/studio_session.h"
#include "config/settings.h"

namespace vc::app::shell {
namespace {

// The three plain pointers are borrowed from the caller of init_windows() and must outlive the
// windows. The web context and the ShellWindow records are owned here, while the widgets a record
// points to belong to GTK and go when the window is destroyed.
struct Shell {
  GtkApplication *app = nullptr;
  const AppContext *context = nullptr;
  StateRegistry *states = nullptr;
  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;
  bool automation = false;
  // Views the driver has asked for so far; it also supplies the number in the labels of extra
  // windows.
  int automation_views = 0;
};

Shell &shell() {
  static Shell s;
  return s;
}

// The driver's first browsing context is the main window; later ones get
// windows of their own (labels that no grant names).
WebKitWebView *on_automation_create_view(WebKitAutomationSession *, gpointer) {
  Shell &s = shell();
  // The counter is raised before the label is made: the first request turns 0 into 1 and gets the
  // main window, the second makes it 2 and gets "automation-2". "automation-1" appears only when
  // the first request finds no main window.
  if (s.automation_views++ == 0) {
    // The driver may ask before the start windows exist. Creating them here does no harm to a
    // later start, since create_start_windows() skips labels that are already in use.
    if (find_window(kMainLabel) == nullptr) (void)create_start_windows();
    if (ShellWindow *main = find_window(kMainLabel)) return main->view;
  }
  WindowOptions o;
  o.label = "automation-" + std::to_string(s.automation_views);
  o.url = "index.html";
  o.title = "vellumcraft";
  auto created = create_window(o);
  return created.ok() ? (*created)->view : nullptr;
}

void on_automation_started(WebKitWebContext *, WebKitAutomationSession *session, gpointer) {
  const AppInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "vellumcraft");
  webkit_application_info_set_version(info.get(), 1, 0, 0);
  webkit_automation_session_set_application_info(session, info.get());
  connect_signal(session, signals::kCreateWebView, on_automation_create_view);
}

// Built on first use and then shared by all views, so they have the same storage and cache. The
// automation flag is read at that moment, and setting it later does not change an existing
// context.
WebKitWebContext *web_context() {
  Shell &s = shell();
  if (s.web_context) return s.web_context.get();
  const std::string base = app_data_dir();
  const std::string web_data = base + "/webdata";
  const std::string web_cache = base + "/webcache";
  g_mkdir_with_parents(web_data.c_str(), 0700);
  const auto manager = adopt_object(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  s.web_context = adopt_object(webkit_web_context_new_with_website_data_manager(manager.get()));
  // The program's pages are served through this scheme, so it has to be registered before a view
  // can use the context to load one.
  register_asset_scheme(s.web_context.get());
  if (s.automation) {
    webkit_web_context_set_automation_allowed(s.web_context.get(), TRUE);
    connect_signal(s.web_context.get(), signals::kAutomationStarted, on_automation_started);
  }
  return s.web_context.get();
}

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer data) {
  // A new page starts with no listeners.
  if (event != WEBKIT_LOAD_STARTED) return;
  // The lookup gives null while the window is not in the map, which is so until create_window()
  // has stored it and again after on_window_destroy() has erased it.
  if (ShellWindow *win = find_window(*static_cast<std::string *>(data))) win->listening.clear();
}

// The windows show only the program's own pages. A link to a web, mail or
// phone address that the user follows goes to the system's default handler,
// under the window's own shell-open rules. The one page of another origin a
// window loads is a studio preview that the runner of an open session serves
// (the studio page shows it in a sandboxed frame, which may neither navigate
// the window nor open others; like every page of another origin it gets no
// page bridge). Every other load of another origin, in the window or in a
// frame of it, is refused.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // A response decision is not a navigation decision, so it has to leave before the cast below.
  // FALSE hands it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto *nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // A request for a new window does not pass here even for one of our own addresses. It counts as
  // followed below, is not sent to the system because it stays in the app, and ends up ignored.
  if (!new_window && stays_in_app(address)) return FALSE;
  const bool followed = new_window || webkit_navigation_action_get_navigation_type(action) ==
                                          WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The preview is allowed only for loads that are not a followed link. A click on a link to the
  // same address goes to open_link() like any other outside address.
  if (!followed && shows_studio_preview(address)) return FALSE;
  if (followed && !stays_in_app(address)) {
    if (Status opened = open_link(*static_cast<std::string *>(data), address); !opened.ok()) {
      std::fprintf(stderr, "vellumcraft: link not opened: %s\n", opened.error().c_str());
    }
  }
  // Ignoring the decision cancels the load, and TRUE keeps WebKit's default handler from deciding
  // again. This is also the end for outside addresses that were not followed, such as a script's
  // redirect.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView *, WebKitLoadEvent, const gchar *uri, GError *error, gpointer) {
  std::fprintf(stderr, "vellumcraft: failed to load %s: %s\n", uri ? uri : "", error ? error->message : "");
  // FALSE lets WebKit go on to show its own error page.
  return FALSE;
}

// A crashed page comes back instead of leaving an empty window.
void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "vellumcraft: the page's web process ended (%d); reloading\n", static_cast<int>(reason));
  webkit_web_view_reload(view);
}

// The context menu keeps the editing entries in text fields and offers
// nothing elsewhere.
gboolean on_context_menu(WebKitWebView *, WebKitContextMenu *menu, GdkEvent *, WebKitHitTestResult *hit, gpointer) {
  keep_editing_entries(menu, webkit_hit_test_result_context_is_editable(hit) != FALSE);
  // TRUE stops WebKit from showing the menu, so a right-click outside a text field does not open
  // an empty box.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// Resize borders of a window without system decorations: a press within a
// few pixels of an edge or a corner of its view starts GTK's resize drag, and
// the pointer shows the direction there.
constexpr int kResizeBorder = 5;
constexpr int kResizeCorner = 16;

bool resizes_from_edges(GtkWidget *widget) {
  GtkWidget *top = gtk_widget_get_toplevel(widget);
  // For a widget that is in no window, gtk_widget_get_toplevel() returns the topmost parent or the
  // widget itself, so this is tested before the cast to GtkWindow.
  if (!gtk_widget_is_toplevel(top)) return false;
  GtkWindow *window = GTK_WINDOW(top);
  return !gtk_window_get_decorated(window) && gtk_window_get_resizable(window) && !gtk_window_is_maximized(window);
}

std::optional<GdkWindowEdge> edge_at(GtkWidget *widget, double x, double y) {
  if (!resizes_from_edges(widget)) return std::nullopt;
  // The size is read at each event and so follows the window as it changes. Positions are cut to
  // whole pixels: 4.9 becomes 4 and still lies on a 5-pixel border.
  return resize_edge(static_cast<int>(x), static_cast<int>(y), gtk_widget_get_allocated_width(widget),
                     gtk_widget_get_allocated_height(widget), kResizeBorder, kResizeCorner);
}

const char *edge_cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

gboolean on_edge_press(GtkWidget *widget, GdkEventButton *event, gpointer) {
  // GDK reports double and triple clicks as event types of their own, in addition to the plain
  // presses, and they must not start a second drag. FALSE passes the press on to the page.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  // The drag works in screen coordinates, hence the root position. The button and the time
  // identify the press that it continues.
  gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean on_edge_motion(GtkWidget *widget, GdkEventMotion *event, gpointer) {
  GdkWindow *gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return FALSE;
  const auto edge = edge_at(widget, event->x, event->y);
  // The mark on the widget remembers that this handler set the cursor. Without it, each motion
  // inside the page would reset the cursor that the page has chosen.
  const bool shown = g_object_get_data(G_OBJECT(widget), "vc-edge-cursor") != nullptr;
  if (edge) {
    const auto cursor = adopt_object(gdk_cursor_new_from_name(gtk_widget_get_display(widget), edge_cursor_name(*edge)));
    gdk_window_set_cursor(gdk_window, cursor.get());
    g_object_set_data(G_OBJECT(widget), "vc-edge-cursor", GINT_TO_POINTER(1));
    // TRUE ends the handling here, so the web view does not see the motion and replace the resize
    // cursor with its own.
    return TRUE;
  }
  if (shown) {
    gdk_window_set_cursor(gdk_window, nullptr);
    g_object_set_data(G_OBJECT(widget), "vc-edge-cursor", nullptr);
  }
  return FALSE;
}

void on_window_destroy(GtkWidget *, gpointer data) {
  const std::string label = *static_cast<std::string *>(data);
  // Erased before the loop below, so all_windows() no longer lists the window that is being
  // destroyed. Pointers to its ShellWindow are invalid from here on.
  shell().windows.erase(label);
  // The program is its main window: closing it closes every other window,
  // and the application ends with its last window.
  if (label != kMainLabel) return;
  // Destroying a window runs this handler again and erases from the map, which would break a loop
  // over the map itself; all_windows() returns a separate list. The nested calls carry other
  // labels and return at the check above.
  for (ShellWindow *other : all_windows()) {
    if (other->window != nullptr) gtk_widget_destroy(GTK_WIDGET(other->window));
  }
}

}  // namespace

void init_windows(GtkApplication *app, const AppContext *context, StateRegistry *states) {
  shell().app = app;
  shell().context = context;
  shell().states = states;
}

// Valid only after init_windows(), because the pointer is null until then.
const AppContext &app_context() { return *shell().context; }
StateRegistry *app_states() { return shell().states; }
GtkApplication *gtk_app() { return shell().app; }

std::string app_data_dir() {
  return (std::filesystem::path(g_get_user_data_dir()) / config::build_settings().app_identifier).string();
}

std::string app_url(const std::string &page) {
  // A full address is kept as it is. "index.html" and "/index.html" both give the origin, one
  // slash and the name, and an empty page gives the origin with a slash.
  if (page.find("://") != std::string::npos) return page;
  return std::string(kAppOrigin) + (page.starts_with("/") ? "" : "/") + page;
}

Result<ShellWindow *> create_window(const WindowOptions &o) {
  Shell &s = shell();
  // Tested before anything is built, so a duplicate label leaves no half-made window behind.
  if (s.windows.count(o.label) != 0) {
    return Error::already_exists("a window with label `" + o.label + "` already exists");
  }
  auto win = std::make_unique<ShellWindow>();
  win->label = o.label;

  GtkWidget *window = gtk_application_window_new(s.app);
  win->window = GTK_WINDOW(window);
  gtk_window_set_title(win->window, o.title.c_str());
  gtk_window_set_default_size(win->window, o.width, o.height);
  gtk_window_set_decorated(win->window, o.decorations);
  gtk_window_set_resizable(win->window, o.resizable);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = o.min_width;
    hints.min_height = o.min_height;
    gtk_window_set_geometry_hints(win->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (o.center) gtk_window_set_position(win->window, GTK_WIN_POS_CENTER);
  if (!s.context->default_window_icon.empty()) {
    const GBytesPtr bytes(g_bytes_new(s.context->default_window_icon.data(), s.context->default_window_icon.size()));
    // The icon is raw RGBA, not an image file: 32 x 32 pixels of 4 bytes in rows of 128, so the
    // data has to hold 4096 bytes.
    const auto icon = adopt_object(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    gtk_window_set_icon(win->window, icon.get());
  }

  // Handlers of the window's signals each get a copy of the label, freed
  // with their connection.
  const auto label = [&] { return std::make_unique<std::string>(o.label); };
  const auto ucm = make_bridge_content_manager(o.label);
  // These properties can be given only while the view is being constructed, which is why it is
  // made with g_object_new(). The container takes over the new view when it is added below.
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                           "user-content-manager", ucm.get(), "is-controlled-by-automation",
                                           s.automation ? TRUE : FALSE, nullptr));
  WebKitSettings *settings = webkit_web_view_get_settings(win->view);
  webkit_settings_set_enable_developer_extras(settings, developer_extras());
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  connect_signal(win->view, signals::kLoadChanged, on_load_changed, label());
  connect_signal(win->view, signals::kDecidePolicy, on_decide_policy, label());
  connect_signal(win->view, signals::kContextMenu, on_context_menu);
  connect_signal(win->view, signals::kLoadFailed, on_load_failed);
  connect_page_dialogs(win->view);
  connect_signal(win->view, signals::kWebProcessTerminated, on_web_process_terminated);
  // Windows with system decorations already have borders to pull. The handlers still check the
  // window's state at each event, because it can be maximised later.
  if (!o.decorations && o.resizable) connect_resize_edges(GTK_WIDGET(win->view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  connect_signal(window, signals::kDestroy, on_window_destroy, label());

  // The handlers are connected by now, so even the first load passes through on_decide_policy().
  webkit_web_view_load_uri(win->view, app_url(o.url).c_str());
  if (o.maximized) gtk_window_maximize(win->window);
  if (o.visible) {
    gtk_widget_show_all(window);
    if (o.focus) gtk_window_present(win->window);
  }
  // Taken before the move empties `win`. The pointer stays good until the window is destroyed, as
  // the map holds the record by unique_ptr and adding other windows does not move it.
  ShellWindow *raw = win.get();
  s.windows[o.label] = std::move(win);
  return raw;
}

Status create_start_windows() {
  for (const WindowConfig &w : shell().context->config.windows) {
    if (!w.create_at_start || find_window(w.label) != nullptr) continue;
    WindowOptions o;
    o.label = w.label;
    o.url = w.url;
    o.title = w.title;
    o.width = w.width;
    o.height = w.height;
    o.decorations = w.decorations;
    o.resizable = w.resizable;
    o.visible = w.visible;
    o.focus = w.focus;
    o.maximized = w.maximized;
    VC_TRY(ShellWindow * created, create_window(o));
    (void)created;
  }
  return {};
}

// Called from the handler of the local options, which GApplication runs before activation and so
// before web_context() reads the flag.
void set_automation_mode(bool on) { shell().automation = on; }

bool developer_extras() {
#ifdef NDEBUG
  return shell().automation;
#else
  return true;
#endif
}

bool shows_studio_preview(const std::string &uri) {
  StateRegistry *states = shell().states;
  // Without a state registry no address counts as a preview, so on_decide_policy() refuses it.
  return states != nullptr && bridge::studio_serves_preview(states->get<bridge::StudioRuntimeState>(), uri);
}

bool stays_in_app(const std::string &uri) {
  const std::string origin = kAppOrigin;
  // The slash is part of the test because a longer host name such as "localhost.other" also starts
  // with the text of the origin.
  if (uri == origin || uri.starts_with(origin + "/")) return true;
  if (uri.starts_with("blob:" + origin + "/")) return true;
  return uri == "about:blank" || uri == "about:srcdoc";
}

std::optional<GdkWindowEdge> resize_edge(int x, int y, int width, int height, int border, int corner) {
  // With a width of 400 and a border of 5, left is 0 to 4 and right is 395 to 399. In a view
  // narrower than two borders both can be true, and left and top then win below.
  const bool left = x < border, right = x >= width - border;
  const bool top = y < border, bottom = y >= height - border;
  if (!(left || right || top || bottom)) return std::nullopt;
  // Along an edge, its last `corner` pixels count as the corner.
  const int h = left ? -1 : right ? 1 : x < corner ? -1 : x >= width - corner ? 1 : 0;
  // h and v are -1, 0 or 1 and pick a column and a row of the table. In a 400 x 300 view with
  // 16-pixel corners, (3, 290) gives h = -1 and, as 290 >= 284, v = 1: row 2, column 0,
  // south-west. A point that gets here lies on some border, so h and v are not both 0 and the
  // middle cell is not used.
  const int v = top ? -1 : bottom ? 1 : y < corner ? -1 : y >= height - corner ? 1 : 0;
  static constexpr GdkWindowEdge kEdges[3][3] = {
      {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST},
      {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  return kEdges[v + 1][h + 1];
}

void connect_resize_edges(GtkWidget *widget) {
  // GDK delivers only the kinds of event a widget has asked for, so without this the two handlers
  // might not be called.
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  connect_signal(widget, signals::kButtonPressEvent, on_edge_press);
  connect_signal(widget, signals::kMotionNotifyEvent, on_edge_motion);
}

void keep_editing_entries(WebKitContextMenu *menu, bool editable) {
  // Removing an item changes the menu's own list, so the walk uses a copy. The copy shares the
  // items, and freeing it at the end frees the list nodes alone.
  GList *items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList *it = items; it != nullptr; it = it->next) {
    auto *item = static_cast<WebKitContextMenuItem *>(it->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const bool editing = action == WEBKIT_CONTEXT_MENU_ACTION_CUT || action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
                         action == WEBKIT_CONTEXT_MENU_ACTION_PASTE || action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
    if (!(editable && editing)) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
}

// The result is borrowed and becomes invalid when the window is destroyed, so look it up again
// instead of keeping it across events.
ShellWindow *find_window(const std::string &label) {
  auto it = shell().windows.find(label);
  return it == shell().windows.end() ? nullptr : it->second.get();
}

// A snapshot in label order. Destroying a window leaves the list intact but makes that window's
// pointer in it invalid.
std::vector<ShellWindow *> all_windows() {
  std::vector<ShellWindow *> out;
  for (auto &[label, w] : shell().windows) out.push_back(w.get());
  return out;
}

bool shows_own_page(const ShellWindow &win) {
  const char *uri = webkit_web_view_get_uri(win.view);
  // The view has no address until a first load has begun, and such a window does not count as
  // showing a page of ours.
  if (uri == nullptr) return false;
  const std::string prefix = std::string(kAppOrigin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void toggle_maximized(GtkWindow *window) {
  // The state is what the window system last reported. The change asked for here arrives later, so
  // a second call made at once may still see the old state.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace vc::app::shell
