#include "app/shell/plugins.h"

namespace vc::app::shell {

void install_plugins() {
  install_dialog_plugin();
  install_shell_plugin();
  install_deep_link_plugin();
  install_sql_plugin();
  install_updater_plugin();
  install_process_plugin();
  install_clipboard_plugin();
  install_upload_plugin();
  // Core modules of the desktop layer.
  install_core_plugins();
  install_path_plugin();
  install_image_menu_tray_plugins();
}

void reply_unknown_plugin_command(const std::string &plugin, const std::string &command, Invoke &invoke) {
  invoke.reply.reject("command " + command + " not found in plugin " + plugin);
}

}  // namespace vc::app::shell
