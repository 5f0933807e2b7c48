// Finding and starting the external tools that the user installed (the AI
// command-line tools, their Node package runners, git).
//
// Children are started by the launcher of base/process.h with an argument
// vector, never through a shell. Each runs in a process group of its own with
// standard input from /dev/null (or from the text a caller hands it) and a
// `PATH` extended by the usual per-user tool folders (kToolFolders below), and
// inherits the rest of the environment plus the pairs a caller adds.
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

#include "base/cancel.h"
#include "base/process.h"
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

// How a message quotes a tool's output (up to the 64 MiB cap): the text
// itself up to kOutputExcerptBytes, past that its first and last halves of
// that size around " ... ", each cut at a character boundary.
inline constexpr std::size_t kOutputExcerptBytes = 2000;
std::string output_excerpt(std::string_view text);

// What a child wrote and how it ended. `status` is the exit code, or 128 +
// the signal number for a child ended by a signal.
struct ProcessOutput {
  std::uint32_t status = 0;
  std::string out;
  std::string err;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Most bytes kept of each output stream unless a caller says otherwise.
inline constexpr std::size_t kDefaultOutputCap = std::size_t{64} << 20;
// How long a tool that is stopped gets between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kToolStopGrace{500};

struct RunOptions {
  // Written to the child's standard input, which is then closed; with none,
  // standard input is /dev/null.
  std::optional<std::string> input;
  // When the deadline passes or the token is cancelled, the child's whole
  // process group is ended (SIGTERM, kToolStopGrace, SIGKILL) and the run
  // fails with Bounds::stopped()'s error: kDeadlineExceeded "timed out
  // after <n> ms", or kCancelled.
  Bounds bounds;
  // A stream that passes this many bytes ends the run the same way, with
  // kResourceExhausted "Output reached the limit of <cap>".
  std::size_t output_cap = kDefaultOutputCap;
};

// "64 MiB", "1000 bytes": a byte count as messages name it.
std::string byte_count_text(std::size_t bytes);
// A length of time as messages give it: "15 s", "1500 ms".
std::string duration_text(std::chrono::milliseconds length);
// The bounds of one run of a tool within a command's bounds: the earlier of
// the command's deadline and `limit` (none: the command's alone).
Bounds run_bounds(const Bounds &bounds, std::optional<std::chrono::milliseconds> limit);

// Runs the tool with the arguments (after the tool itself in its argument
// vector) and the extra environment pairs, and waits for its exit, reading
// both output streams meanwhile. Once the child has exited, its output
// streams get a short grace to reach their end, and whatever the child left
// running in its process group is killed: no process outlives the call.
// A start failure is the system's error ("No such file or directory (os
// error 2)"), of the kind its errno gives.
Result<ProcessOutput> run_command(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                                  const EnvPairs &env = {}, const RunOptions &options = {});

// How long a tool started in the background may run at most.
inline constexpr std::chrono::minutes kBackgroundToolLimit{30};

// Starts the tool with all three standard streams on /dev/null and returns
// at once. The child is kept in the background (base/process.h): reaped as
// soon as it ends, ended after kBackgroundToolLimit or when the program
// stops. Failure: "Failed to launch background process: <error>".
Status spawn_detached(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                      const std::optional<std::pair<std::string, std::string>> &env = std::nullopt);

// Starts the tool with the arguments and the extra environment pairs, its
// standard input, output and error on pipes whose ends the returned Child
// holds, ended after `stop_grace` when the Child goes. A start failure is the
// system's error, as for run_command.
Result<Child> start_child(const ResolvedExecutable &exe, const std::vector<std::string> &args, const EnvPairs &env,
                          std::chrono::milliseconds stop_grace);

// Opens an http or https address with the desktop's default handler.
// Failure: "Failed to open browser for `<url>`: <error>".
Status open_in_browser(const std::string &url);

// The Node package runner, found once per run: pnpm when "pnpm --version"
// starts (whatever its exit code; a run that does not end within
// kRunnerProbeLimit counts as started), else npx the same way, else none.
// A search that `cancel` ends is not kept.
enum class NodeRunnerKind { kPnpm, kNpx, kNone };
struct NodeRunner {
  NodeRunnerKind kind = NodeRunnerKind::kNone;
  std::optional<ResolvedExecutable> executable;
};
inline constexpr std::chrono::milliseconds kRunnerProbeLimit{10000};
NodeRunner node_runner(const CancelToken &cancel = program_stop_token());

// For tests: forget the lookup cache and the detected runner, as a restart
// would.
void reset_tool_lookups_for_tests();

}  // namespace vc::bridge
