// Finding and starting the external tools that the user installed (the AI
// command-line tools, their Node package runners, git).
//
// Children are started with posix_spawn and an argument vector, never through
// a shell. Each runs in a process group of its own with standard input from
// /dev/null (or from the text a caller hands it) and a `PATH` extended by the
// usual per-user tool folders (kToolFolders below), and inherits the rest of
// the environment plus the pairs a caller adds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vc::bridge {

// The override variables of the tools, read on every lookup.
inline constexpr std::string_view kCodexBinVar = "QEL_CODEX_BIN";
inline constexpr std::string_view kPnpmBinVar = "QEL_PNPM_BIN";
inline constexpr std::string_view kNpxBinVar = "QEL_NPX_BIN";
inline constexpr std::string_view kGitBinVar = "QEL_GIT_BIN";

// The result of a lookup: a path to the executable, or the bare tool name
// when nothing was found (starting it then fails with "No such file or
// directory").
struct ResolvedExecutable {
  std::string path;
};

// Where the tools of one user usually live, beyond `PATH`: appended to a
// child's `PATH` when they exist. Relative entries are below `HOME`; "$NVM"
// is the bin folder of nvm's current Node (`NVM_BIN`, else
// `${NVM_DIR:-~/.nvm}/current/bin`).
inline constexpr std::string_view kToolFolders[] = {
    ".local/bin", ".npm-global/bin", ".volta/bin", ".bun/bin", "$NVM", "/usr/local/bin",
};

// The folders of kToolFolders that exist, in that order, without repeats.
std::vector<std::string> tool_folders();

// The `PATH` of a child: the own `PATH`, entries kept as they are, followed
// by each existing tool folder that is not already in it (compared as paths,
// so a trailing slash makes no difference).
std::string augmented_path();

// The first entry of a `PATH` value holding an executable file of that name.
std::optional<std::string> search_path(std::string_view name, std::string_view path_value);

// Finds a tool: the override variable when it names something that exists
// (never cached), then the lookup cache, then a search of the augmented
// `PATH` (a hit is cached for the rest of the run), else the bare name.
ResolvedExecutable resolve_executable(std::string_view name, std::string_view override_var = {});

// The executable's path as text for messages (invalid UTF-8 as U+FFFD).
std::string path_text(const ResolvedExecutable &exe);

// What a child wrote and how it ended. `status` is the exit code, or 128 +
// the signal number for a child ended by a signal.
struct ProcessOutput {
  std::uint32_t status = 0;
  std::string out;
  std::string err;
  bool out_truncated = false;  // more than the cap was written; the rest was read and dropped
  bool err_truncated = false;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Most bytes kept of each output stream unless a caller says otherwise.
inline constexpr std::size_t kDefaultOutputCap = std::size_t{64} << 20;

struct RunOptions {
  // Written to the child's standard input, which is then closed; with none,
  // standard input is /dev/null.
  std::optional<std::string> input;
  // When it runs out, or when `cancel` becomes true, the child's whole
  // process group is killed and the run fails (kDeadlineExceeded with
  // "timed out after <n> ms", or kCancelled).
  std::optional<std::chrono::milliseconds> timeout;
  const std::atomic<bool> *cancel = nullptr;
  std::size_t output_cap = kDefaultOutputCap;
};

// Runs the tool with the arguments (after the tool itself in its argument
// vector) and the extra environment pairs, and waits for its exit, reading
// both output streams meanwhile. Once the child has exited, its output
// streams get a short grace to reach their end, and whatever the child left
// running in its process group is killed: no process outlives the call.
// A start failure is the system's error ("No such file or directory (os
// error 2)"), of the kind its errno gives.
Result<ProcessOutput> run_command(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                                  const EnvPairs &env = {}, const RunOptions &options = {});

// Starts the tool in a session of its own with all three standard streams on
// /dev/null and returns at once; a waiter thread reaps it when it ends, so it
// never lingers as a zombie. Failure: "Failed to launch background process:
// <error>".
Status spawn_detached(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                      const std::optional<std::pair<std::string, std::string>> &env = std::nullopt);

// A child that keeps running after the call that started it, in a process
// group of its own (its id is the child's), with its standard streams on
// pipes whose ends the caller now owns (all close-on-exec).
struct StartedChild {
  int pid = -1;
  int input_fd = -1;  // write end of its standard input; -1 for /dev/null
  int output_fd = -1;
  int error_fd = -1;
};

// Starts the tool with the arguments and the extra environment pairs;
// standard input is a pipe when `first_input` is given, which is written to
// it at once (keep it small: it must fit the pipe's buffer), else /dev/null.
// A start failure is the system's error, as for run_command.
Result<StartedChild> start_child(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                                 const EnvPairs &env, const std::optional<std::string> &first_input);

// Ends a started child and everything in its process group: SIGTERM to the
// group, up to `grace` for the child to exit, then SIGKILL to the group; the
// child is then reaped. Safe on a child that has already exited (not reaped).
void stop_child_group(int pid, std::chrono::milliseconds grace);

// Opens an http or https address with the desktop's default handler.
// Failure: "Failed to open browser for `<url>`: <error>".
Status open_in_browser(const std::string &url);

// The Node package runner, found once per run: pnpm when "pnpm --version"
// starts (whatever its exit code), else npx the same way, else none.
enum class NodeRunnerKind { kPnpm, kNpx, kNone };
struct NodeRunner {
  NodeRunnerKind kind = NodeRunnerKind::kNone;
  std::optional<ResolvedExecutable> executable;
};
NodeRunner node_runner();

// For tests: forget the lookup cache and the detected runner, as a restart
// would.
void reset_tool_lookups_for_tests();

}  // namespace vc::bridge
