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

// The four passes in order: assets, Mermaid fences, video fences, table
// meta lines. Cannot fail; text no pass recognises is copied unchanged.
std::string rewrite_preview(std::string_view markdown, const AssetMap &asset_map);

}  // namespace vc::tools
