// The shell's plugin tables and the permission data's command lists are one
// set of names: every listed command has exactly one handler, and no handler
// waits for a command that no grant could ever name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/plugin_commands.h"
#include "app/shell/plugin_test_support.h"
#include "app/shell/plugins.h"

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
  };
  for (const Case &c : cases) {
    const auto r = plugin_test::call(c.command, c.args, "main", true);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.value, c.reply) << c.command;
  }
}

}  // namespace
}  // namespace vc::app::shell
