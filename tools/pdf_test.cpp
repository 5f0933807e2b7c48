/*
 * Checks the PDF reader through its public functions, mostly on small documents generated into a
 * temporary directory, some of them then cut, patched or encrypted. Page texts are compared as
 * lists of words, so that the spacing and line breaks of the layout do not matter. pdftotext and
 * qpdf are used when installed: without the first a cross-check is dropped, without the second a
 * whole test is skipped.
 */
#include "tools/pdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/test_pdf.h"

namespace fs = std::filesystem;

namespace {

using TestPage = vc::testing::TestPdfPage;
using vc::testing::make_test_pdf;

// Splits on runs of whitespace, so "a  b\n" gives "a" and "b", and a blank page gives an empty
// list.
std::vector<std::string> words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool have_tool(const char *name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects standard output only and drops the exit status, so a command that fails shows just by
// what it printed.
std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// EXPECT rather than ASSERT, since ASSERT needs a function returning void. A failure yields an
// empty list, so callers that index check the size first.
std::vector<std::string> texts(const vc::Result<std::vector<std::string>> &pages) {
  EXPECT_TRUE(pages.ok()) << pages.error();
  return pages.ok() ? *pages : std::vector<std::string>{};
}

TEST(PdfPages, TextPagesInOrderAgreeWithPdftotext) {
  vc::testing::TempDir dir;
  const std::vector<TestPage> pages = {
      {{"Alpha beta gamma", "second line of page one"}},
      {},  // empty page
      {{"Page three: delta", "epsilon (with) parens"}},
      {{}, true},  // a scanned page: an image and no text
      {{"last page 42"}},
  };
  dir.write("doc.pdf", make_test_pdf(pages));
  const auto got = texts(vc::tools::extract_pdf_pages(dir / "doc.pdf"));
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::vector<std::string> expected;
    for (const std::string &line : pages[i].lines) {
      for (const std::string &w : words(line)) expected.push_back(w);
    }
    EXPECT_EQ(words(got[i]), expected) << "page " << i + 1;
    if (have_tool("pdftotext")) {
      const std::string n = std::to_string(i + 1);
      // pdftotext counts pages from 1, so entry 0 is asked for with -f 1 -l 1. The / binds tighter
      // than +, so the path is complete before the quotes are joined on.
      EXPECT_EQ(words(got[i]), words(run("pdftotext -q -f " + n + " -l " + n + " '" + dir / "doc.pdf" + "' -")))
          << "page " << i + 1;
    }
  }
}

TEST(PdfPages, EveryPageOfTheTreeComesIn) {
  vc::testing::TempDir dir;
  const TestPage ok{{"fine"}};
  TestPage no_box{{"no box here"}};
  no_box.no_media_box = true;
  TestPage short_box{{"three numbers"}};
  short_box.short_media_box = true;
  TestPage loop{{"looped parent"}};
  loop.parent_loop = true;
  TestPage empty_loop;
  empty_loop.parent_loop = true;
  struct Case {
    std::vector<TestPage> pages;
    std::vector<std::string> texts;  // the words of each page
  };
  // The odd pages come before or between good ones, so a reader that stopped at one or left it out
  // would lose or shift a "fine". The last row is a document without pages: a success with no
  // texts, not an error.
  const Case cases[] = {
      {{ok, ok, no_box, ok}, {"fine", "fine", "no box here", "fine"}},
      {{no_box, short_box, ok}, {"no box here", "three numbers", "fine"}},
      // Pages MuPDF cannot load: the text of their own contents, or a note
      // that there is none.
      {{loop, ok}, {"looped parent", "fine"}},
      {{ok, empty_loop, ok}, {"fine", "(no text on this page)", "fine"}},
      {{}, {}},
  };
  for (const Case &c : cases) {
    dir.write("doc.pdf", make_test_pdf(c.pages));
    std::vector<std::string> got;
    // texts returns its own copy, which the loop keeps alive; the Result it came from may be gone
    // before the first pass.
    for (const std::string &text : texts(vc::tools::extract_pdf_pages(dir / "doc.pdf"))) {
      std::string joined;
      for (const std::string &w : words(text)) joined += (joined.empty() ? "" : " ") + w;
      got.push_back(joined);
    }
    EXPECT_EQ(got, c.texts);
  }
  // A page tree whose count promises pages that are not there, or whose
  // list of pages holds the tree itself, gives the pages it holds.
  for (const auto &[from, to] : {std::pair<std::string, std::string>{"/Count 2", "/Count 9"},
                                 {"/Kids [", "/Kids [2 0 R "}}) {
    // Both edits leave two real pages. With a count of 9, the walk goes by Kids alone and its
    // total of 2 replaces the count; with "2 0 R" in the list, the root's own number is already on
    // the path, so that entry is passed over. replace throws if the text sought is not in the
    // generated file.
    std::string pdf = make_test_pdf({ok, TestPage{{"second"}}});
    pdf.replace(pdf.find(from), from.size(), to);
    dir.write("tree.pdf", pdf);
    const auto got = texts(vc::tools::extract_pdf_pages(dir / "tree.pdf"));
    ASSERT_EQ(got.size(), 2u) << to;
    EXPECT_EQ(words(got[1]), std::vector<std::string>{"second"}) << to;
  }
}

TEST(PdfPages, EncryptedDocumentsOpenOnlyWithTheEmptyPassword) {
  if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  vc::testing::TempDir dir;
  dir.write("plain.pdf", make_test_pdf({{{"secret words"}}}));
  const std::string plain = dir / "plain.pdf";
  // The first password is the user's, the second the owner's: an empty user password lets the
  // reader's empty one open the document, whereas "user" makes it fail.
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- '" + plain + "' '" + dir / "owner.pdf" + "'").c_str()), 0);
  ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- '" + plain + "' '" + dir / "user.pdf" + "'").c_str()), 0);
  const auto owner = texts(vc::tools::extract_pdf_pages(dir / "owner.pdf"));
  ASSERT_EQ(owner.size(), 1u);
  EXPECT_EQ(words(owner[0]), (std::vector<std::string>{"secret", "words"}));
  auto user = vc::tools::extract_pdf_pages(dir / "user.pdf");
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error(), "Failed to extract PDF: the document is encrypted and needs a password");
}

