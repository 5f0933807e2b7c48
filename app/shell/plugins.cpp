/*
 * Connects the dispatcher to the plugins' command tables. Each table is installed as one function
 * that finds the handler by command name, and a name without an entry gets the same rejection that
 * not_provided gives for listed commands.
 */
#include "app/shell/plugins.h"

#include "app/dispatcher.h"
#include "tools/screen_capture.h"

namespace vc::app::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

void reply_unknown_command(std::string_view plugin, std::string_view command, Invoke &invoke) {
  invoke.reply.reject("command " + std::string(command) + " not found in plugin " + std::string(plugin));
}

void install_table(const PluginTable &table) {
  // The table is captured by value, but it holds only views: the names and command arrays behind
  // it must outlive the installed function.
  install_plugin(std::string(table.name), [table](const std::string &command, Invoke &invoke) {
    for (const PluginCommand &entry : table.commands) {
      if (entry.name == command) return entry.handler(invoke);
    }
    reply_unknown_command(table.name, command, invoke);
  });
}

}  // namespace

std::span<const PluginTable> plugin_tables() {
  // Static because the returned span points into it.
  static const PluginTable tables[] = {
      {"dialog", dialog_commands()},
      {"shell", shell_commands()},
      {"deep-link", deep_link_commands()},
      {"sql", sql_commands()},
      {"updater", updater_commands()},
      {"process", process_commands()},
      {"clipboard-manager", clipboard_commands()},
      {"upload", upload_commands()},
      // Core modules of the desktop layer.
      {"app", app_commands()},
      {"event", event_commands()},
      {"window", window_commands()},
      {"webview", webview_commands()},
      {"resources", resources_commands()},
      {"path", path_commands()},
      {"image", image_commands()},
      {"menu", menu_commands()},
      {"tray", tray_commands()},
  };
  return tables;
}

void install_plugins() {
  for (const PluginTable &table : plugin_tables()) install_table(table);
  tools::set_clipboard_image_writer(write_clipboard_image);
}

void not_provided(Invoke &invoke) {
  // The key is "plugin:<name>|<command>": the dispatcher routed it here.
  std::string_view key = invoke.command;
  if (key.starts_with(kPluginPrefix)) key.remove_prefix(kPluginPrefix.size());
  const std::size_t bar = key.find('|');
  // "plugin:shell|execute" splits into "shell" and "execute". Without a bar, the whole rest is the
  // plugin name and the command is empty. Both views point into invoke.command, which must stay
  // unchanged until the reply text is built.
  const std::string_view plugin = key.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);
  reply_unknown_command(plugin, command, invoke);
}

void resolve_null(Invoke &invoke) { invoke.reply.resolve(OrderedJson()); }

}  // namespace vc::app::shell
