// The running studio sessions, keyed by session id.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/guarded.h"

namespace vc::bridge {

struct StudioSession;  // a sandbox runner process and its folders

struct StudioRuntimeState {
  static constexpr const char *kTypeName = "vellumcraft::bridge::StudioRuntimeState";
  Guarded<std::map<std::string, std::shared_ptr<StudioSession>>> sessions{"Sandbox runtime state lock poisoned"};
};

}  // namespace vc::bridge
