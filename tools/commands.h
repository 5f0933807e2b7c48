// Command bodies of the document and web tools.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace vc::tools {

// Markdown (markdown_sections.cpp, preview_rewrite.cpp, match_rows.cpp).
// The section split and the match rows write their reply straight into
// `out`: a document-sized reply is written once, never built as a tree.
void split_markdown_into_sections(std::string_view markdown, JsonOut &out);
Result<std::string> rewrite_preview_markdown(const std::string &markdown,
                                             const std::map<std::string, std::string> &asset_map);
void extract_match_rows(std::string_view markdown, JsonOut &out);

// Network proxy (proxy.cpp).
struct NetworkSettings;
struct ProxyRequestInput;
Result<std::vector<std::uint8_t>> proxy_fetch(const NetworkSettings &settings, const std::string &url,
                                              const std::optional<std::map<std::string, std::string>> &headers);
Result<OrderedJson> proxy_request(const NetworkSettings &settings, const ProxyRequestInput &request);

}  // namespace vc::tools
