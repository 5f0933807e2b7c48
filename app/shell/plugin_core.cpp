// Core modules: app, event, window, webview, resources.
#include <gtk/gtk.h>

#include "app/context.h"
#include "app/dispatcher.h"
#include "app/shell/plugin_image_menu_tray.h"
#include "app/shell/plugins.h"
#include "app/shell/windows.h"
#include "base/events.h"

namespace vc::app::shell {
namespace {

std::string arg_string(const Invoke &inv, const char *key, const std::string &fallback = "") {
  if (inv.args.is_object() && inv.args.contains(key) && inv.args[key].is_string()) return inv.args[key].get<std::string>();
  return fallback;
}

void app_module(const std::string &command, Invoke &inv) {
  const AppContext &ctx = app_context();
  if (command == "version") return inv.reply.resolve(ctx.config.version);
  if (command == "name") return inv.reply.resolve(ctx.config.product_name);
  if (command == "framework_version") return inv.reply.resolve("1.0.0");
  if (command == "identifier") return inv.reply.resolve(ctx.config.identifier);
  if (command == "bundle_type") return inv.reply.resolve(OrderedJson());
  if (command == "register_listener" || command == "remove_listener") return inv.reply.resolve(OrderedJson());
  reply_unknown_plugin_command("app", command, inv);
}

void event_module(const std::string &command, Invoke &inv) {
  const std::string event = arg_string(inv, "event");
  if (command == "listen" || command == "unlisten") {
    if (event.empty()) return inv.reply.reject("event name is required");
    if (command == "listen") {
      page_listens(inv.window_label, event);
    } else {
      page_unlistens(inv.window_label, event);
    }
    return inv.reply.resolve(OrderedJson());
  }
  if (command == "emit" || command == "emit_to") {
    if (event.empty()) return inv.reply.reject("event name is required");
    const Json payload = inv.args.value("payload", Json());
    if (command == "emit_to") {
      const std::string target = arg_string(inv, "target");
      deliver_event(event, payload, &target);
    } else {
      deliver_event(event, payload);
    }
    return inv.reply.resolve(OrderedJson());
  }
  reply_unknown_plugin_command("event", command, inv);
}

OrderedJson size_json(int w, int h) { return OrderedJson{{"width", w}, {"height", h}}; }
OrderedJson pos_json(int x, int y) { return OrderedJson{{"x", x}, {"y", y}}; }

void window_module(const std::string &command, Invoke &inv) {
  if (command == "get_all_windows") {
    OrderedJson labels = OrderedJson::array();
    for (ShellWindow *w : all_windows()) labels.push_back(w->label);
    return inv.reply.resolve(labels);
  }
  if (command == "create") return inv.reply.reject("windows are created through create_webview_window");
  const std::string label = arg_string(inv, "label", inv.window_label);
  ShellWindow *win = find_window(label);
  if (win == nullptr) return inv.reply.reject("window not found");
  GtkWindow *w = win->window;
  GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(w));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  if (command == "scale_factor") return inv.reply.resolve(scale);
  if (command == "inner_size" || command == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return inv.reply.resolve(size_json(width * scale, height * scale));
  }
  if (command == "inner_position" || command == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return inv.reply.resolve(pos_json(x * scale, y * scale));
  }
  if (command == "is_fullscreen") return inv.reply.resolve((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (command == "is_minimized") return inv.reply.resolve((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (command == "is_maximized") return inv.reply.resolve(gtk_window_is_maximized(w) != 0);
  if (command == "is_focused") return inv.reply.resolve(gtk_window_is_active(w) != 0);
  if (command == "is_decorated") return inv.reply.resolve(gtk_window_get_decorated(w) != 0);
  if (command == "is_resizable") return inv.reply.resolve(gtk_window_get_resizable(w) != 0);
  if (command == "is_maximizable" || command == "is_minimizable" || command == "is_closable")
    return inv.reply.resolve(true);
  if (command == "is_visible") return inv.reply.resolve(gtk_widget_get_visible(GTK_WIDGET(w)) != 0);
  if (command == "is_enabled") return inv.reply.resolve(gtk_widget_get_sensitive(GTK_WIDGET(w)) != 0);
  if (command == "is_always_on_top") return inv.reply.resolve(false);
  if (command == "title") return inv.reply.resolve(std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""));
  if (command == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return inv.reply.resolve(dark ? "dark" : "light");
  }
  if (command == "current_monitor" || command == "primary_monitor" || command == "monitor_from_point" ||
      command == "available_monitors") {
    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(w));
    auto describe = [&](GdkMonitor *m) {
      GdkRectangle r{};
      gdk_monitor_get_geometry(m, &r);
      const int s = gdk_monitor_get_scale_factor(m);
      const char *model = gdk_monitor_get_model(m);
      return OrderedJson{{"name", model ? model : ""},
                         {"size", size_json(r.width * s, r.height * s)},
                         {"position", pos_json(r.x * s, r.y * s)},
                         {"scaleFactor", s}};
    };
    if (command == "available_monitors") {
      OrderedJson list = OrderedJson::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(describe(gdk_display_get_monitor(display, i)));
      return inv.reply.resolve(list);
    }
    GdkMonitor *m = command == "primary_monitor" ? gdk_display_get_primary_monitor(display)
                    : gdk ? gdk_display_get_monitor_at_window(display, gdk)
                          : nullptr;
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return inv.reply.resolve(m ? describe(m) : OrderedJson());
  }
  if (command == "cursor_position") {
    GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return inv.reply.resolve(pos_json(x * scale, y * scale));
  }
  if (command == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
    return inv.reply.resolve(OrderedJson());
  }
  if (command == "close") {
    gtk_window_close(w);
    return inv.reply.resolve(OrderedJson());
  }
  if (command == "maximize") return gtk_window_maximize(w), inv.reply.resolve(OrderedJson());
  if (command == "unmaximize") return gtk_window_unmaximize(w), inv.reply.resolve(OrderedJson());
  if (command == "minimize") return gtk_window_iconify(w), inv.reply.resolve(OrderedJson());
  if (command == "show") return gtk_widget_show(GTK_WIDGET(w)), inv.reply.resolve(OrderedJson());
  if (command == "set_focus") return gtk_window_present(w), inv.reply.resolve(OrderedJson());
  reply_unknown_plugin_command("window", command, inv);
}

void webview_module(const std::string &command, Invoke &inv) {
  if (command == "create_webview_window") {
    const Json options = inv.args.value("options", Json::object());
    WindowOptions o;
    o.label = options.value("label", "");
    if (o.label.empty()) return inv.reply.reject("window label is required");
    o.url = options.value("url", "index.html");
    // Only pages of the program's own origin.
    if (o.url.find("://") != std::string::npos) return inv.reply.reject("only app pages can be opened in a window");
    o.title = options.value("title", "vellumcraft");
    o.width = options.value("width", 800);
    o.height = options.value("height", 600);
    o.min_width = options.value("minWidth", 0);
    o.min_height = options.value("minHeight", 0);
    o.resizable = options.value("resizable", true);
    o.center = options.value("center", false);
    o.decorations = options.value("decorations", true);
    auto created = create_window(o);
    if (!created.ok()) return inv.reply.reject(created.error());
    return inv.reply.resolve(OrderedJson());
  }
  if (command == "get_all_webviews") {
    OrderedJson list = OrderedJson::array();
    for (ShellWindow *w : all_windows()) list.push_back(OrderedJson{{"windowLabel", w->label}, {"label", w->label}});
    return inv.reply.resolve(list);
  }
  ShellWindow *win = find_window(arg_string(inv, "label", inv.window_label));
  if (win == nullptr) return inv.reply.reject("webview not found");
  if (command == "webview_position") return inv.reply.resolve(pos_json(0, 0));
  if (command == "webview_size") {
    GtkAllocation a{};
    gtk_widget_get_allocation(GTK_WIDGET(win->view), &a);
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(win->view));
    return inv.reply.resolve(size_json(a.width * s, a.height * s));
  }
  if (command == "internal_toggle_devtools") {
    WebKitWebInspector *inspector = webkit_web_view_get_inspector(win->view);
    webkit_web_inspector_show(inspector);
    return inv.reply.resolve(OrderedJson());
  }
  reply_unknown_plugin_command("webview", command, inv);
}

void resources_module(const std::string &command, Invoke &inv) {
  if (command == "close") {
    // Resources are images, menus and tray icons, by id.
    if (inv.args.is_object() && inv.args.contains("rid") && inv.args["rid"].is_number_unsigned()) {
      close_image_menu_tray_resource(inv.args["rid"].get<std::uint64_t>());
    }
    return inv.reply.resolve(OrderedJson());
  }
  reply_unknown_plugin_command("resources", command, inv);
}

}  // namespace

void install_core_plugins() {
  install_plugin("app", app_module);
  install_plugin("event", event_module);
  install_plugin("window", window_module);
  install_plugin("webview", webview_module);
  install_plugin("resources", resources_module);
}

}  // namespace vc::app::shell