TEST(PdfFiles, BytesAndRefusals) {
  vc::testing::TempDir dir;
  dir.write("four.bin", "%PDF");
  dir.write("empty.pdf", "");
  dir.write("notes.txt", "not a pdf\n");
  const std::string good = make_test_pdf({{{"x"}}});
  dir.write("cut.pdf", good.substr(0, good.size() / 3));
  fs::create_directory(dir / "folder.pdf");
  // A pipe with no writer: an open that blocks would hang the test once the path is read.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  // The link itself exists, but the existence check follows it to a target that is never made.
  fs::create_symlink(dir / "nowhere", dir / "dangling.pdf");

  EXPECT_EQ(*vc::tools::read_pdf_bytes(dir / "four.bin"), "%PDF");
  EXPECT_EQ(*vc::tools::read_pdf_bytes(dir / "empty.pdf"), "");
  EXPECT_EQ(*vc::tools::read_pdf_bytes(dir / "notes.txt"), "not a pdf\n");

  // An empty read message means that the row skips the reading check and only extraction must be
  // refused.
  struct Case {
    std::string path, read, extract;  // messages; a prefix when ending in ": "
  };
  const Case cases[] = {
      {dir / "missing.pdf", "File not found", "File not found"},
      {dir / "dangling.pdf", "File not found", "File not found"},
      {"", "File not found", "File not found"},
      {dir / "folder.pdf", "Failed to read PDF: Is a directory (os error 21)",
       "Failed to extract PDF: Is a directory (os error 21)"},
      {dir / "pipe.pdf", "Failed to read PDF: not a regular file (a device, pipe or socket)",
       "Failed to extract PDF: not a regular file (a device, pipe or socket)"},
      {"/dev/zero", "Failed to read PDF: not a regular file (a device, pipe or socket)",
       "Failed to extract PDF: not a regular file (a device, pipe or socket)"},
      {dir / "notes.txt", "", "Failed to extract PDF: "},
      {dir / "empty.pdf", "", "Failed to extract PDF: "},
  };
  for (const Case &c : cases) {
    if (!c.read.empty()) {
      auto bytes = vc::tools::read_pdf_bytes(c.path);
      ASSERT_FALSE(bytes.ok()) << c.path;
      EXPECT_EQ(bytes.error(), c.read);
    }
    auto pages = vc::tools::extract_pdf_pages(c.path);
    ASSERT_FALSE(pages.ok()) << c.path;
    if (c.extract.ends_with(": ")) {
      EXPECT_EQ(pages.error().rfind(c.extract, 0), 0u) << pages.error();
      EXPECT_GT(pages.error().size(), c.extract.size()) << "the extractor's text follows";
    } else {
      EXPECT_EQ(pages.error(), c.extract);
    }
  }
  // A damaged file is repaired or refused, never a crash; what is read of
  // it comes as whole pages.
  auto cut = vc::tools::extract_pdf_pages(dir / "cut.pdf");
  // One page went in, so no more than one may come out; a refusal passes too.
  if (cut.ok()) {
    EXPECT_LE(cut->size(), 1u);
  }
}

TEST(PdfFiles, SizeLimitExactlyAtAndOneOver) {
  vc::testing::TempDir dir;
  // Sparse files: the limit is checked before anything is read.
  const std::string over = dir / "over.pdf";
  dir.write("over.pdf", "");
  fs::resize_file(over, vc::tools::kPdfSizeLimit + 1);
  auto bytes = vc::tools::read_pdf_bytes(over);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "Failed to read PDF: file too large (268435457 bytes). Limit is 268435456 bytes.");
  auto pages = vc::tools::extract_pdf_pages(over);
  ASSERT_FALSE(pages.ok());
  EXPECT_EQ(pages.error(), "Failed to extract PDF: file too large (268435457 bytes). Limit is 268435456 bytes.");
  // Exactly at the limit the full buffer is not over it, so it grows by 65536 bytes and the next
  // read, finding the end, stops the loop; the result is then cut back to 268435456 bytes.
  fs::resize_file(over, vc::tools::kPdfSizeLimit);
  bytes = vc::tools::read_pdf_bytes(over);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->size(), vc::tools::kPdfSizeLimit);
}

}  // namespace
