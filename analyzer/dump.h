// The source dump: the candidates' text cut into titled Markdown sections,
// a manifest in front and an image inventory at the end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/analyze_state.h"
#include "analyzer/options.h"
#include "analyzer/part_list.h"
#include "base/result.h"

namespace vc::analyzer {

struct DumpInput {
  std::string root;       // canonical root
  std::string name;       // folder name
  std::string root_text;  // "path" of the facts
  AnalyzeCaps caps;
  std::uint64_t scanned = 0;
  std::vector<std::string> candidates;                        // absolute paths
  std::uint64_t candidate_bytes = 0;                          // their sizes, summed (an estimate)
  std::vector<std::pair<std::uint64_t, std::string>> images;  // (size, relative path)
  RepoAnalyzeSkippedCounts skipped;
};

// The parts: manifest, sections, image inventory. Fails with "Cancelled".
// The files are read and rendered on the analysis workers; the parts, the
// counts and the progress events come in the order of the sorted list.
Result<PartList> dump_sources(DumpInput input, const CancelFlag &cancel,
                                              const ProgressReporter &reporter);

// Cuts text into chunks of about `budget` estimated tokens; never empty.
std::vector<std::string> chunk_text_by_tokens(std::string_view text, std::uint64_t budget);

struct DumpCounts {
  std::uint64_t scanned = 0;
  std::uint64_t eligible = 0;
  std::uint64_t dumped_files = 0;
  std::uint64_t dumped_sections = 0;
  std::uint64_t dumped_bytes = 0;
};
std::string build_dump_manifest(const DumpCounts &counts, const AnalyzeCaps &caps,
                                const RepoAnalyzeSkippedCounts &skipped, const std::string &path,
                                const std::string &name, const std::vector<std::string> &dumped_paths);

// A tree of path components; children sorted by name in byte order.
struct TreeNode {
  std::map<std::string, std::unique_ptr<TreeNode>> children;
};
void render_tree(const TreeNode &node, const std::string &prefix, std::vector<std::string> &lines, std::size_t limit);

}  // namespace vc::analyzer
