#include "app/command_table.h"
#include "tools/screen_capture.h"

namespace vc::app {
namespace {

// The capture reads the screen and, for the clipboard form, hands the image
// to the desktop's clipboard: both on the main thread.
void arm_capture_screen(Invoke &inv) { inv.reply.finish(tools::capture_screen()); }

void arm_capture_screen_to_base64(Invoke &inv) { inv.reply.finish(tools::capture_screen_to_base64()); }

void arm_capture_screen_to_clipboard(Invoke &inv) { inv.reply.finish(tools::capture_screen_to_clipboard()); }

constexpr CommandEntry kCommands[] = {
    // The path of the PNG file written to Downloads.
    {"capture_screen", Mode::Sync, arm_capture_screen, {"capture-screen", kNoArgs, "string"}},
    // The PNG image in Base64.
    {"capture_screen_to_base64", Mode::Sync, arm_capture_screen_to_base64, {"capture-screen", kNoArgs, "string"}},
    {"capture_screen_to_clipboard", Mode::Sync, arm_capture_screen_to_clipboard, {"capture-screen", kNoArgs, "null"}},
};

}  // namespace

std::span<const CommandEntry> screen_commands() { return kCommands; }

}  // namespace vc::app
