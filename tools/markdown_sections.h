// Cutting a Markdown document into its sections at bare thematic-break lines
// ("---", "***", "___" or longer runs) outside fences and front matter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"

namespace vc::tools {

struct MarkdownSection {
  std::size_t index = 0;
  std::size_t start = 0;  // byte offsets into the normalised text
  std::size_t end = 0;
  std::string markdown;
};

// Never empty; n separator lines give n + 1 sections. Offsets refer to the
// text with every "\r\n" replaced by "\n".
std::vector<MarkdownSection> split_markdown_sections(std::string_view markdown);

// [{index, start, end, markdown}, ...]
OrderedJson markdown_sections_json(const std::vector<MarkdownSection> &sections);
// The same text written straight into `out`, each section's text copied once,
// from the document into the output.
void write_markdown_sections(JsonOut &out, std::string_view markdown);

}  // namespace vc::tools
