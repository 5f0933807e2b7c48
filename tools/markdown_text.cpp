/*
 * Copies the stretches between "\r\n" pairs and never rescans its output, so "\r\r\n" becomes
 * "\r\n".
 */
#include "tools/markdown_text.h"

namespace vc::tools {

std::string normalize_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t cr = text.find("\r\n", pos);
    if (cr == std::string_view::npos) break;
    out.append(text, pos, cr - pos);
    out.push_back('\n');
    pos = cr + 2;
  }
  out.append(text, pos);
  return out;
}

}  // namespace vc::tools
