// Small PDF documents made in tests: text pages, empty pages, pages with an
// image and no text, and pages whose object is damaged.
#pragma once

#include <string>
#include <vector>

namespace vc::testing {

struct TestPdfPage {
  // One line of Helvetica text each, top down; "(", ")" and "\" are escaped
  // for the content stream.
  std::vector<std::string> lines;
  bool image_only = false;       // a picture and no text, like a scan
  bool no_media_box = false;     // no page size of its own, none inherited
  bool short_media_box = false;  // a page size of three numbers
  bool parent_loop = false;      // its own parent, so nothing can be inherited and MuPDF cannot load it
};

// A PDF 1.4 file of the objects (object i + 1 is objects[i], the first is the
// catalog) with exact cross-reference offsets.
std::string pdf_file(const std::vector<std::string> &objects);

// A well-formed PDF 1.4 file (exact cross-reference offsets) with the pages.
std::string make_test_pdf(const std::vector<TestPdfPage> &pages);

}  // namespace vc::testing
