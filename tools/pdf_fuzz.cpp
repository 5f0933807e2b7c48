// Fuzzes the PDF reader with any file: opening (encrypted documents with the
// empty password), then the text of every page of the page tree, pages
// MuPDF cannot load included. Every page's text must come back as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "tools/pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  auto pages = vc::tools::extract_pdf_page_texts(bytes);
  if (pages.ok()) {
    for (const auto &text : *pages) {
      if (!vc::is_valid_utf8(text)) __builtin_trap();
    }
  } else if (pages.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
