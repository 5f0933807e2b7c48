// The commands of the desktop layer's core modules and plugins, module by
// module. The permission data builds the modules' manifests from these lists;
// the shell binds a handler to every name listed here and to no other (its
// tests check both ways).
#pragma once

#include <span>
#include <string_view>

namespace vc::app {

struct PluginModule {
  std::string_view manifest;  // the manifest key: "core:window", "dialog"
  std::string_view name;      // as calls name it: "plugin:<name>|<command>"
  // The commands of the module's default permission set, then those that
  // only a permission of their own allows.
  std::span<const std::string_view> default_commands;
  std::span<const std::string_view> other_commands;
};

// The core modules first, then the plugins, each group by manifest key.
std::span<const PluginModule> plugin_modules();

// The module that calls name `name`, or nullptr.
const PluginModule *find_plugin_module(std::string_view name);

}  // namespace vc::app
