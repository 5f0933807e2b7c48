// Screen capture: the picture of the screen as 8-bit RGBA, encoded as PNG
// for the three capture commands.
//
// On X11 the one display captured is the primary XRandR monitor's part of
// the root window (the first monitor when none is marked primary, the whole
// root window when the server has no RandR); each call opens its own
// connection to the X server, so a monitor added or removed meanwhile is seen
// at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vc::tools {

struct CapturedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// A part of the root window.
struct ScreenArea {
  int x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// The displays the capture may take, the one to take first.
Result<std::vector<ScreenArea>> list_screens();
// The picture of one area of the root window.
Result<CapturedImage> capture_area(const ScreenArea &area);

// The capture shared by the commands: list, take the first, capture, with
// the commands' messages ("Failed to list screens: ...", "No screen available
// for capture", "Failed to capture screen: ...").
Result<CapturedImage> capture_first_screen();

// PNG (8-bit RGBA, the encoder's default settings) in memory or into a file.
Result<std::string> encode_png(const CapturedImage &image);
Status write_png_file(const CapturedImage &image, const std::string &path);

// The clipboard form is the desktop layer's: it installs the writer at
// start-up. Without one (no desktop, as in the command-line tool) the
// clipboard command fails.
using ClipboardImageWriter = std::function<Status(const CapturedImage &image)>;
void set_clipboard_image_writer(ClipboardImageWriter writer);

// "screenshot_<seconds since 1970>.png" (0 for a clock set before 1970).
std::string screenshot_file_name(std::chrono::system_clock::time_point now);

// Command bodies.
Result<std::string> capture_screen_to_base64();
Status capture_screen_to_clipboard();
// The file form: a new PNG file in the Downloads folder under the
// screenshot's name (numbered when that is taken); its full path.
Result<std::string> capture_screen();

}  // namespace vc::tools
