// Fuzzes the command road with any argument text: the text is read in one
// pass inside a page's message, as a page's call is (the JSON library's
// parser must agree that it is JSON), checked against the window's grants
// and handed to the dispatcher. Every call must get exactly one reply, and its line must be
// valid JSON. Only commands that touch neither the network nor files are
// fuzzed here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/page_message.h"
#include "app/permissions.h"
#include "app/state_registry.h"
#include "base/task_pool.h"

namespace {

constexpr const char *kCommands[] = {
    "split_markdown_into_sections", "rewrite_preview_markdown", "extract_match_rows",
    "cancel_analyze_folder", "game_new_world", "game_get_world", "no_such_command",
    "game_tick", "game_play_card",
};
constexpr std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  static vc::app::PermissionData permissions = vc::app::build_permission_data();
  static vc::app::StateRegistry *states = [] {
    auto *s = new vc::app::StateRegistry;
    (void)vc::app::register_app_states(*s);
    return s;
  }();

  const std::string command = kCommands[data[0] % kCommandCount];
  const std::string window = (data[0] & 0x80) != 0 ? "game-dev-map" : "main";
  const std::string args_text(reinterpret_cast<const char *>(data + 1), size - 1);
  const bool json = vc::parse_json(args_text).ok();
  if (vc::read_json(args_text).ok() != json) __builtin_trap();
  if (!json) return 0;
  // As a page's message, unless the text only stands alone: a byte order
  // mark opens it, or a NUL byte ends it early.
  vc::app::Invoke invoke;
  if (!args_text.starts_with("\xEF\xBB\xBF") && args_text.find('\0') == std::string::npos) {
    auto message = vc::app::read_page_message(R"({"cmd":")" + command + R"(","args":)" + args_text + "}");
    // Arguments at the nesting limit are one level past it inside a message.
    if (!message.ok() && message.error() != vc::app::kInvalidPageMessage) return 0;
    if (!message.ok() || message->internal || message->call.command != command) __builtin_trap();
    invoke = std::move(message->call);
  } else if (!vc::app::read_args(invoke, args_text).ok()) {
    __builtin_trap();
  }

  int replies = 0;
  std::string line;
  invoke.command = command;
  invoke.window_label = window;
  invoke.states = states;
  invoke.reply = vc::app::ReplyChannel(command, [&](vc::app::Reply r) {
    ++replies;
    line = vc::app::reply_line(std::move(r));
  });
  vc::app::route_call(permissions, vc::app::CallSource{window, true}, std::move(invoke));
  // These commands all answer inside the dispatcher.
  if (replies != 1) __builtin_trap();
  if (!vc::parse_json(line).ok()) __builtin_trap();
  return 0;
}
