// PDF files for the import: a file's bytes, and the plain text of each page
// (MuPDF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vc::tools {

// The largest file either command reads. A PDF over it is refused with its
// own message instead of being held in memory (and, for the bytes, sent as
// four times as much JSON).
inline constexpr std::size_t kPdfSizeLimit = 268435456;  // 256 MiB

// The bytes of the file at `path`. Only a regular file is read: the entry is
// opened without blocking and checked on the open descriptor, so a FIFO, a
// device or a folder gives a message at once. Failures: "File not found",
// "Failed to read PDF: " and the reason.
Result<std::string> read_pdf_bytes(const std::string &path);

// The text of each page, in page order, from the file at `path` (read as
// read_pdf_bytes does). Failures: "File not found", "Failed to extract PDF: "
// and the reason.
Result<std::vector<std::string>> extract_pdf_pages(const std::string &path);

// The page texts of a document held in memory: opened (an encrypted one with
// the empty password), then every page of its page tree, in order. A page
// that MuPDF cannot load gives the text of its own content stream, or "(no
// text on this page)"; the list ends only where the tree has no further
// page. The failure is the extractor's text alone.
Result<std::vector<std::string>> extract_pdf_page_texts(std::string_view bytes);

}  // namespace vc::tools
