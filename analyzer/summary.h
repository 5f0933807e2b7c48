// The summary document of a repository (summary mode).
#pragma once

#include <string>

#include "analyzer/repo_analyzer.h"

namespace vc::analyzer {

// The Markdown summary of the facts; code excerpts only with include_code.
std::string write_repo_summary(const RepoFacts &facts, bool include_code);

}  // namespace vc::analyzer
