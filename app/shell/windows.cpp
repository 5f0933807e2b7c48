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
#include "app/settings.h"

namespace vc::app::shell {
namespace {

struct Shell {
  GtkApplication *app = nullptr;
  const AppContext *context = nullptr;
  StateRegistry *states = nullptr;
  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;
  bool automation = false;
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
  if (s.automation_views++ == 0) {
    if (find_window("main") == nullptr) (void)create_start_windows();
    if (ShellWindow *main = find_window("main")) return main->view;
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
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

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
  register_asset_scheme(s.web_context.get());
  if (s.automation) {
    webkit_web_context_set_automation_allowed(s.web_context.get(), TRUE);
    g_signal_connect(s.web_context.get(), "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return s.web_context.get();
}

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer data) {
  // A new page starts with no listeners.
  if (event != WEBKIT_LOAD_STARTED) return;
  if (ShellWindow *win = find_window(*static_cast<std::string *>(data))) win->listening.clear();
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer) {
  // Links that open a new window go to the system's default handler instead.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto *nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest *request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
    const char *uri = webkit_uri_request_get_uri(request);
    if (auto address = openable_address(uri ? uri : ""); address.ok()) {
      g_app_info_launch_default_for_uri(address->c_str(), nullptr, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_load_failed(WebKitWebView *, WebKitLoadEvent, gchar *uri, GError *error, gpointer) {
  std::fprintf(stderr, "vellumcraft: failed to load %s: %s\n", uri ? uri : "", error ? error->message : "");
  return FALSE;
}

// A crashed page comes back instead of leaving an empty window.
void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "vellumcraft: the page's web process ended (%d); reloading\n", static_cast<int>(reason));
  webkit_web_view_reload(view);
}

void on_window_destroy(GtkWidget *, gpointer data) {
  auto *label = static_cast<std::string *>(data);
  shell().windows.erase(*label);
}

}  // namespace

void init_windows(GtkApplication *app, const AppContext *context, StateRegistry *states) {
  shell().app = app;
  shell().context = context;
  shell().states = states;
}

const AppContext &app_context() { return *shell().context; }
StateRegistry *app_states() { return shell().states; }
GtkApplication *gtk_app() { return shell().app; }

std::string app_data_dir() {
  return (std::filesystem::path(g_get_user_data_dir()) / build_settings().app_identifier).string();
}

std::string app_url(const std::string &page) {
  if (page.find("://") != std::string::npos) return page;
  return std::string(kAppOrigin) + (page.starts_with("/") ? "" : "/") + page;
}

Result<ShellWindow *> create_window(const WindowOptions &o) {
  Shell &s = shell();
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
    const auto icon = adopt_object(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    gtk_window_set_icon(win->window, icon.get());
  }

  // Handlers of the window's signals each get a copy of the label, freed
  // with their connection.
  const auto label = [&] { return std::make_unique<std::string>(o.label); };
  const auto ucm = make_bridge_content_manager(o.label);
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                           "user-content-manager", ucm.get(), "is-controlled-by-automation",
                                           s.automation ? TRUE : FALSE, nullptr));
  WebKitSettings *settings = webkit_web_view_get_settings(win->view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  connect_owned(win->view, "load-changed", G_CALLBACK(on_load_changed), label());
  g_signal_connect(win->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(win->view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  connect_page_dialogs(win->view);
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  connect_owned(window, "destroy", G_CALLBACK(on_window_destroy), label());

  webkit_web_view_load_uri(win->view, app_url(o.url).c_str());
  if (o.maximized) gtk_window_maximize(win->window);
  if (o.visible) {
    gtk_widget_show_all(window);
    if (o.focus) gtk_window_present(win->window);
  }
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

void set_automation_mode(bool on) { shell().automation = on; }

ShellWindow *find_window(const std::string &label) {
  auto it = shell().windows.find(label);
  return it == shell().windows.end() ? nullptr : it->second.get();
}

std::vector<ShellWindow *> all_windows() {
  std::vector<ShellWindow *> out;
  for (auto &[label, w] : shell().windows) out.push_back(w.get());
  return out;
}

bool shows_own_page(const ShellWindow &win) {
  const char *uri = webkit_web_view_get_uri(win.view);
  if (uri == nullptr) return false;
  const std::string prefix = std::string(kAppOrigin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void toggle_maximized(GtkWindow *window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace vc::app::shell
