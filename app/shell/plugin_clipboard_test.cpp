#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/plugin_test_support.h"

namespace vc::app::shell {
namespace {

using ::testing::StartsWith;

TEST(ClipboardPlugin, WritesAndReadsText) {
  VC_REQUIRE_DISPLAY();
  const std::string text = "Überschrift\n\tline two ✓";
  auto wrote = plugin_test::call("plugin:clipboard-manager|write_text", {{"text", text}}, "main", true);
  ASSERT_TRUE(wrote.ok) << wrote.value;
  auto read = plugin_test::call("plugin:clipboard-manager|read_text", Json::object(), "main", true);
  ASSERT_TRUE(read.ok) << read.value;
  EXPECT_EQ(read.value, text);
  const auto missing = plugin_test::call("plugin:clipboard-manager|write_text", Json::object(), "main", true);
  EXPECT_THAT(missing.value.get<std::string>(), StartsWith("invalid args `text`"));
}

}  // namespace
}  // namespace vc::app::shell
