// The plugins that no window may call are refused before they run, and
// answer when a call does reach them.
#include <gtest/gtest.h>

#include "app/shell/plugin_test_support.h"

namespace vc::app::shell {
namespace {

using plugin_test::call;

// Pairs a window label with a command it may not call. The main window is refused too, not just
// the game window.
TEST(PluginGrants, UngrantedCommandsAreRefusedBeforeThePlugin) {
  const std::pair<const char *, const char *> refused[] = {
      {"main", "plugin:updater|check"},          {"game-dev-map", "plugin:updater|check"},
      {"game-dev-map", "plugin:sql|load"},       {"game-dev-map", "plugin:dialog|open"},
      {"game-dev-map", "plugin:upload|download"}, {"main", "plugin:process|exit"},
      {"main", "plugin:clipboard-manager|read_text"}, {"main", "plugin:deep-link|get_current"},
      {"main", "plugin:shell|execute"},
  };
  for (const auto &[window, command] : refused) {
    // One set of arguments serves every command, since the refusal depends only on the window and
    // the command.
    auto r = call(command, {{"code", 3}}, window);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string("Command ") + command + " not allowed by ACL") << window;
  }
}

// The final true lets a call through to the plugin despite the missing grant, which shows what the
// plugin itself would answer.
TEST(PluginGrants, UpdaterAndDeepLinkAnswerWhenReached) {
  for (const char *command : {"check", "download_and_install"}) {
    auto r = call(std::string("plugin:updater|") + command, Json::object(), "main", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Updates are not installed by this build of vellumcraft");
  }
  // Only a scheme registered at start-up gives true, so "https" gives false.
  EXPECT_EQ(call("plugin:deep-link|is_registered", {{"protocol", "vellumcraft"}}, "main", true).value, true);
  EXPECT_EQ(call("plugin:deep-link|is_registered", {{"protocol", "https"}}, "main", true).value, false);
  EXPECT_TRUE(call("plugin:deep-link|get_current", Json::object(), "main", true).value.is_null());
  EXPECT_EQ(call("plugin:deep-link|register", {{"protocol", "x"}}, "main", true).value,
            "Deep-link schemes are registered at start-up and cannot be changed");
  // An unknown command in a known plugin gets an error naming both parts separately, unlike the
  // refusal above, which quotes the whole command.
  EXPECT_EQ(call("plugin:sql|nope", Json::object(), "main", true).value, "command nope not found in plugin sql");
}

}  // namespace
}  // namespace vc::app::shell
