/*
 * Checks the capture against a live X server by drawing known colours in the top left corner and
 * comparing the captured bytes with them. The fixture owns the drawn window on a connection of its
 * own, so what it draws or configures must be synced before the capture's separate connection
 * looks. One pixel check serves both the raw picture and the one decoded from PNG. The fixture's
 * tests are skipped when DISPLAY is unset; the plain tests at the end run without a server.
 */
#include "tools/screen_capture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/base64.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#undef Status

namespace vc::tools {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// A window at the top left corner of the screen, drawn in bands of known
// colours, for as long as the object lives.
class ColourWindow {
 public:
  static constexpr int kBand = 40, kHeight = 90;
  // The last colour has three different middle values, so swapped channels or wrong scaling show
  // up. It needs at least 8 bits a channel: with 5 bits, 18 would come back as 16.
  static constexpr Rgb kColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {18, 52, 86}};

  ColourWindow() {
    // Xvfb turns a connection away now and then when many come and go.
    for (int attempt = 0; attempt < 5 && display_ == nullptr; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      display_ = XOpenDisplay(nullptr);
    }
    // The fixture builds this object before SetUp can skip, so a missing display has to end
    // quietly here with ok() false.
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the window, which must stay exactly at 0, 0.
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, kBand * 4, kHeight, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XEvent event;
    // Drawing into a window that is not yet visible is lost, so this blocks until the server
    // reports it exposed. Without ExposureMask in the attributes above, the event would never
    // come.
    XWindowEvent(display_, window_, ExposureMask, &event);
    Visual *visual = DefaultVisual(display_, DefaultScreen(display_));
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    for (int i = 0; i < 4; ++i) {
      XSetForeground(display_, gc, pixel(visual, kColours[i]));
      XFillRectangle(display_, window_, gc, i * kBand, 0, kBand, kHeight);
    }
    XFreeGC(display_, gc);
    // The capture uses another connection, and the server promises no order between connections.
    // The sync makes sure the bands are drawn before the constructor returns.
    XSync(display_, False);
  }
  ~ColourWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  Display *display() const { return display_; }

  // Valid for x from 0 to 159 only: 45 / 40 = 1 gives the green band, while 160 would read past
  // the table.
  static Rgb expected(int x) { return kColours[x / kBand]; }

 private:
  // The reverse of the capture's channel scaling: each 8-bit value is rounded to the mask's range
  // and shifted into place. With the mask 0xf800, 255 becomes 31 and then 0xf800.
  static unsigned long pixel(Visual *visual, Rgb c) {
    auto scale = [](unsigned long mask, std::uint8_t v) {
      int shift = 0;
      // Needs a nonzero mask, as a TrueColor visual has; zero would loop for ever.
      while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
      }
      return ((static_cast<unsigned long>(v) * mask + 127) / 255) << shift;
    };
    return scale(visual->red_mask, c.r) | scale(visual->green_mask, c.g) | scale(visual->blue_mask, c.b);
  }

  Display *display_ = nullptr;
  Window window_ = 0;
};

// The window's pixels in an RGBA picture of the whole screen.
void expect_window_pixels(const std::uint8_t *rgba, std::uint32_t width) {
  // Mismatches are counted so that a bad picture gives one failure instead of up to 14400.
  int wrong = 0;
  for (int y = 0; y < ColourWindow::kHeight; ++y) {
    for (int x = 0; x < ColourWindow::kBand * 4; ++x) {
      // The step from row to row is the picture's width, not the window's. The picture must start
      // at the root window's corner and cover at least 160 by 90 pixels.
      const std::uint8_t *p = rgba + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
      const Rgb want = ColourWindow::expected(x);
      if (p[0] != want.r || p[1] != want.g || p[2] != want.b || p[3] != 255) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that differ from the drawn window";
}

class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies can rely on an open display.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under Xvfb)";
    ASSERT_TRUE(window_.ok());
    screen_width_ = static_cast<std::uint32_t>(DisplayWidth(window_.display(), 0));
    screen_height_ = static_cast<std::uint32_t>(DisplayHeight(window_.display(), 0));
  }
  ColourWindow window_;
  std::uint32_t screen_width_ = 0, screen_height_ = 0;
};

TEST_F(ScreenCaptureTest, CapturesTheScreenPixelForPixel) {
  auto image = capture_first_screen();
  ASSERT_TRUE(image.ok()) << image.error();
  // Holds when the first monitor covers the whole screen, as on a virtual server with a single
  // output.
  EXPECT_EQ(image->width, screen_width_);
  EXPECT_EQ(image->height, screen_height_);
  // Fatal on purpose: the pixel check reads through a bare pointer and would run past a shorter
  // buffer.
  ASSERT_EQ(image->rgba.size(), std::size_t{screen_width_} * screen_height_ * 4);
  expect_window_pixels(image->rgba.data(), image->width);
}

TEST_F(ScreenCaptureTest, Base64FormIsThePngOfTheScreen) {
  auto text = capture_screen_to_base64();
  ASSERT_TRUE(text.ok()) << text.error();
  // The text must be one unbroken line.
  EXPECT_EQ(text->find_first_of("\r\n"), std::string::npos);
  auto png = base64_decode(*text);
  ASSERT_TRUE(png.ok());
  ASSERT_GE(png->size(), 8u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  // Decoding goes through libpng's simplified API, which shares no code with the encoder under
  // test.
  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, png->data(), png->size()));
  EXPECT_EQ(decoded.width, screen_width_);
  EXPECT_EQ(decoded.height, screen_height_);
  // Read before the next line replaces the format: here it still describes the file, afterwards
  // the layout wanted from the decoder.
  EXPECT_EQ(decoded.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
  decoded.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(decoded));
  ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, rgba.data(), 0, nullptr));
  expect_window_pixels(rgba.data(), decoded.width);
}

