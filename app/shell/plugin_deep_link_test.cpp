// No window may call the deep-link plugin; a call that does reach it is
// answered from the schemes registered at start-up.
#include <gtest/gtest.h>

#include "app/shell/plugin_test_support.h"

namespace vc::app::shell {
namespace {

using plugin_test::call;

TEST(DeepLinkPlugin, AnswersFromTheSchemesRegisteredAtStartUp) {
  EXPECT_EQ(call("plugin:deep-link|is_registered", {{"protocol", "vellumcraft"}}, "main", true).value, true);
  EXPECT_EQ(call("plugin:deep-link|is_registered", {{"protocol", "https"}}, "main", true).value, false);
  EXPECT_TRUE(call("plugin:deep-link|get_current", Json::object(), "main", true).value.is_null());
  EXPECT_EQ(call("plugin:deep-link|register", {{"protocol", "x"}}, "main", true).value,
            "Deep-link schemes are registered at start-up and cannot be changed");
}

}  // namespace
}  // namespace vc::app::shell
