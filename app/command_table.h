// The command table: every named command of the back end, grouped by the
// subsystem that serves it. Each group lives in its own commands_<group>.cpp,
// where its arms read the arguments in their fixed order, call the body and
// reply.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "app/invoke.h"
#include "app/permissions.h"

namespace vc::app {

enum class Mode {
  Sync,      // runs inside the dispatcher on the calling thread
  Async,     // a task on the asynchronous pool
  Blocking,  // a task on the pool for blocking work
  Queued,    // a task on the queue of its resource (below), with a deadline
};

// The queues of slow work, one per resource, each off the main thread. The
// chats and clones queues run their commands one at a time in call order
// (a sign-out waits for the status check before it); the studio's and the
// renderer's run a few at once.
enum class Queue { None, Chats, Studio, Clones, Rendering };

using Arm = void (*)(Invoke &invoke);

// The lengths a command name may have: the table keeps its entries in one
// bucket per length, from the shortest name of the program ("game_tick") to
// the longest ("split_markdown_into_sections").
inline constexpr std::size_t kShortestCommandName = 9;
inline constexpr std::size_t kLongestCommandName = 28;

// Not constexpr: a table entry whose name is outside the lengths above
// calls it while the table is compiled, which stops the build.
void command_name_length_outside_the_table_range();

// What the front end knows of a command (app/contract.h writes it into its
// declaration): the feature whose permission grants it, and its argument
// object and result as TypeScript types.
struct Contract {
  // Kebab case, "github-sync": the application manifest's allow-<feature>
  // and deny-<feature> permissions list the feature's commands.
  // kDocumentTools: the document tools' own permission. Empty: no window may
  // call the command.
  std::string_view feature;
  std::string_view args;    // "{ owner: string; branch?: string }", "{}"
  std::string_view result;  // "BranchInfo[]", "null"
};

inline constexpr std::string_view kDocumentTools = "document-tools";
inline constexpr std::string_view kNoArgs = "{}";

struct CommandEntry {
  // Entries are made only at compile time, so every name is checked there.
  // (The generated declaration refuses an entry without its contract.)
  consteval CommandEntry(std::string_view command_name, Mode command_mode, Arm command_arm,
                         Contract command_contract = {})
      : name(command_name), mode(command_mode), arm(command_arm), contract(command_contract) {
    if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) {
      command_name_length_outside_the_table_range();
    }
  }
  // A queued command: its queue and how long it may run once it starts.
  consteval CommandEntry(std::string_view command_name, Queue command_queue, std::chrono::milliseconds limit,
                         Arm command_arm, Contract command_contract = {})
      : CommandEntry(command_name, Mode::Queued, command_arm, command_contract) {
    queue = command_queue;
    deadline = limit;
  }

  std::string_view name;
  Mode mode;
  Arm arm;
  Contract contract;
  Queue queue = Queue::None;
  std::chrono::milliseconds deadline{0};
};

// One group per file, each arm named arm_<command>: commands_markdown.cpp
// (section splitting, preview rewriting, match rows), commands_network.cpp
// (proxy, feeds), commands_sync.cpp (GitHub), commands_gitlab.cpp, commands_analyzer.cpp,
// commands_game.cpp, commands_bridge.cpp (AI command-line tools, cloning),
// commands_screen.cpp (screen capture), commands_files.cpp (PDF pages, local
// search, exports to Downloads).
std::span<const CommandEntry> markdown_commands();
std::span<const CommandEntry> network_commands();
std::span<const CommandEntry> sync_commands();
std::span<const CommandEntry> gitlab_commands();
std::span<const CommandEntry> analyzer_commands();
std::span<const CommandEntry> game_commands();
std::span<const CommandEntry> bridge_commands();
std::span<const CommandEntry> screen_commands();
std::span<const CommandEntry> file_commands();

// Every group above: the one list the dispatcher and its tests read.
inline auto command_groups() {
  return std::array{markdown_commands(), network_commands(), sync_commands(), gitlab_commands(), analyzer_commands(),
                    game_commands(), bridge_commands(), screen_commands(), file_commands()};
}

// The entry for an exact name, or nullptr.
const CommandEntry *find_command(std::string_view name);

// The application manifest's features, by name, each with its commands in
// table order (kDocumentTools is not one of them).
const std::vector<Feature> &app_features();
// The commands of the document tools' permission, in table order.
const std::vector<std::string_view> &document_tool_commands();

// The permission data of the program: the application's features from the
// table, the core modules and plugins, and the windows' grants.
PermissionData build_permission_data();

}  // namespace vc::app
