/*
 * Spells out, as constant tables, which commands belong to each module, split by whether the
 * module's default permission set covers them. Each name list is a static array, and kModules ties
 * two such lists to a module's manifest key and call name. Callers either walk the whole table
 * through plugin_modules() or pick one row with find_plugin_module(). Both hand out views of the
 * same constant storage, so callers have nothing to free.
 */
#include "app/plugin_commands.h"

namespace vc::app {
namespace {

// Fills the place of a list a module doesn't have, since C++ allows no zero-length array. A loop
// over it runs zero times, so code that walks both lists of a module needs no special case.
constexpr std::span<const std::string_view> kNone;

constexpr std::string_view kAppDefault[] = {
    "version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener"};
constexpr std::string_view kAppOther[] = {"app_show", "app_hide", "default_window_icon", "set_app_theme"};
constexpr std::string_view kEventDefault[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kImageDefault[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kMenuDefault[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
    "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};
constexpr std::string_view kPathDefault[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"};
// A command name is unique only within its module: "close" also belongs to sql and window. The
// module decides what applies, so "plugin:sql|close" is in a default set while
// "plugin:window|close" is not.
constexpr std::string_view kResourcesDefault[] = {"close"};
constexpr std::string_view kTrayDefault[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};
constexpr std::string_view kWebviewDefault[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
constexpr std::string_view kWebviewOther[] = {
    "create_webview_window", "create_webview", "webview_close", "set_webview_size", "set_webview_position",
    "set_webview_focus", "set_webview_zoom", "print", "reparent"};
// internal_toggle_maximize is a command apart from toggle_maximize in kWindowOther: the default
// set covers the first, the second needs a permission of its own.
constexpr std::string_view kWindowDefault[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
    "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
    "is_always_on_top", "internal_toggle_maximize"};
constexpr std::string_view kWindowOther[] = {
    "close", "create", "maximize", "minimize", "set_focus", "show", "unmaximize", "destroy", "hide", "set_size",
    "set_position", "set_title", "set_resizable", "set_fullscreen", "start_dragging", "toggle_maximize",
    "unminimize", "center"};
constexpr std::string_view kClipboardOther[] = {
    "read_text", "write_text", "read_image", "write_image", "write_html", "clear"};
constexpr std::string_view kDeepLinkOther[] = {"get_current", "register", "unregister", "is_registered"};
constexpr std::string_view kDialogDefault[] = {"ask", "confirm", "message", "open", "save"};
constexpr std::string_view kProcessOther[] = {"exit", "restart"};
constexpr std::string_view kShellOther[] = {"open", "execute", "spawn", "kill", "stdin_write"};
constexpr std::string_view kSqlDefault[] = {"close", "load", "select"};
constexpr std::string_view kSqlOther[] = {"execute"};
constexpr std::string_view kUpdaterOther[] = {"check", "download", "install", "download_and_install"};
constexpr std::string_view kUploadDefault[] = {"upload", "download"};

// Fields are positional, and the last two have the same type: swapping them still compiles but
// moves commands into or out of the default set. Each span takes its length from its array, so a
// new name needs no count changed here.
constexpr PluginModule kModules[] = {
    {"core:app", "app", kAppDefault, kAppOther},
    {"core:event", "event", kEventDefault, kNone},
    {"core:image", "image", kImageDefault, kNone},
    {"core:menu", "menu", kMenuDefault, kNone},
    {"core:path", "path", kPathDefault, kNone},
    {"core:resources", "resources", kResourcesDefault, kNone},
    {"core:tray", "tray", kTrayDefault, kNone},
    {"core:webview", "webview", kWebviewDefault, kWebviewOther},
    {"core:window", "window", kWindowDefault, kWindowOther},
    {"clipboard-manager", "clipboard-manager", kNone, kClipboardOther},
    {"deep-link", "deep-link", kNone, kDeepLinkOther},
    {"dialog", "dialog", kDialogDefault, kNone},
    {"process", "process", kNone, kProcessOther},
    {"shell", "shell", kNone, kShellOther},
    {"sql", "sql", kSqlDefault, kSqlOther},
    {"updater", "updater", kNone, kUpdaterOther},
    {"upload", "upload", kUploadDefault, kNone},
};

}  // namespace

std::span<const PluginModule> plugin_modules() { return kModules; }

// Compares the call name exactly, not the manifest key: "window" finds the "core:window" row,
// while "core:window" finds nothing. A linear scan is enough for a table this short.
const PluginModule *find_plugin_module(std::string_view name) {
  for (const PluginModule &m : kModules) {
    // The loop variable is a reference, so this is the address of the static row itself and stays
    // valid after the return.
    if (m.name == name) return &m;
  }
  return nullptr;
}

}  // namespace vc::app
