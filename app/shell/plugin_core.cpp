// Core modules: app, event, window, webview, resources.
//
// Window and webview commands act on the window named by the "label"
// argument, else on the calling window; "window not found" (or "webview not
// found") when there is none.
#include <gtk/gtk.h>

#include <climits>

#include "app/args.h"
#include "app/context.h"
#include "app/shell/event_delivery.h"
#include "app/shell/plugin_image_menu_tray.h"
#include "app/shell/plugins.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

// Callers multiply by the scale factor before they come here, so the numbers in these records go
// to the page as they are. A new caller that passes raw GTK units would report half the size on a
// display with scale 2.
OrderedJson size_json(int w, int h) { return OrderedJson{{"width", w}, {"height", h}}; }
OrderedJson pos_json(int x, int y) { return OrderedJson{{"x", x}, {"y", y}}; }

// ---- app

template <auto field>
void app_setting(Invoke &inv) {
  // The field is a template argument, so each setting becomes a plain function that fits a
  // PluginCommand row without captured state. The value is read from the context at each call, not
  // when the table is built.
  inv.reply.resolve(app_context().config.*field);
}

// A fixed text that does not come from the configuration; the core module test compares it
// literally.
void framework_version(Invoke &inv) { inv.reply.resolve("1.0.0"); }

// A row's name is the part after the bar of the full command, so "version" here answers
// "plugin:app|version".
constexpr PluginCommand kAppCommands[] = {
    {"version", app_setting<&AppConfig::version>},
    {"name", app_setting<&AppConfig::product_name>},
    {"framework_version", framework_version},
    {"identifier", app_setting<&AppConfig::identifier>},
    {"bundle_type", resolve_null},
    {"register_listener", resolve_null},
    {"remove_listener", resolve_null},
    {"app_show", not_provided},
    {"app_hide", not_provided},
    {"default_window_icon", not_provided},
    {"set_app_theme", not_provided},
};

// ---- event

// The "event" argument; nullopt after replying that it is required.
std::optional<std::string> event_name(Invoke &inv) {
  // Two layers are unwrapped here: the outer result says whether the argument could be read, the
  // inner optional whether it was given.
  auto event = Args(inv).optional_string("event");
  // The order of the three checks matters, because each one makes the next dereference valid. A
  // wrong type such as 5, a missing argument and an empty name all end in the same short message,
  // so the detailed type error is dropped on purpose of that one reply.
  if (!event.ok() || !*event || (*event)->empty()) {
    inv.reply.reject("event name is required");
    return std::nullopt;
  }
  return std::move(**event);
}

template <auto record>
void listener(Invoke &inv) {
  // The listener is recorded under the label of the calling window, not under a "label" argument,
  // and no window is looked up. A page can therefore subscribe while find_window would still come
  // back empty.
  const auto event = event_name(inv);
  if (!event) return;
  record(inv.window_label, *event);
  inv.reply.resolve(OrderedJson());
}

// emit delivers to every listening page, emit_to to the "target" window's.
template <bool to_target>
void emit(Invoke &inv) {
  // The event name is checked before the payload and the target, so a call with several bad
  // arguments is answered for its event name first.
  const auto event = event_name(inv);
  if (!event) return;
  const Args args(inv);
  // A missing payload is not an error: it is delivered as JSON null below.
  VC_ARG(const auto payload, inv, args.optional_any("payload"));
  if constexpr (to_target) {
    VC_ARG(const auto target, inv, args.optional_string("target"));
    const std::string label = target.value_or("");
    // The label goes along as a pointer even when no target was given. Leaving it out would select
    // the form that emit uses, which reaches every listening page.
    deliver_event(*event, payload.value_or(Json()), &label);
  } else {
    deliver_event(*event, payload.value_or(Json()));
  }
  // The sender gets null and learns nothing about which pages, if any, received the event.
  inv.reply.resolve(OrderedJson());
}

constexpr PluginCommand kEventCommands[] = {
    {"listen", listener<page_listens>},
    {"unlisten", listener<page_unlistens>},
    {"emit", emit<false>},
    {"emit_to", emit<true>},
};

