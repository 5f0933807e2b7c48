#include "analyzer/commands.h"

namespace vc::analyzer {

Status cancel_analyze_folder(RepoAnalyzeState &state, const std::string &request_id) {
  VC_TRY(auto cancels, state.cancels.lock());
  auto it = cancels->find(request_id);
  if (it == cancels->end()) return Error::not_found("No active analysis found for that requestId");
  it->second->store(true);
  return {};
}

}  // namespace vc::analyzer
