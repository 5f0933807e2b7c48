// Rewriting a section's Markdown into what the preview renders: asset links
// become viewable URLs, Mermaid and video fences become component blocks,
// and table meta lines become hidden spans carrying the meta in Base64.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vc::tools {

struct StringViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Asset id -> URL shown in place of "asset://<id>".
using AssetMap = std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>>;

// Finds the fenced blocks of one info word, as the pattern
//   (?m)^```<info>\s*\n([\s\S]*?)\n```
// would one after another with leftmost-first backtracking ("\s" is
// pattern white space, see is_pattern_space; invalid UTF-8 matches
// nothing), in time linear in the text when searched left to right.
class FenceBlockFinder {
 public:
  struct Block {
    std::size_t start = 0;  // the opening "```"
    std::size_t end = 0;    // after the closing "```"
    std::size_t body_start = 0;
    std::size_t body_end = 0;
  };

  // `text` must outlive the finder.
  FenceBlockFinder(std::string_view text, std::string_view info);
  // The first block that starts at or after `from`.
  bool find(std::size_t from, Block &block);

 private:
  bool match_at(std::size_t start, Block &block);
  std::size_t close_at(std::size_t from);
  std::size_t invalid_at(std::size_t from);

  std::string_view text_;
  std::string opener_;
  // The last answers of close_at and invalid_at, for the positions from
  // which they hold.
  std::size_t close_from_ = std::string_view::npos, close_ = 0;
  std::size_t invalid_from_ = std::string_view::npos, invalid_ = 0;
};

// The four passes in order: assets, Mermaid fences, video fences, table
// meta lines. Cannot fail; text no pass recognises is copied unchanged.
std::string rewrite_preview(std::string_view markdown, const AssetMap &asset_map);

}  // namespace vc::tools