// ---- window

using WindowHandler = void (*)(Invoke &inv, ShellWindow &win);

// The window a command acts on; nullptr after replying `missing` (or the
// argument error).
ShellWindow *target_window(Invoke &inv, const char *missing) {
  // A label of the wrong type, such as true, is answered with the argument error, while a
  // well-formed label that names no window, such as "nowhere", is answered with `missing`. In both
  // cases the reply has been given when nullptr comes back, so the caller must return without
  // replying again.
  auto label = Args(inv).optional_string("label");
  if (!label.ok()) {
    inv.reply.reject(label.error());
    return nullptr;
  }
  // Only an absent label falls back to the calling window; a label that was given but is unknown
  // does not.
  ShellWindow *win = find_window(label->value_or(inv.window_label));
  if (win == nullptr) inv.reply.reject(missing);
  return win;
}

template <WindowHandler handler>
void on_window(Invoke &inv) {
  // Turns a handler that needs a window into a plain command function. The handler runs only with
  // a window that was found, and it is then the one that must reply.
  if (ShellWindow *win = target_window(inv, "window not found")) handler(inv, *win);
}

// A listed command that this layer does not provide, once its window is found.
void window_not_provided(Invoke &inv, ShellWindow &) { not_provided(inv); }

// GTK measures in logical pixels and the pages are given device pixels, so sizes and positions are
// multiplied by this whole number before they are sent.
int scale_of(const ShellWindow &win) { return gtk_widget_get_scale_factor(GTK_WIDGET(win.window)); }

// Takes no "label" argument and looks up no window, which is why its table row is not wrapped in
// on_window.
void get_all_windows(Invoke &inv) {
  OrderedJson labels = OrderedJson::array();
  for (ShellWindow *w : all_windows()) labels.push_back(w->label);
  inv.reply.resolve(labels);
}

void create(Invoke &inv) { inv.reply.reject("windows are created through create_webview_window"); }

void scale_factor(Invoke &inv, ShellWindow &win) { inv.reply.resolve(scale_of(win)); }

void window_size(Invoke &inv, ShellWindow &win) {
  int width = 0, height = 0;
  gtk_window_get_size(win.window, &width, &height);
  // With a scale of 2, a window that GTK reports as 800 by 600 is answered as 1600 by 1200.
  const int scale = scale_of(win);
  inv.reply.resolve(size_json(width * scale, height * scale));
}

void window_position(Invoke &inv, ShellWindow &win) {
  int x = 0, y = 0;
  gtk_window_get_position(win.window, &x, &y);
  const int scale = scale_of(win);
  inv.reply.resolve(pos_json(x * scale, y * scale));
}

template <GdkWindowState flag>
void has_state(Invoke &inv, ShellWindow &win) {
  // A window that is not realized yet has no GdkWindow. Its state is then taken as 0, so each flag
  // answers false instead of passing a null pointer to GDK.
  GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(win.window));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
  inv.reply.resolve((state & flag) != 0);
}

// A window property that GTK answers as a gboolean.
template <auto get>
void window_flag(Invoke &inv, ShellWindow &win) {
  // gboolean is an int, so without the comparison the page would receive the number 0 or 1 in
  // place of false or true.
  inv.reply.resolve(get(win.window) != 0);
}

// window_flag passes a GtkWindow, but these two properties belong to GtkWidget; the small wrappers
// only bridge that difference in type.
gboolean widget_visible(GtkWindow *w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }
gboolean widget_sensitive(GtkWindow *w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)); }

template <bool value>
void answer(Invoke &inv, ShellWindow &) {
  // The answer is fixed, yet the command still goes through on_window, so an unknown label is
  // refused like in the other window commands.
  inv.reply.resolve(value);
}

void title(Invoke &inv, ShellWindow &win) {
  // GTK returns null for a window whose title was never set, and a std::string must not be built
  // from null. The text belongs to the window, hence the copy.
  const char *text = gtk_window_get_title(win.window);
  inv.reply.resolve(std::string(text ? text : ""));
}

