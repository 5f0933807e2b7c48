#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include "app/shell/plugin_test_support.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

using ::testing::StartsWith;

using plugin_test::call;

// Calls a process command and keeps the main loop turning, as the program would.
void call_and_run(const char *command, const Json &args) {
  auto r = call(command, args, "main", true);
  if (!r.ok) std::fprintf(stderr, "%s\n", r.value.dump().c_str());
  plugin_test::pump_until([] { return false; }, 5000);
}

TEST(ProcessPluginDeathTest, ExitEndsTheProgramWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_and_run("plugin:process|exit", {{"code", 7}}), ::testing::ExitedWithCode(7), "");
  EXPECT_EXIT(call_and_run("plugin:process|exit", Json::object()), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessPluginDeathTest, RestartRunsTheSameCommandLineAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The restarted process runs this very test again and ends there.
  EXPECT_EXIT(
      {
        if (getenv("VC_TEST_RESTARTED") != nullptr) std::_Exit(42);
        setenv("VC_TEST_RESTARTED", "1", 1);
        call_and_run("plugin:process|restart", Json::object());
      },
      ::testing::ExitedWithCode(42), "");
}

// Restarted from a running application, the new process owns the
// application's name on the bus: it does not hand its start to the old one.
TEST(ProcessPluginDeathTest, TheRestartedProgramIsThePrimaryInstance) {
  VC_REQUIRE_DISPLAY();
  if (getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no D-Bus session bus";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char *kId = "app.vellumcraft.tests.restart";
  EXPECT_EXIT(
      {
        if (getenv("VC_TEST_RESTARTED_APP") != nullptr) {
          GApplication *again = g_application_new(kId, G_APPLICATION_DEFAULT_FLAGS);
          const bool registered = g_application_register(again, nullptr, nullptr);
          std::_Exit(registered && !g_application_get_is_remote(again) ? 42 : 43);
        }
        setenv("VC_TEST_RESTARTED_APP", "1", 1);
        GtkApplication *app = gtk_application_new(kId, G_APPLICATION_DEFAULT_FLAGS);
        if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) std::_Exit(44);
        init_windows(app, &app_context(), nullptr);
        call_and_run("plugin:process|restart", Json::object());
      },
      ::testing::ExitedWithCode(42), "");
}

TEST(ProcessPlugin, RefusesCodesThatAreNotIntegers) {
  for (const Json &code : {Json(1.5), Json("1"), Json(4294967296LL)}) {
    auto r = call("plugin:process|exit", {{"code", code}}, "main", true);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.value.get<std::string>(), StartsWith("invalid args `code`"));
  }
}

}  // namespace
}  // namespace vc::app::shell
