// Command bodies of the folder analyser.
#pragma once

#include <string>

#include "analyzer/analyze_state.h"
#include "base/result.h"

namespace vc::analyzer {

// Sets the cancel flag of the running analysis with that request id.
Status cancel_analyze_folder(RepoAnalyzeState &state, const std::string &request_id);

}  // namespace vc::analyzer
