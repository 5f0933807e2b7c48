// Command bodies of the document and web tools.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vc::tools {

// Markdown (markdown_sections.cpp, preview_rewrite.cpp, match_rows.cpp).
Result<OrderedJson> split_markdown_into_sections(const std::string &markdown);
Result<std::string> rewrite_preview_markdown(const std::string &markdown,
                                             const std::map<std::string, std::string> &asset_map);
Result<OrderedJson> extract_match_rows(const std::string &markdown);

// Network proxy (proxy.cpp).
struct NetworkSettings;
struct ProxyRequestInput;
Result<std::vector<std::uint8_t>> proxy_fetch(const NetworkSettings &settings, const std::string &url,
                                              const std::optional<std::map<std::string, std::string>> &headers);
Result<OrderedJson> proxy_request(const NetworkSettings &settings, const ProxyRequestInput &request);

}  // namespace vc::tools
