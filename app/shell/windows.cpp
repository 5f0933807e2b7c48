#include "app/shell/windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>

#include "app/dispatcher.h"
#include "app/shell/asset_scheme.h"
#include "app/shell/bridge_script.h"
#include "app/shell/plugin_dialog.h"
#include "app/shell/plugin_shell.h"
#include "base/settings.h"
#include "base/task_pool.h"

namespace vc::app::shell {
namespace {

struct Shell {
  GtkApplication *app = nullptr;
  const AppContext *context = nullptr;
  StateRegistry *states = nullptr;
  WebKitWebContext *web_context = nullptr;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;
  // Events emitted while no page listened for them (deep links).
  std::map<std::string, std::deque<OrderedJson>> held;
  bool automation = false;
  int automation_views = 0;
};

Shell &shell() {
  static Shell s;
  return s;
}

// Events that wait for a listener instead of being dropped.
bool is_held_event(const std::string &name) { return name == "deep-link://new-url"; }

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
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vellumcraft");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

WebKitWebContext *web_context() {
  Shell &s = shell();
  if (s.web_context != nullptr) return s.web_context;
  const std::string base = app_data_dir();
  const std::string web_data = base + "/webdata";
  const std::string web_cache = base + "/webcache";
  g_mkdir_with_parents(web_data.c_str(), 0700);
  WebKitWebsiteDataManager *manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_asset_scheme(s.web_context);
  if (s.automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return s.web_context;
}

bool is_own_page(WebKitWebView *view) {
  const char *uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  const std::string prefix = std::string(kAppOrigin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

struct PendingReply {
  WebKitScriptMessageReply *reply;
  WebKitWebView *view;  // weak: cleared when the view goes away
};

// One JavaScript context for the whole run, only to build reply values:
// making and dropping an engine per reply is costly and crashed under load.
JSCContext *reply_context() {
  static JSCContext *ctx = jsc_context_new();
  return ctx;
}

void finish_reply(PendingReply *pending, const std::string &text) {
  if (pending->view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(pending->view), reinterpret_cast<gpointer *>(&pending->view));
    JSCValue *value = jsc_value_new_string(reply_context(), text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(pending->reply);
  delete pending;
}

void handle_internal(ShellWindow *win, const Json &msg) {
  const std::string what = msg.value("internal", "");
  if (what == "start_drag") {
    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(win->window));
    GdkSeat *seat = gdk_display_get_default_seat(display);
    GdkDevice *pointer = gdk_seat_get_pointer(seat);
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(win->window, 1, x, y, GDK_CURRENT_TIME);
  } else if (what == "toggle_maximize") {
    if (gtk_window_is_maximized(win->window)) {
      gtk_window_unmaximize(win->window);
    } else {
      gtk_window_maximize(win->window);
    }
  }
}

gboolean on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply, gpointer data) {
  auto *label = static_cast<std::string *>(data);
  ShellWindow *win = find_window(*label);
  auto *pending = new PendingReply{webkit_script_message_reply_ref(reply), win ? win->view : nullptr};
  if (pending->view != nullptr) {
    g_object_add_weak_pointer(G_OBJECT(pending->view), reinterpret_cast<gpointer *>(&pending->view));
  }
  auto refuse = [&](const std::string &message) {
    finish_reply(pending, dump_json(OrderedJson{{"error", message}}));
  };
  if (win == nullptr || !jsc_value_is_string(value)) {
    refuse("invalid message");
    return TRUE;
  }
  char *text = jsc_value_to_string(value);
  auto parsed = parse_json(text);
  g_free(text);
  if (!parsed.ok() || !parsed->is_object()) {
    refuse("invalid message");
    return TRUE;
  }
  const bool local = is_own_page(win->view);
  if (parsed->contains("internal")) {
    if (local) handle_internal(win, *parsed);
    finish_reply(pending, "{\"ok\":null}");
    return TRUE;
  }
  if (!(*parsed)["cmd"].is_string()) {
    refuse("invalid message");
    return TRUE;
  }
  Invoke invoke;
  invoke.command = (*parsed)["cmd"].get<std::string>();
  invoke.args = (*parsed)["args"];
  if (invoke.args.is_object()) invoke.args_text = dump_json(invoke.args);
  if (invoke.args.is_null()) invoke.args = Json::object();
  invoke.window_label = *label;  // from the native view, never from the message
  invoke.states = shell().states;
  invoke.reply = ReplyChannel(invoke.command, [pending](Reply r) {
    std::string text = reply_line(r);
    post_to_main([pending, text = std::move(text)] { finish_reply(pending, text); });
  });
  route_call(shell().context->permissions, CallSource{*label, local}, std::move(invoke));
  return TRUE;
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

WebKitUserContentManager *make_content_manager(std::string *label) {
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  const std::string allow = std::string(kAppOrigin) + "/*";
  const char *allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript *script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler, kBridgeWorld);
  g_signal_connect(ucm, "script-message-with-reply-received::vc", G_CALLBACK(on_message), label);
  return ucm;
}

}  // namespace

void install_main_poster() {
  set_main_poster([](std::function<void()> fn) {
    auto *heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()> *>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
  });
}

void init_windows(GtkApplication *app, const AppContext *context, StateRegistry *states) {
  shell().app = app;
  shell().context = context;
  shell().states = states;
}

const AppContext &app_context() { return *shell().context; }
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
  if (s.windows.count(o.label) != 0) return fail("a window with label `" + o.label + "` already exists");
  auto win = std::make_unique<ShellWindow>();
  win->label = o.label;
  // The label string lives as long as the window record; handlers get it.
  auto *label = new std::string(o.label);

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
    GBytes *bytes = g_bytes_new(s.context->default_window_icon.data(), s.context->default_window_icon.size());
    GdkPixbuf *icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(win->window, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  WebKitUserContentManager *ucm = make_content_manager(label);
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                           "user-content-manager", ucm, "is-controlled-by-automation",
                                           s.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  WebKitSettings *settings = webkit_web_view_get_settings(win->view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), label);
  g_signal_connect(win->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(win->view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  connect_page_dialogs(win->view);
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroy), label,
                        [](gpointer data, GClosure *) { delete static_cast<std::string *>(data); },
                        static_cast<GConnectFlags>(0));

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

namespace {
void send_to(ShellWindow *win, const std::string &name, const OrderedJson &payload) {
  const std::string text = dump_json(OrderedJson{{"event", name}, {"payload", payload}});
  // The text goes in as a JSON string literal, never as code.
  const std::string script = "globalThis.__vcBridgeEvent && globalThis.__vcBridgeEvent(" + dump_json(Json(text)) + ")";
  webkit_web_view_evaluate_javascript(win->view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}
}  // namespace

void deliver_event(const std::string &name, const OrderedJson &payload, const std::string *target) {
  bool delivered = false;
  for (ShellWindow *win : all_windows()) {
    if (target != nullptr && win->label != *target) continue;
    if (std::find(win->listening.begin(), win->listening.end(), name) == win->listening.end()) continue;
    if (!is_own_page(win->view)) continue;
    send_to(win, name, payload);
    delivered = true;
  }
  if (!delivered && is_held_event(name)) shell().held[name].push_back(payload);
}

void page_listens(const std::string &label, const std::string &event) {
  ShellWindow *win = find_window(label);
  if (win == nullptr) return;
  if (std::find(win->listening.begin(), win->listening.end(), event) == win->listening.end()) {
    win->listening.push_back(event);
  }
  auto it = shell().held.find(event);
  if (it == shell().held.end()) return;
  std::deque<OrderedJson> waiting = std::move(it->second);
  shell().held.erase(it);
  for (const OrderedJson &payload : waiting) send_to(win, event, payload);
}

void page_unlistens(const std::string &label, const std::string &event) {
  ShellWindow *win = find_window(label);
  if (win == nullptr) return;
  win->listening.erase(std::remove(win->listening.begin(), win->listening.end(), event), win->listening.end());
}

}  // namespace vc::app::shell