void theme(Invoke &inv, ShellWindow &) {
  gboolean dark = FALSE;
  // This setting holds for the whole application, so the answer is the same for whichever window
  // is named.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  inv.reply.resolve(dark ? "dark" : "light");
}

OrderedJson describe_monitor(GdkMonitor *m) {
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  // Each monitor is scaled by its own factor. A monitor of 1920 by 1080 logical pixels at x 1920
  // with scale 2 is described as 3840 by 2160 at x 3840.
  const int s = gdk_monitor_get_scale_factor(m);
  // The model can be null when the display does not report one; the name is then an empty string,
  // not null.
  const char *model = gdk_monitor_get_model(m);
  return OrderedJson{{"name", model ? model : ""},
                     {"size", size_json(r.width * s, r.height * s)},
                     {"position", pos_json(r.x * s, r.y * s)},
                     {"scaleFactor", s}};
}

GdkDisplay *display_of(const ShellWindow &win) { return gtk_widget_get_display(GTK_WIDGET(win.window)); }

void available_monitors(Invoke &inv, ShellWindow &win) {
  GdkDisplay *display = display_of(win);
  OrderedJson list = OrderedJson::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    list.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  }
  inv.reply.resolve(list);
}

// The primary monitor, or the window's; the first one when that is unknown.
template <bool primary>
void one_monitor(Invoke &inv, ShellWindow &win) {
  GdkDisplay *display = display_of(win);
  GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(win.window));
  // Both lookups can give null: a display need not have a primary monitor, and a window that is
  // not realized has no GdkWindow to locate.
  GdkMonitor *m = primary ? gdk_display_get_primary_monitor(display)
                  : gdk   ? gdk_display_get_monitor_at_window(display, gdk)
                          : nullptr;
  // The count is checked first because index 0 exists only when a monitor is connected. With none
  // at all, m stays null and the page gets null.
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  inv.reply.resolve(m ? describe_monitor(m) : OrderedJson());
}

void cursor_position(Invoke &inv, ShellWindow &win) {
  GdkSeat *seat = gdk_display_get_default_seat(display_of(win));
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  // The pointer's position is scaled by the factor of the window the command acts on, not by that
  // of the monitor under the pointer.
  const int scale = scale_of(win);
  inv.reply.resolve(pos_json(x * scale, y * scale));
}

// Commands that change the window and answer null.
template <auto act>
void window_action(Invoke &inv, ShellWindow &win) {
  // Several of these calls, such as maximizing or iconifying, only ask the window manager for the
  // change. The null answer means that the request was made, so a state query sent right after it
  // may still see the old state.
  act(win.window);
  inv.reply.resolve(OrderedJson());
}

void show_window(GtkWindow *w) { gtk_widget_show(GTK_WIDGET(w)); }

