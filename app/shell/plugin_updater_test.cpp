// No window may call the updater; a call that does reach it is answered
// with why nothing is installed.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/plugin_test_support.h"

namespace vc::app::shell {
namespace {

using plugin_test::call;

TEST(UpdaterPlugin, AnswersThatThisBuildInstallsNoUpdates) {
  for (const char *command : {"check", "download_and_install"}) {
    auto r = call(std::string("plugin:updater|") + command, Json::object(), "main", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Updates are not installed by this build of vellumcraft");
  }
}

}  // namespace
}  // namespace vc::app::shell
