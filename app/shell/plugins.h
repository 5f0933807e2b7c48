// The plugins of the desktop layer: dialog, shell, deep-link, sql, updater,
// process, clipboard-manager, upload; and the core modules (app, event,
// window, webview, resources, path, image, menu, tray). Each handles the
// "plugin:<name>|<command>" calls that passed the grant check, through a
// table that binds a handler to every command app/plugin_commands.cpp lists
// for it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/invoke.h"
#include "tools/screen_capture.h"

namespace vc::app::shell {

using CommandHandler = void (*)(Invoke &invoke);

struct PluginCommand {
  std::string_view name;
  CommandHandler handler;
};

struct PluginTable {
  std::string_view name;  // "dialog", "window"
  std::span<const PluginCommand> commands;
};

// Every plugin's table, in installation order.
std::span<const PluginTable> plugin_tables();
// Installs every table with the dispatcher.
void install_plugins();

// One table per plugin file.
std::span<const PluginCommand> dialog_commands();
std::span<const PluginCommand> shell_commands();
std::span<const PluginCommand> deep_link_commands();
std::span<const PluginCommand> sql_commands();
std::span<const PluginCommand> updater_commands();
std::span<const PluginCommand> process_commands();
std::span<const PluginCommand> clipboard_commands();
// The clipboard form of the screen capture (installed by install_plugins).
Status write_clipboard_image(const tools::CapturedImage &image);
std::span<const PluginCommand> upload_commands();
std::span<const PluginCommand> app_commands();        // plugin_core.cpp
std::span<const PluginCommand> event_commands();      // plugin_core.cpp
std::span<const PluginCommand> window_commands();     // plugin_core.cpp
std::span<const PluginCommand> webview_commands();    // plugin_core.cpp
std::span<const PluginCommand> resources_commands();  // plugin_core.cpp
std::span<const PluginCommand> path_commands();
std::span<const PluginCommand> image_commands();  // plugin_image_menu_tray.cpp
std::span<const PluginCommand> menu_commands();   // plugin_image_menu_tray.cpp
std::span<const PluginCommand> tray_commands();   // plugin_image_menu_tray.cpp

// The handler of a listed command that this layer does not provide: it
// answers as for a command the plugin does not have.
void not_provided(Invoke &invoke);
// The handler of commands that answer null and read nothing.
void resolve_null(Invoke &invoke);

}  // namespace vc::app::shell
