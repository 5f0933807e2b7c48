// Studio sessions: each runs its own sandbox runner (studio_runner.h), which
// the back end starts, watches through its output lines and talks to over
// HTTP on 127.0.0.1.
//
// The session's token reaches the runner as the first line of its standard
// input, never on its command line (which every user can read): "--token"
// keeps its place with an empty value. Standard input then stays open for
// the life of the session, so a runner ends when its session is closed or
// the program goes away, however it ends. The session's folder is private
// and goes with the session, or with a failed open.
//
// All studio progress reaches the pages as the event "qel:studio-status".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/json.h"
#include "base/result.h"
#include "bridge/studio_runner.h"
#include "bridge/studio_state.h"

namespace vc::bridge {

inline constexpr const char *kStudioStatusEvent = "qel:studio-status";
inline constexpr std::string_view kInstallTimeoutVar = "QEL_SANDBOX_INSTALL_TIMEOUT_MS";
inline constexpr std::string_view kBuildTimeoutVar = "QEL_SANDBOX_BUILD_TIMEOUT_MS";
inline constexpr std::string_view kAllowedGitHostsVar = "QEL_SANDBOX_ALLOWED_GIT_HOSTS";

// One "STATUS {json}" line of a runner.
struct StudioStatus {
  std::optional<double> progress;
  std::string phase = "resolving";
  std::string message;
  std::string error_code;
};

// The status a line carries, or none for a line that is no status line.
std::optional<StudioStatus> parse_status_line(std::string_view line);

// The port of a "READY <port>" line (already trimmed), or none.
std::optional<std::uint16_t> parse_ready_line(std::string_view line);

// The event's payload: {"sessionId", "phase", "message", "errorCode",
// "progress"}, progress clamped to 0..100 and rounded, null when absent.
OrderedJson studio_status_payload(const std::string &session_id, const std::string &phase,
                                  const std::optional<std::string> &message,
                                  const std::optional<std::string> &error_code, std::optional<double> progress);
void emit_studio_status(const std::string &session_id, const std::string &phase,
                        const std::optional<std::string> &message, const std::optional<std::string> &error_code,
                        std::optional<double> progress);

// "<prefix>_<nanoseconds since the epoch>_<process id>".
std::string make_studio_id(std::string_view prefix);
// "tok_" and 40 random letters and digits.
std::string make_bridge_token();

// The settings a session's runner gets, read from the environment at each
// open: the time-outs (defaults 90000 and 60000 ms) and the git hosts it
// accepts (lower-cased, blank items dropped; default the public GitHub and
// GitLab hosts).
struct StudioSettings {
  std::uint64_t install_timeout_ms = 90000;
  std::uint64_t build_timeout_ms = 60000;
  std::string allowed_git_hosts;
};
StudioSettings read_studio_settings();

// Where a session's parts are: the program's local data folder (the
// sessions go below it, in private folders) and the runner search.
struct StudioPlaces {
  std::function<Result<std::filesystem::path>()> local_data_dir;
  RunnerSearch runner_search;
  std::chrono::milliseconds ready_timeout{20000};
};

// How long a runner that is stopped gets to stop what it started itself.
inline constexpr std::chrono::milliseconds kRunnerStopGrace{1000};

// Creates the session's folders, starts its runner, waits for its port and
// registers it: {"sessionId": "<id>"}. The wait also ends when `bounds` stop
// it; a failed open leaves no runner and no session folder behind.
Result<OrderedJson> studio_open_session(StudioRuntimeState &state, const StudioPlaces &places,
                                        const Bounds &bounds = {});

// Stops the session's runner (its whole process group) and deletes its
// folder: {"ok": true}, also for an unknown or blank id.
Result<OrderedJson> studio_close_session(StudioRuntimeState &state, std::string_view session_id);

// Closes every open session as studio_close_session does, all at once
// within one `grace`; the program calls it as it shuts down, so no runner
// and no session folder is left behind.
void studio_close_all_sessions(StudioRuntimeState &state, std::chrono::milliseconds grace = kRunnerStopGrace);

// Whether `address` is a preview served by the runner of an open session:
// "http://127.0.0.1:<its port>/preview/...". The program's windows let a
// frame show such an address, and no other page of the local machine.
bool studio_serves_preview(StudioRuntimeState &state, std::string_view address);

}  // namespace vc::bridge