// Commands that need a window are wrapped in on_window, including those not provided: they report
// an unknown label before they report that they are missing. A new handler taking a ShellWindow
// needs the same wrapper to match the row's function type.
constexpr PluginCommand kWindowCommands[] = {
    {"get_all_windows", get_all_windows},
    {"scale_factor", on_window<scale_factor>},
    {"inner_position", on_window<window_position>},
    {"outer_position", on_window<window_position>},
    {"inner_size", on_window<window_size>},
    {"outer_size", on_window<window_size>},
    {"is_fullscreen", on_window<has_state<GDK_WINDOW_STATE_FULLSCREEN>>},
    {"is_minimized", on_window<has_state<GDK_WINDOW_STATE_ICONIFIED>>},
    {"is_maximized", on_window<window_flag<gtk_window_is_maximized>>},
    {"is_focused", on_window<window_flag<gtk_window_is_active>>},
    {"is_decorated", on_window<window_flag<gtk_window_get_decorated>>},
    {"is_resizable", on_window<window_flag<gtk_window_get_resizable>>},
    {"is_maximizable", on_window<answer<true>>},
    {"is_minimizable", on_window<answer<true>>},
    {"is_closable", on_window<answer<true>>},
    {"is_visible", on_window<window_flag<widget_visible>>},
    {"is_enabled", on_window<window_flag<widget_sensitive>>},
    {"title", on_window<title>},
    {"current_monitor", on_window<one_monitor<false>>},
    {"primary_monitor", on_window<one_monitor<true>>},
    {"monitor_from_point", on_window<one_monitor<false>>},
    {"available_monitors", on_window<available_monitors>},
    {"cursor_position", on_window<cursor_position>},
    {"theme", on_window<theme>},
    {"is_always_on_top", on_window<answer<false>>},
    {"internal_toggle_maximize", on_window<window_action<toggle_maximized>>},
    {"close", on_window<window_action<gtk_window_close>>},
    {"create", create},
    {"maximize", on_window<window_action<gtk_window_maximize>>},
    {"minimize", on_window<window_action<gtk_window_iconify>>},
    {"set_focus", on_window<window_action<gtk_window_present>>},
    {"show", on_window<window_action<show_window>>},
    {"unmaximize", on_window<window_action<gtk_window_unmaximize>>},
    {"destroy", on_window<window_not_provided>},
    {"hide", on_window<window_not_provided>},
    {"set_size", on_window<window_not_provided>},
    {"set_position", on_window<window_not_provided>},
    {"set_title", on_window<window_not_provided>},
    {"set_resizable", on_window<window_not_provided>},
    {"set_fullscreen", on_window<window_not_provided>},
    {"start_dragging", on_window<window_not_provided>},
    {"toggle_maximize", on_window<window_not_provided>},
    {"unminimize", on_window<window_not_provided>},
    {"center", on_window<window_not_provided>},
};

// ---- webview

template <WindowHandler handler>
void on_webview(Invoke &inv) {
  // A webview is found by the label of its window, since each ShellWindow carries its view. Only
  // the message for an unknown label differs from on_window.
  if (ShellWindow *win = target_window(inv, "webview not found")) handler(inv, *win);
}

// A width or height in pixels.
Result<int> read_size(const Json &v) {
  // Text and negative numbers already fail here, with "expected u32" in the message.
  VC_TRY(const std::uint32_t n, read_u32(v));
  // The options hold int, so the upper half of the u32 range is refused: 3000000000 passes
  // read_u32 but exceeds 2147483647, and the cast below could not represent it.
  if (n > INT_MAX) return Error::invalid_argument(invalid_value(v, "a size in pixels"));
  return static_cast<int>(n);
}

// One member of the options record, left at its default when absent or null.
template <class T, class Read>
Status read_member(const Json &record, const char *key, T &out, Read &&read) {
  auto it = record.find(key);
  // An absent or null member counts as success and leaves `out` untouched, so the caller must have
  // put the default there beforehand.
  if (it == record.end() || it->is_null()) return {};
  VC_TRY(out, read(*it));
  return {};
}

// What an option left out gives.
WindowOptions window_defaults() {
  // The label gets no default here, which lets create_webview_window notice that none was given.
  // Sizes and flags keep the initial values of WindowOptions itself.
  WindowOptions o;
  o.url = "index.html";
  o.title = "vellumcraft";
  return o;
}

Result<WindowOptions> read_window_options(const Json &v) {
  if (!v.is_object()) return Error::invalid_argument(invalid_type(v, "a map"));
  // Starting from the defaults is what makes read_member's untouched members meaningful. The
  // members are read in the order below and the first bad one ends the reading, so only one error
  // is reported; keys not listed here are ignored.
  WindowOptions o = window_defaults();
  VC_TRY_STATUS(read_member(v, "label", o.label, read_string));
  VC_TRY_STATUS(read_member(v, "url", o.url, read_string));
  VC_TRY_STATUS(read_member(v, "title", o.title, read_string));
  VC_TRY_STATUS(read_member(v, "width", o.width, read_size));
  VC_TRY_STATUS(read_member(v, "height", o.height, read_size));
  VC_TRY_STATUS(read_member(v, "minWidth", o.min_width, read_size));
  VC_TRY_STATUS(read_member(v, "minHeight", o.min_height, read_size));
  VC_TRY_STATUS(read_member(v, "resizable", o.resizable, read_bool));
  VC_TRY_STATUS(read_member(v, "center", o.center, read_bool));
  VC_TRY_STATUS(read_member(v, "decorations", o.decorations, read_bool));
  return o;
}

