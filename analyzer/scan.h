// The analyser's folder walk: its configuration (ignore rules, exclusion
// globs, worker count) and the per-entry visitor of the analysis walk.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/analyze_state.h"
#include "analyzer/classify.h"
#include "analyzer/options.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/walker.h"

namespace vc::analyzer {

// Fails with "Invalid folder path" unless `path` names a folder (links
// followed).
Status check_folder_path(const std::string &path);

// Hardware threads, at most 12; 1 when unknown.
std::size_t analysis_worker_count();

// The walker's options for a folder: exclusion globs from "ignoreGlobs",
// the rule switches, the cancel flag. Fails with "Invalid ignore pattern: ..."
// when the globs cannot be compiled.
Result<WalkOptions> configure_walk(const AnalysisConfig &config, const CancelFlag &cancel, std::size_t threads);

// Collections one worker of the analysis walk gathers; merged by the driver
// after the walk.
struct WorkerHaul {
  std::map<std::string, std::uint64_t> extension_counts;
  std::vector<std::pair<std::uint64_t, std::string>> files;   // (size, relative path)
  std::vector<std::pair<std::uint64_t, std::string>> images;  // (size, relative path), dump mode
  std::vector<std::string> candidates;                        // absolute paths, dump mode
  std::vector<std::string> requirements;
  RepoAnalyzeSkippedCounts skipped;
};

// What the workers of one analysis walk share.
struct WalkShared {
  std::atomic<std::uint64_t> scanned{0};
  std::atomic<std::uint64_t> counted_files{0};
  std::atomic<std::uint64_t> counted_bytes{0};
  std::atomic<std::uint64_t> candidate_count{0};
  std::atomic<std::uint64_t> candidate_bytes{0};
  Guarded<std::optional<std::string>> readme{"README capture lock poisoned"};
  Guarded<std::vector<std::string>> notes{"Notes lock poisoned"};
  // One haul per worker, registered when the worker starts.
  Guarded<std::vector<std::shared_ptr<WorkerHaul>>> hauls{"Walk results lock poisoned"};
};

// The state of one worker of the analysis walk.
struct WalkContext {
  std::vector<std::string> ignored_dirs;
  std::string root;
  AnalysisConfig config;
  std::optional<SelectedPathSet> selected_paths;
  bool dump_mode = false;
  bool include_sensitive_files = false;
  std::uint64_t max_files_scan = 0;
  CancelFlag cancel_flag;
  std::shared_ptr<WalkShared> shared;
  std::shared_ptr<WorkerHaul> haul;  // this worker's own
};

// A worker's own copy of the context, with a fresh haul registered in the
// shared list.
WalkContext clone_walk_context(const WalkContext &context);

WalkAction visit_analysis_entry(WalkContext &context, const WalkEntry &entry);

// Everything the analysis walk gathered, after every worker has finished.
struct WalkResult {
  std::uint64_t scanned = 0;
  std::uint64_t counted_files = 0;
  std::uint64_t counted_bytes = 0;
  std::map<std::string, std::uint64_t> extension_counts;
  std::vector<std::pair<std::uint64_t, std::string>> files;
  std::vector<std::pair<std::uint64_t, std::string>> images;
  std::vector<std::string> candidates;
  std::uint64_t candidate_bytes = 0;
  std::optional<std::string> readme;
  std::vector<std::string> requirements;
  std::vector<std::string> notes;
  RepoAnalyzeSkippedCounts skipped;
};

// Runs the analysis walk over `context.root` on `threads` workers.
WalkResult run_analysis_walk(const WalkContext &context, const WalkOptions &options);

}  // namespace vc::analyzer
