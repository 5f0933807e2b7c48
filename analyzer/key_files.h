// The facts that need file contents: which key files are present, how often
// the sources refer to them, and short code excerpts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/repo_analyzer.h"

namespace vc::analyzer {

struct ReferenceTarget {
  std::string path;
  std::vector<std::string> aliases;  // byte order, no duplicates
};

// The key files whose metadata can be read under `root`, in table order.
std::vector<std::string> present_key_files(const std::string &root);
ReferenceTarget build_reference_aliases(std::string_view key_path);

// Regular files of a plain walk of `root` (no ignore files; the built-in
// ignored folder names skipped) whose extension is ts, tsx, js, jsx, vue or rs.
std::vector<std::string> walk_source_files(const std::string &root);

// (key path, score) pairs with a score above 0, highest first, at most 12.
std::vector<std::pair<std::string, std::uint64_t>> score_references(const std::string &root,
                                                                    const std::vector<std::string> &key_files);

// At most 18 excerpts: of the most referenced files, else of entry points
// and sampled source folders.
std::vector<CodeExcerpt> select_code_excerpts(const std::string &root,
                                              const std::vector<std::pair<std::string, std::uint64_t>> &top);

}  // namespace vc::analyzer
