#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "app/shell/plugin_test_support.h"
#include "tools/screen_capture.h"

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

// The screen capture's clipboard form leaves the screen's picture on the
// clipboard, read back here at the screen's size with the pixels it showed.
TEST(ClipboardPlugin, ScreenCaptureLandsOnTheClipboard) {
  VC_REQUIRE_DISPLAY();
  auto captured = tools::capture_first_screen();
  ASSERT_TRUE(captured.ok()) << captured.error();
  const auto done = plugin_test::call("capture_screen_to_clipboard", Json::object(), "main", true);
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_TRUE(done.value.is_null());

  GtkClipboard *clipboard = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
  GdkPixbuf *image = gtk_clipboard_wait_for_image(clipboard);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(gdk_pixbuf_get_width(image)), captured->width);
  EXPECT_EQ(static_cast<std::uint32_t>(gdk_pixbuf_get_height(image)), captured->height);
  // The top left pixel, as a capture just before or just after saw it: other
  // tests' windows may come and go on the same display meanwhile.
  auto after = tools::capture_first_screen();
  ASSERT_TRUE(after.ok()) << after.error();
  const guchar *pixels = gdk_pixbuf_get_pixels(image);
  const std::vector<guchar> seen(pixels, pixels + 3);
  const std::vector<guchar> before_px(captured->rgba.begin(), captured->rgba.begin() + 3);
  const std::vector<guchar> after_px(after->rgba.begin(), after->rgba.begin() + 3);
  EXPECT_TRUE(seen == before_px || seen == after_px);
  g_object_unref(image);
}

}  // namespace
}  // namespace vc::app::shell
