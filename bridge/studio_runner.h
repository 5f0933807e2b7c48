// The studio's sandbox runner (scripts/sandbox/runner-server.mjs): finding
// the script, choosing the Node.js tools it runs with, and the preflight
// check that asks the runner whether the sandbox can work on this machine.
//
// On Linux the package managers' default names are the plain `pnpm` and
// `npm` (no ".cmd" wrappers). The back end never starts them itself: it
// hands them to the runner.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::bridge {

inline constexpr std::string_view kNodeBinVar = "QEL_NODE_BIN";
inline constexpr std::string_view kNpmBinVar = "QEL_NPM_BIN";
inline constexpr std::string_view kRunnerScriptVar = "QEL_SANDBOX_RUNNER_SCRIPT";
inline constexpr std::string_view kRunnerScriptPath = "scripts/sandbox/runner-server.mjs";

// The Node.js executable and the two package managers, each from its
// override variable (QEL_NODE_BIN, QEL_PNPM_BIN, QEL_NPM_BIN) when that is
// set and not blank, else "node", "pnpm", "npm".
struct NodeTools {
  std::string node_bin;
  std::string pnpm_bin;
  std::string npm_bin;
};
NodeTools resolve_node_tools();

// A path without the extended-length prefix "\\?\" that a path written on
// Windows may carry; any other path unchanged.
std::string strip_verbatim_prefix(std::string_view path);

// Where the runner script may be: the folder of resources shipped with the
// program (on Linux the executable's own folder), the executable's path and
// the working folder. Each is optional; an unknown one leaves out its
// candidates.
struct RunnerSearch {
  std::optional<std::filesystem::path> resource_dir;
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> working_dir;
};

// This process's search: /proc/self/exe, its folder and the working folder.
RunnerSearch current_runner_search();

// The ordered candidate list, built in full (with duplicates): the override
// variable, the resource folder's places, the executable and its parents,
// the working folder's parents.
std::vector<std::filesystem::path> runner_script_candidates(const RunnerSearch &search);

// The first candidate that is a regular file (links followed), as listed; or
// "Could not locate scripts/sandbox/runner-server.mjs. Searched:\n- <path>..."
// with the first 12 candidates.
Result<std::filesystem::path> find_runner_script(const RunnerSearch &search);

// Runs the runner in preflight mode and answers its report:
// {"ok", "checks": [{"id", "ok", "message"}...], "manager", "managerBin",
// "errorCode", "diagnostics"}. A missing script is a report with "ok" false;
// a runner that cannot be started or answers with something other than JSON
// is a failure. The runner's check ends within `bounds` and within
// kPreflightLimit ("Failed to run sandbox preflight: timed out after <n> ms").
inline constexpr std::chrono::milliseconds kPreflightLimit{60000};
Result<OrderedJson> studio_preflight(const RunnerSearch &search, const Bounds &bounds = {});

}  // namespace vc::bridge
