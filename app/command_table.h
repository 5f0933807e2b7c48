// The command table: every named command of the back end, grouped by the
// subsystem that serves it. Each group lives in its own commands_<group>.cpp,
// where its arms read the arguments in their fixed order, call the body and
// reply.
#pragma once

#include <span>
#include <string_view>

#include "app/invoke.h"

namespace vc::app {

enum class Mode {
  Sync,      // runs inside the dispatcher on the calling thread
  Async,     // a task on the asynchronous pool
  Blocking,  // a task on the pool for blocking work
};

using Arm = void (*)(Invoke &invoke);

struct CommandEntry {
  std::string_view name;
  Mode mode;
  Arm arm;
};

// One group per file: commands_markdown.cpp (section splitting, preview
// rewriting, match rows), commands_files.cpp (PDF, local search, exports,
// screen capture), commands_network.cpp (proxy, page rendering, feeds),
// commands_sync.cpp (GitHub, GitLab), commands_analyzer.cpp,
// commands_bridge.cpp (AI command-line tools, git, studio),
// commands_game.cpp.
std::span<const CommandEntry> markdown_commands();
std::span<const CommandEntry> files_commands();
std::span<const CommandEntry> network_commands();
std::span<const CommandEntry> sync_commands();
std::span<const CommandEntry> analyzer_commands();
std::span<const CommandEntry> bridge_commands();
std::span<const CommandEntry> game_commands();

// The entry for an exact name, or nullptr.
const CommandEntry *find_command(std::string_view name);

}  // namespace vc::app
