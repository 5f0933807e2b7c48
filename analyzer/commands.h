// Command bodies of the folder analyser.
#pragma once

#include <optional>
#include <string>

#include "analyzer/analyze_state.h"
#include "analyzer/candidates.h"
#include "analyzer/options.h"
#include "analyzer/repo_analyzer.h"
#include "base/result.h"

namespace vc::analyzer {

// Sets the cancel flag of the running analysis with that request id.
Status cancel_analyze_folder(RepoAnalyzeState &state, const std::string &request_id);

// The candidate listing of a folder. Registers a cancel flag under a
// non-empty request id for the length of the run.
Result<DumpCandidateList> list_dump_candidates(RepoAnalyzeState &state, const std::string &path,
                                               const std::optional<AnalyzeFolderOptions> &options,
                                               const std::optional<std::string> &request_id);

// A summary or a source dump of a folder. Registers a cancel flag under a
// non-empty request id for the length of the run.
Result<RepoAnalysis> analyze_folder(RepoAnalyzeState &state, const std::string &path,
                                    const std::optional<AnalyzeFolderOptions> &options,
                                    const std::optional<std::string> &request_id);

}  // namespace vc::analyzer
