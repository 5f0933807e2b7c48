#include "app/context.h"

#include <gtest/gtest.h>

namespace vc::app {
namespace {

TEST(Context, ConstantsOfTheEmbeddedConfiguration) {
  auto ctx = generated_context(nullptr);
  ASSERT_TRUE(ctx.ok());
  const AppContext &c = **ctx;
  EXPECT_EQ(c.config.product_name, "vellumcraft");
  EXPECT_EQ(c.config.version, "1.0.0");
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowConfig &w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "vellumcraft");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_FALSE(w.decorations);
  const OrderedJson &updater = c.config.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.begin().key(), "endpoints");
  EXPECT_EQ(updater.at("endpoints").size(), 1u);
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(c.config.plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["vellumcraft"]}})");
  EXPECT_EQ(c.package.description, "vellumcraft desktop app");
  EXPECT_EQ(c.default_window_icon.size(), 4096u);
}

}  // namespace
}  // namespace vc::app
