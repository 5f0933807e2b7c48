// The folder analysis: repository facts, the summary parts or the source
// dump, and the result record of analyze_folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/analyze_state.h"
#include "analyzer/options.h"
#include "analyzer/part_list.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::analyzer {

struct CodeExcerpt {
  std::string path;
  std::string reason;
  std::string language;
  std::string excerpt;
};

struct RepoFacts {
  std::string path;
  std::string name;
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
  std::vector<std::pair<std::string, std::uint64_t>> top_extensions;
  std::vector<std::pair<std::uint64_t, std::string>> largest_files;
  std::vector<std::string> ecosystems;
  std::vector<std::string> requirements;
  std::optional<std::string> readme_excerpt;
  std::vector<std::pair<std::string, std::uint64_t>> top_referenced_files;
  std::vector<CodeExcerpt> code_excerpts;
  std::vector<std::string> notes;
};

struct RepoAnalysis {
  std::string folder_name;
  PartList parts;
  RepoFacts repo;
};

// The reply record, snake_case keys.
OrderedJson write_repo_analysis(const RepoAnalysis &analysis);
// The same record as JSON text, made from the analysis: the parts' text
// becomes the reply without a copy.
std::string write_repo_analysis_text(RepoAnalysis &&analysis);

// The labels of the ecosystems whose marker files lie directly under `root`,
// sorted.
std::vector<std::string> detect_ecosystems(const std::string &root);

// Cuts the summary document into parts of about `target_tokens` tokens,
// each titled "Repo summary: <name> (<i>/<n>)".
std::vector<std::string> split_summary_parts(const std::string &document, const std::string &name,
                                             std::uint64_t target_tokens);

// The body of analyze_folder after its options were resolved. Failures:
// "Invalid folder path", "Invalid ignore pattern: ...", "Cancelled" (dump).
Result<RepoAnalysis> analyze_repository(const std::string &path, const std::string &mode, std::uint64_t target_tokens,
                                        bool include_code, std::uint64_t max_files_scan, const AnalysisConfig &config,
                                        const CancelFlag &cancel, const ProgressReporter &reporter);

}  // namespace vc::analyzer
