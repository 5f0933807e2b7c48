// The "updater" plugin. Its settings come from the embedded configuration:
// one update endpoint and the public key that update packages are signed
// with. This build installs no updates: every command answers so, and no
// window is granted the commands in the first place.
//
// Commands: check, download, install, download_and_install (no arguments
// are read).
#include "app/shell/plugins.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

constexpr const char *kNotInstalled = "Updates are not installed by this build of vellumcraft";

// The configuration must hold exactly the endpoint list and the key.
Status check_updater_settings(const OrderedJson &plugins) {
  const OrderedJson *updater = plugins.is_object() && plugins.contains("updater") ? &plugins["updater"] : nullptr;
  if (updater == nullptr || !updater->is_object()) return Error::failed_precondition("The updater is not configured");
  const auto &endpoints = updater->value("endpoints", OrderedJson());
  if (!endpoints.is_array() || endpoints.size() != 1 || !endpoints[0].is_string() ||
      !endpoints[0].get<std::string>().starts_with("https://")) {
    return Error::failed_precondition("The updater's configuration needs exactly one https endpoint");
  }
  const auto &key = updater->value("pubkey", OrderedJson());
  if (!key.is_string() || key.get<std::string>().empty()) {
    return Error::failed_precondition("The updater's configuration has no public key");
  }
  return {};
}

void not_installed(Invoke &inv) {
  // The settings are read on use: the plugins are installed before the
  // application context exists.
  if (Status settings = check_updater_settings(app_context().config.plugins); !settings.ok()) {
    return inv.reply.reject(settings.error());
  }
  inv.reply.reject(kNotInstalled);
}

constexpr PluginCommand kCommands[] = {
    {"check", not_installed},
    {"download", not_installed},
    {"install", not_installed},
    {"download_and_install", not_installed},
};

}  // namespace

std::span<const PluginCommand> updater_commands() { return kCommands; }

}  // namespace vc::app::shell
