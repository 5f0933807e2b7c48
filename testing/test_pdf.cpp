/*
 * Builds PDF files as strings in two layers. The upper one turns page descriptions into numbered
 * object bodies, with the catalog, page tree, font and image at fixed numbers 1 to 4 and two
 * objects per page after them; the lower one wraps the bodies, records where each starts and
 * writes the cross-reference table and trailer.
 */
#include "testing/test_pdf.h"

#include <cstdio>

namespace vc::testing {
namespace {

std::string escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    // A line such as a(b) becomes a\(b\), so its parentheses cannot end the string operand early.
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string pdf_file(const std::vector<std::string> &objects) {
  std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's number.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The count is one more than the objects because entry 0 heads the list of free objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[24];
    // Readers find entries by multiplication, so each must be exactly 20 bytes: 10 digits, a
    // space, 5 digits, a space, the letter, a space and the newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string make_test_pdf(const std::vector<TestPdfPage> &pages) {
  std::vector<std::string> objects;  // object i + 1
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  // The empty body reserves number 2, which the catalog already refers to, until the page numbers
  // are known.
  objects.push_back("");  // the page tree, filled in below
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back(
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 "
      ">>\nstream\n\x10\x80\x80\xf0\nendstream");
  std::string kids;
  for (const TestPdfPage &page : pages) {
    std::string content;
    if (page.image_only) {
      content = "q 400 0 0 500 100 150 cm /Im1 Do Q\n";
    } else if (!page.lines.empty()) {
      content = "BT /F1 12 Tf 14 TL 72 720 Td\n";
      for (const std::string &line : page.lines) content += "(" + escaped(line) + ") Tj T*\n";
      content += "ET\n";
    }
    // The length covers the content with its final newline; an empty page gets a stream of length
    // 0.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    const std::size_t content_id = objects.size();
    std::string box = " /MediaBox [0 0 612 792]";
    if (page.no_media_box) box.clear();
    // This comes second, so it wins when both media box flags are set.
    if (page.short_media_box) box = " /MediaBox [0 0 612]";
    // The content stream was just added, so the page itself gets the next number: for the first
    // page the content is 5 and the page 6, and a looping page names 6 as its parent.
    const std::string parent = page.parent_loop ? std::to_string(objects.size() + 1) : "2";
    objects.push_back("<< /Type /Page /Parent " + parent + " 0 R" + box +
                      " /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents " +
                      std::to_string(content_id) + " 0 R >>");
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return pdf_file(objects);
}

}  // namespace vc::testing