void create_webview_window(Invoke &inv) {
  // An error in a single member is reported under the argument `options`, as that is the argument
  // being read.
  VC_ARG(const auto options, inv, Args(inv).optional_record<WindowOptions>("options", read_window_options));
  // Without any options the defaults are used, and the call then fails at the label check, just
  // like a record that lacks a label.
  const WindowOptions o = options.value_or(window_defaults());
  if (o.label.empty()) return inv.reply.reject("window label is required");
  // Only pages of the program's own origin.
  if (o.url.find("://") != std::string::npos) return inv.reply.reject("only app pages can be opened in a window");
  // Reached only after the label and url checks, so a call refused by them has not created a
  // window.
  auto created = create_window(o);
  if (!created.ok()) return inv.reply.reject(created.error());
  inv.reply.resolve(OrderedJson());
}

void get_all_webviews(Invoke &inv) {
  OrderedJson list = OrderedJson::array();
  // Window and webview share one label, so the same value fills both members.
  for (ShellWindow *w : all_windows()) list.push_back(OrderedJson{{"windowLabel", w->label}, {"label", w->label}});
  inv.reply.resolve(list);
}

// The position is a constant origin and is not measured; the window lookup still applies.
void webview_position(Invoke &inv, ShellWindow &) { inv.reply.resolve(pos_json(0, 0)); }

void webview_size(Invoke &inv, ShellWindow &win) {
  // The view's own allocation is measured, not the window's size, and it is scaled from logical to
  // device pixels in the same way.
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(win.view), &a);
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(win.view));
  inv.reply.resolve(size_json(a.width * s, a.height * s));
}

void toggle_devtools(Invoke &inv, ShellWindow &win) {
  webkit_web_inspector_show(webkit_web_view_get_inspector(win.view));
  inv.reply.resolve(OrderedJson());
}

constexpr PluginCommand kWebviewCommands[] = {
    {"get_all_webviews", get_all_webviews},
    {"webview_position", on_webview<webview_position>},
    {"webview_size", on_webview<webview_size>},
    {"internal_toggle_devtools", on_webview<toggle_devtools>},
    {"create_webview_window", create_webview_window},
    {"create_webview", on_webview<window_not_provided>},
    {"webview_close", on_webview<window_not_provided>},
    {"set_webview_size", on_webview<window_not_provided>},
    {"set_webview_position", on_webview<window_not_provided>},
    {"set_webview_focus", on_webview<window_not_provided>},
    {"set_webview_zoom", on_webview<window_not_provided>},
    {"print", on_webview<window_not_provided>},
    {"reparent", on_webview<window_not_provided>},
};

// ---- resources: images, menus and tray icons, by id

void close_resource(Invoke &inv) {
  VC_ARG(const auto rid, inv, Args(inv).optional_u64("rid"));
  // Closing is forgiving: without an id nothing is done, and an id that no longer exists is
  // answered with null as well. Only an id of the wrong type is an error.
  if (rid) close_image_menu_tray_resource(*rid);
  inv.reply.resolve(OrderedJson());
}

constexpr PluginCommand kResourcesCommands[] = {
    {"close", close_resource},
};

}  // namespace

// The spans point into constexpr arrays with static storage, so they stay valid for the whole run
// and callers need not copy the tables.
std::span<const PluginCommand> app_commands() { return kAppCommands; }
std::span<const PluginCommand> event_commands() { return kEventCommands; }
std::span<const PluginCommand> window_commands() { return kWindowCommands; }
std::span<const PluginCommand> webview_commands() { return kWebviewCommands; }
std::span<const PluginCommand> resources_commands() { return kResourcesCommands; }

}  // namespace vc::app::shell
