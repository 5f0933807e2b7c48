// The cancel flags of running folder analyses, keyed by request id.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "base/guarded.h"

namespace vc::analyzer {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct RepoAnalyzeState {
  static constexpr const char *kTypeName = "vellumcraft::analyzer::RepoAnalyzeState";
  Guarded<std::map<std::string, CancelFlag>> cancels{"Cancel state lock poisoned"};
};

}  // namespace vc::analyzer
