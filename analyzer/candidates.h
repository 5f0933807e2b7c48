// The dump candidate listing: the files a source dump could take, with the
// same exclusions and content tests as the dump, sorted by path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/analyze_state.h"
#include "analyzer/options.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::analyzer {

struct DumpCandidate {
  std::string path;  // relative, "/" separated
  std::uint64_t bytes = 0;
};

struct DumpCandidateList {
  std::string folder_name;
  std::string root_path;
  std::vector<DumpCandidate> candidates;
  bool truncated = false;
  std::uint64_t scanned_files = 0;
  std::uint64_t eligible_files = 0;
  AnalyzeCaps caps;
  RepoAnalyzeSkippedCounts skipped;
};

OrderedJson write_dump_candidate_list(const DumpCandidateList &list);

// Walks the folder on the calling thread. Failures: "Invalid folder path",
// "Invalid ignore pattern: ...", "Cancelled".
Result<DumpCandidateList> list_dump_candidates(const std::string &path, std::uint64_t target_tokens,
                                               std::uint64_t max_files_scan, const AnalysisConfig &config,
                                               const CancelFlag &cancel, const ProgressReporter &reporter);

// True when `a` sorts before `b`: their paths below `root`, lower-cased,
// byte by byte, a prefix first.
bool compare_paths_lowercase(const std::string &a, const std::string &b, const std::string &root);

// The canonical form of a folder path (the path as given when that fails),
// and the folder's display name ("folder" when it has none that is text).
std::string canonical_or_given(const std::string &path);
std::string folder_display_name(const std::string &canonical);

}  // namespace vc::analyzer
