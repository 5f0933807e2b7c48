// The studio's managed state, registered empty at start-up: the open studio
// sessions, each with its sandbox runner, behind one lock. Only the studio
// commands (studio_session.h) use it. The lock is held only to look a
// session up, add or remove it: never while a runner starts or stops.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/guarded.h"

namespace vc::bridge {

// A session's runner: its process, the threads that read its output and the
// session's private folder (studio_session.cpp). When it goes, the runner's
// group is ended (its standard input closes, then SIGTERM, a grace and
// SIGKILL), the readers are joined and the folder is removed, in that order.
class StudioRunner;

struct StudioSession {
  std::shared_ptr<StudioRunner> runner;
  std::string token;
  std::filesystem::path session_dir;
  std::uint16_t port = 0;
  pid_t runner_pid = -1;
};

inline constexpr const char *kStudioLockPoisoned = "Sandbox runtime state lock poisoned";

struct StudioRuntimeState {
  static constexpr const char *kTypeName = "vellumcraft::bridge::StudioRuntimeState";
  Guarded<std::map<std::string, StudioSession>> sessions{kStudioLockPoisoned};
};

}  // namespace vc::bridge
