// The capture commands end to end through vc-invoke (no desktop layer there,
// so no clipboard); the clipboard form is tested with the desktop layer in
// app/shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/test_support.h"
#include "base/base64.h"
#include "base/json.h"
#include "testing/scoped_env.h"

#include <X11/Xlib.h>
#undef Status

namespace {

std::uint32_t big_endian(const std::string &bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(ScreenCommands, Base64CaptureIsAPngOfTheScreensSize) {
  VC_REQUIRE_VC_INVOKE();
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) GTEST_SKIP() << "needs an X display (run under Xvfb)";
  const auto width = static_cast<std::uint32_t>(DisplayWidth(display, 0));
  const auto height = static_cast<std::uint32_t>(DisplayHeight(display, 0));
  XCloseDisplay(display);

  const auto run = vc::app::test::run_vc_invoke("capture_screen_to_base64 '{}'");
  ASSERT_EQ(run.status, 0) << run.out;
  auto reply = vc::parse_json(run.out);
  ASSERT_TRUE(reply.ok() && reply->contains("ok") && (*reply)["ok"].is_string()) << run.out.substr(0, 200);
  auto png = vc::base64_decode((*reply)["ok"].get<std::string>());
  ASSERT_TRUE(png.ok());
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian(*png, 16), width);
  EXPECT_EQ(big_endian(*png, 20), height);

  EXPECT_EQ(vc::app::test::run_vc_invoke("capture_screen_to_clipboard '{}'").out,
            "{\"error\":\"Failed to write to clipboard: No clipboard is available\"}\n");
}

TEST(ScreenCommands, WithoutADisplayTheReplySaysSo) {
  VC_REQUIRE_VC_INVOKE();
  vc::testing::ScopedEnv env;
  env.unset("DISPLAY");
  for (const char *command : {"capture_screen", "capture_screen_to_base64", "capture_screen_to_clipboard"}) {
    EXPECT_EQ(vc::app::test::run_vc_invoke(std::string(command) + " '{}'").out,
              "{\"error\":\"Failed to list screens: No X display: DISPLAY is not set\"}\n")
        << command;
  }
}

}  // namespace
