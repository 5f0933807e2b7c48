// Fuzzes the document tools with any document: section splitting, preview
// rewriting and match-row extraction, with their JSON replies. Sections come
// in order, one after another, and each holds its own span of the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "tools/markdown_sections.h"
#include "tools/match_rows.h"
#include "tools/preview_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view markdown(reinterpret_cast<const char *>(data), size);

  const auto sections = vc::tools::split_markdown_sections(markdown);
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto &s = sections[i];
    if (s.index != i || s.start > s.end || s.start < previous_end) __builtin_trap();
    previous_end = s.end;
  }
  (void)vc::dump_json(vc::tools::markdown_sections_json(sections));

  static const vc::tools::AssetMap assets = {{"a1", "blob:vellumcraft-app://localhost/1"}, {"img", "data:image/png;base64,AA=="}};
  (void)vc::tools::rewrite_preview(markdown, assets);

  (void)vc::dump_json(vc::tools::match_rows_json(vc::tools::extract_rows(markdown)));
  return 0;
}
