// The plugins as the shell installs them. Their tables and the permission
// data's command lists are one set of names: every listed command has
// exactly one handler, and no handler waits for a command that no grant
// could ever name. A call reaches a plugin only through the grant check.
#include "app/shell/plugins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "app/plugin_commands.h"
#include "app/shell/plugin_test_support.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

using ::testing::UnorderedElementsAreArray;

std::vector<std::string_view> listed_commands(const PluginModule &module) {
  std::vector<std::string_view> names(module.default_commands.begin(), module.default_commands.end());
  names.insert(names.end(), module.other_commands.begin(), module.other_commands.end());
  return names;
}

TEST(PluginTables, BindOneHandlerToEveryListedCommand) {
  std::set<std::string_view> tables;
  for (const PluginTable &table : plugin_tables()) {
    SCOPED_TRACE(table.name);
    EXPECT_TRUE(tables.insert(table.name).second) << "two tables";
    const PluginModule *module = find_plugin_module(table.name);
    ASSERT_NE(module, nullptr) << "a table for a module the permission data does not list";
    std::vector<std::string_view> bound;
    for (const PluginCommand &command : table.commands) {
      EXPECT_NE(command.handler, nullptr) << command.name;
      bound.push_back(command.name);
    }
    EXPECT_THAT(bound, UnorderedElementsAreArray(listed_commands(*module)));
  }
  for (const PluginModule &module : plugin_modules()) {
    EXPECT_EQ(tables.count(module.name), 1u) << "no table for " << module.name;
  }
}

// Listed commands that this layer does not provide answer as unknown ones;
// the window is looked up first, as for every window command.
TEST(PluginTables, CommandsNotProvidedAnswerAsUnknownOnes) {
  struct Case {
    const char *command;
    Json args;
    const char *reply;
  };
  const Case cases[] = {
      {"plugin:shell|execute", Json::object(), "command execute not found in plugin shell"},
      {"plugin:clipboard-manager|clear", Json::object(), "command clear not found in plugin clipboard-manager"},
      {"plugin:app|app_hide", Json::object(), "command app_hide not found in plugin app"},
      {"plugin:window|set_size", {{"label", "nowhere"}}, "window not found"},
      {"plugin:webview|print", {{"label", "nowhere"}}, "webview not found"},
      {"plugin:menu|nope", Json::object(), "command nope not found in plugin menu"},
      {"plugin:sql|nope", Json::object(), "command nope not found in plugin sql"},
  };
  for (const Case &c : cases) {
    const auto r = plugin_test::call(c.command, c.args, "main", true);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.value, c.reply) << c.command;
  }
}

TEST(PluginGrants, UngrantedCommandsAreRefusedBeforeThePlugin) {
  const std::pair<const char *, const char *> refused[] = {
      {"main", "plugin:updater|check"},          {"game-dev-map", "plugin:updater|check"},
      {"game-dev-map", "plugin:sql|load"},       {"game-dev-map", "plugin:dialog|open"},
      {"game-dev-map", "plugin:upload|download"}, {"main", "plugin:process|exit"},
      {"main", "plugin:clipboard-manager|read_text"}, {"main", "plugin:deep-link|get_current"},
      {"main", "plugin:shell|execute"},
  };
  for (const auto &[window, command] : refused) {
    auto r = plugin_test::call(command, {{"code", 3}}, window);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string("Command ") + command + " not allowed by ACL") << window;
  }
}

// Every command of every module that a window may not call is refused
// before any plugin sees it, with the grant check's message.
TEST(PluginGrants, EveryCommandAWindowMayNotCallIsRefusedBeforeThePlugin) {
  const PermissionData &permissions = app_context().permissions;
  std::size_t refused = 0;
  for (const PluginModule &module : plugin_modules()) {
    for (const std::string_view command : listed_commands(module)) {
      const std::string key = "plugin:" + std::string(module.name) + "|" + std::string(command);
      for (const char *window : {"main", "game-dev-map"}) {
        if (check_call(permissions, window, true, key).ok()) continue;
        ++refused;
        const auto r = plugin_test::call(key, {{"code", 3}}, window);
        EXPECT_FALSE(r.ok) << window << " " << key;
        EXPECT_EQ(r.value, "Command " + key + " not allowed by ACL") << window;
      }
    }
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace vc::app::shell
