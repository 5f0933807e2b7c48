// The studio's managed state, registered empty at start-up. The running
// sessions (a map from session id to its sandbox runner, behind the state's
// lock) come with the studio commands, which are the only ones to use it.
#pragma once

namespace vc::bridge {

struct StudioRuntimeState {
  static constexpr const char *kTypeName = "vellumcraft::bridge::StudioRuntimeState";
};

}  // namespace vc::bridge