TEST_F(ScreenCaptureTest, ThePrimaryMonitorIsCaptured) {
  Display *display = window_.display();
  int major = 0, minor = 0;
  if (!XRRQueryVersion(display, &major, &minor) || (major == 1 && minor < 5)) GTEST_SKIP() << "no RandR 1.5";
  const Window root = DefaultRootWindow(display);
  // Two monitors side by side; the right one is primary.
  const int half = static_cast<int>(screen_width_ / 2);
  XRRMonitorInfo left{}, right{};
  left.name = XInternAtom(display, "VC-LEFT", False);
  left.x = 0;
  left.width = half;
  left.height = static_cast<int>(screen_height_);
  right.name = XInternAtom(display, "VC-RIGHT", False);
  right.primary = True;
  right.x = half;
  right.width = half;
  // Half the height sets this monitor apart from both the left one and the whole screen, so the
  // size alone shows which was captured.
  right.height = static_cast<int>(screen_height_ / 2);
  XRRSetMonitor(display, root, &left);
  XRRSetMonitor(display, root, &right);
  // list_screens asks over a connection of its own, so both monitors must have reached the server
  // first.
  XSync(display, False);
  auto screens = list_screens();
  auto image = capture_first_screen();
  // Removed before the first assertion, because a fatal one returns at once and would leave the
  // monitors in place for later tests.
  XRRDeleteMonitor(display, root, left.name);
  XRRDeleteMonitor(display, root, right.name);
  XSync(display, False);
  ASSERT_TRUE(screens.ok()) << screens.error();
  ASSERT_FALSE(screens->empty());
  EXPECT_EQ(screens->front().x, half);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, static_cast<std::uint32_t>(half));
  EXPECT_EQ(image->height, screen_height_ / 2);
}

// The file form: a new file in Downloads, whose folder is made when missing,
// numbered when the second's name is taken, never replacing a file.
TEST_F(ScreenCaptureTest, FileFormWritesANewPngInDownloads) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("HOME", home.path());
  // If left set, this variable would still point outside the temporary home.
  env.unset("XDG_CONFIG_HOME");
  const std::string downloads = home / "Downloads";

  auto first = capture_screen();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(std::filesystem::path(*first).parent_path(), downloads);
  // The leading digit from 1 to 9 also rules out the name for a clock before 1970.
  EXPECT_THAT(std::filesystem::path(*first).filename().string(), ::testing::MatchesRegex("screenshot_[1-9][0-9]*\\.png"));
  std::ifstream in(*first, std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));

  // The names of the next seconds are taken: the capture numbers its own.
  std::filesystem::remove_all(downloads);
  std::filesystem::create_directories(downloads);
  const auto now = std::chrono::system_clock::now();
  // The capture reads the clock later than this, so one taken name would not be enough. With now
  // at second 100, the names for 100 to 104 are taken, and a capture finishing within that span
  // must add (2).
  for (int s = 0; s < 5; ++s) {
    std::ofstream(downloads + "/" + screenshot_file_name(now + std::chrono::seconds(s))) << "keep";
  }
  auto numbered = capture_screen();
  ASSERT_TRUE(numbered.ok()) << numbered.error();
  EXPECT_THAT(*numbered, ::testing::MatchesRegex(".*/screenshot_[1-9][0-9]* \\(2\\)\\.png"));
  for (int s = 0; s < 5; ++s) {
    std::ifstream kept(downloads + "/" + screenshot_file_name(now + std::chrono::seconds(s)));
    std::string text;
    kept >> text;
    // Numbering alone does not prove that the old files survived, so their contents are read back.
    EXPECT_EQ(text, "keep");
  }

  // A deleted Downloads folder is made again.
  std::filesystem::remove_all(downloads);
  auto again = capture_screen();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(std::filesystem::exists(*again));
}

TEST(ScreenCapture, ScreenshotNames) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  EXPECT_EQ(screenshot_file_name(system_clock::time_point(seconds(1765000000))), "screenshot_1765000000.png");
  EXPECT_EQ(screenshot_file_name(system_clock::time_point(seconds(0))), "screenshot_0.png");
  // A time before 1970 is held at 0 instead of putting a minus sign into the name.
  EXPECT_EQ(screenshot_file_name(system_clock::time_point(seconds(-5))), "screenshot_0.png");
}

TEST(ScreenCapture, WithoutADisplayTheMessageSaysSo) {
  // The first case removes DISPLAY; the second names a display that nothing is expected to serve,
  // so it goes through all the connection attempts.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Failed to list screens: No X display: DISPLAY is not set"},
      {":4097", "Failed to list screens: Cannot open the X display `:4097`"},
  };
  for (const auto &[display, message] : cases) {
    testing::ScopedEnv env;
    env.assign("DISPLAY", display);
    auto text = capture_screen_to_base64();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), message);
    // No writer is installed here, yet the message is about the display, because the capture runs
    // before the writer is looked at.
    const Status clip = capture_screen_to_clipboard();
    ASSERT_FALSE(clip.ok());
    EXPECT_EQ(clip.error(), message);
    auto file = capture_screen();
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), message);
  }
}

TEST(ScreenCapture, PngEncodingRefusesABrokenImage) {
  CapturedImage image;
  image.width = 2;
  image.height = 2;
  // Twelve bytes are three pixels where 2 by 2 needs four; the sixteen bytes further down fit
  // exactly.
  image.rgba.assign(12, 0);
  EXPECT_FALSE(encode_png(image).ok());
  image.rgba.assign(16, 7);
  auto png = encode_png(image);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->substr(1, 3), "PNG");
}

}  // namespace
}  // namespace vc::tools
