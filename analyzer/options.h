// The folder analyser's shared records: the "options" argument with its
// defaults, the limits and skip counters, and the progress event
// "qel:repo-analyze-progress".
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vc::analyzer {

inline constexpr std::uint64_t kDefaultTargetTokens = 8000;
inline constexpr std::uint64_t kDefaultMaxFilesScan = 10000;
inline constexpr std::uint64_t kDefaultMaxDumpFiles = 2000;
inline constexpr std::uint64_t kDefaultMaxDumpTotalBytes = 10000000;
inline constexpr std::uint64_t kDefaultMaxDumpFileBytes = 250000;
inline constexpr std::uint64_t kDefaultMaxCandidateFiles = 5000;
inline constexpr const char *kProgressEvent = "qel:repo-analyze-progress";

// The "options" argument; every member optional, JSON null counting as absent.
struct AnalyzeFolderOptions {
  std::optional<std::string> mode;
  std::optional<std::uint64_t> target_tokens;
  std::optional<std::uint64_t> max_files_scan;
  std::optional<std::uint64_t> max_dump_files;
  std::optional<std::uint64_t> max_dump_total_bytes;
  std::optional<std::uint64_t> max_dump_file_bytes;
  std::optional<std::uint64_t> max_candidate_files;
  std::optional<bool> include_code;
  std::optional<bool> include_sensitive_files;
  std::optional<bool> respect_gitignore;
  std::optional<bool> respect_ignore;
  std::optional<std::vector<std::string>> ignore_dirs;
  std::optional<std::vector<std::string>> ignore_globs;
  std::optional<std::vector<std::string>> ignore_extensions;
  std::optional<std::vector<std::string>> selected_paths;
};

// Reads the options object strictly: integers only from integer literals in
// 0..2^64-1, booleans only as booleans, lists only of strings. Unknown keys
// are ignored. The error is the reader's reason text.
Result<AnalyzeFolderOptions> read_analyze_folder_options(const Json &value);

// The part of the options handed on to the walk, the analysis and the listing.
struct AnalysisConfig {
  std::optional<std::uint64_t> max_dump_files;
  std::optional<std::uint64_t> max_dump_total_bytes;
  std::optional<std::uint64_t> max_dump_file_bytes;
  std::optional<std::uint64_t> max_candidate_files;
  std::optional<std::vector<std::string>> ignore_dirs;
  std::optional<std::vector<std::string>> ignore_globs;
  std::optional<std::vector<std::string>> ignore_extensions;
  std::optional<std::vector<std::string>> selected_paths;
  bool include_sensitive_files = false;
  bool respect_gitignore = true;
  bool respect_ignore = true;
};

// The options after their defaults (absent options: every default).
struct ResolvedOptions {
  std::string mode = "summary";
  std::uint64_t target_tokens = kDefaultTargetTokens;  // 0 passes through here
  std::uint64_t max_files_scan = kDefaultMaxFilesScan;
  bool include_code = true;
  AnalysisConfig config;
};
ResolvedOptions resolve_options(const std::optional<AnalyzeFolderOptions> &options);

// True for "dump", "source_dump" and "source-dump", after trimming and
// lower-casing.
bool is_dump_mode(std::string_view mode);

// The effective limits of one call.
struct AnalyzeCaps {
  std::uint64_t max_files_scan = 0;
  std::uint64_t max_dump_files = 0;
  std::uint64_t max_dump_total_bytes = 0;
  std::uint64_t max_dump_file_bytes = 0;
  std::uint64_t target_tokens = 0;
};
AnalyzeCaps resolve_caps(std::uint64_t max_files_scan, std::uint64_t target_tokens, const AnalysisConfig &config);

struct RepoAnalyzeSkippedCounts {
  std::uint64_t gitignored = 0;
  std::uint64_t ignored_dir = 0;
  std::uint64_t secret = 0;
  std::uint64_t non_candidate = 0;
  std::uint64_t empty = 0;
  std::uint64_t minified = 0;
  std::uint64_t binary = 0;
  std::uint64_t read_error = 0;
  std::uint64_t cap_max_files = 0;
  std::uint64_t cap_total_bytes = 0;

  RepoAnalyzeSkippedCounts &operator+=(const RepoAnalyzeSkippedCounts &other);
  bool operator==(const RepoAnalyzeSkippedCounts &) const = default;
};
std::ostream &operator<<(std::ostream &out, const RepoAnalyzeSkippedCounts &counts);

struct RepoAnalyzeProgress {
  std::string request_id;
  std::string phase;
  std::string message;
  std::optional<std::string> current_path;
  std::uint64_t scanned_files = 0;
  std::uint64_t eligible_files = 0;
  std::uint64_t dumped_files = 0;
  std::uint64_t dumped_sections = 0;
  std::uint64_t dumped_bytes = 0;
  AnalyzeCaps caps;
  RepoAnalyzeSkippedCounts skipped;
};

OrderedJson caps_json(const AnalyzeCaps &caps);
OrderedJson skipped_json(const RepoAnalyzeSkippedCounts &skipped);
OrderedJson progress_json(const RepoAnalyzeProgress &progress);

// The progress sink of one command call.
class ProgressReporter {
 public:
  explicit ProgressReporter(std::string request_id = {}) : request_id_(std::move(request_id)) {}
  // Tags the record with the request id (when there is one) and emits it.
  // A failure to write or emit is dropped.
  void report(RepoAnalyzeProgress progress) const;

 private:
  std::string request_id_;
};

// The five counts of a progress event, in their order.
struct ProgressCounts {
  std::uint64_t scanned = 0;
  std::uint64_t eligible = 0;
  std::uint64_t dumped_files = 0;
  std::uint64_t dumped_sections = 0;
  std::uint64_t dumped_bytes = 0;
};

// "Eligible files: <n>", the message of the filtering phase.
std::string eligible_files_message(std::uint64_t eligible);

void report_progress(const ProgressReporter &reporter, const AnalyzeCaps &caps,
                     const RepoAnalyzeSkippedCounts &skipped, std::string phase, std::string message,
                     std::optional<std::string> current_path, const ProgressCounts &counts);

}  // namespace vc::analyzer
