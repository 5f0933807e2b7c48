// Plugins whose handlers are still being written install nothing yet: their
// calls are answered "plugin <name> not found".
#include "app/shell/plugins.h"

namespace vc::app::shell {

void install_dialog_plugin() {}
void install_shell_plugin() {}
void install_deep_link_plugin() {}
void install_sql_plugin() {}
void install_updater_plugin() {}
void install_process_plugin() {}
void install_clipboard_plugin() {}
void install_upload_plugin() {}
void install_path_plugin() {}
void install_image_menu_tray_plugins() {}

}  // namespace vc::app::shell
