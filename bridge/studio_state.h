// The studio's managed state, registered empty at start-up: the open studio
// sessions, each with its sandbox runner, behind one lock. Only the studio
// commands (studio_session.h) use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "base/guarded.h"

namespace vc::bridge {

// One session's runner: a child in a process group of its own whose
// standard input stays open for as long as the session does (the runner
// ends when it closes) and whose output the session's reader threads own.
struct StudioSession {
  int child_pid = -1;
  int child_input_fd = -1;
  std::string token;
  std::filesystem::path session_dir;
  std::uint16_t port = 0;
};

inline constexpr const char *kStudioLockPoisoned = "Sandbox runtime state lock poisoned";

struct StudioRuntimeState {
  static constexpr const char *kTypeName = "vellumcraft::bridge::StudioRuntimeState";
  Guarded<std::map<std::string, StudioSession>> sessions{kStudioLockPoisoned};
};

}  // namespace vc::bridge
