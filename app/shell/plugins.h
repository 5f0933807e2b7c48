// The plugins of the desktop layer, installed in this order: dialog, shell,
// deep-link, sql, updater, process, clipboard-manager, upload; and the core
// modules (app, event, image, menu, path, resources, tray, webview, window).
// Each handles "plugin:<name>|<command>" calls that passed the grant check.
#pragma once

#include <string>

#include "app/invoke.h"

namespace vc::app::shell {

void install_plugins();

// One installer per plugin file.
void install_core_plugins();     // app, event, window, webview, resources
void install_dialog_plugin();
void install_shell_plugin();
void install_deep_link_plugin();
void install_sql_plugin();
void install_updater_plugin();
void install_process_plugin();
void install_clipboard_plugin();
void install_upload_plugin();
void install_path_plugin();
void install_image_menu_tray_plugins();

// A command of a plugin that this layer does not provide.
void reply_unknown_plugin_command(const std::string &plugin, const std::string &command, Invoke &invoke);

}  // namespace vc::app::shell
