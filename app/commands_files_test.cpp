// The PDF, local search and export commands end to end through vc-invoke:
// grant check, argument reading in order, body and the one JSON reply.
#include <gtest/gtest.h>

#include "app/test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <string>

namespace {

// Runs each row as its own vc-invoke process and compares the whole output. Only the files under
// the temporary home carry over from one row to the next, so the order of the rows is part of the
// test.
TEST(FileCommands, ExportsThroughTheDispatcher) {
  VC_REQUIRE_VC_INVOKE();
  vc::testing::TempDir home;
  vc::testing::ScopedEnv env;
  // Both variables point into the temporary folder, so the saves land there and the expected paths
  // can be built from it.
  env.set("HOME", home.path());
  env.set("XDG_CONFIG_HOME", home / "config");
  struct Case {
    std::string args, out;
  };
  // The first row turns the slash into an underscore and saves a_b.txt; the second asks for the
  // same name, finds it taken and gets "a_b (2).txt". Swapping or removing either breaks the
  // other's expectation. In the bad payload "a Gk" the space is symbol 32 at offset 1. A missing
  // key and a null value are told apart by their messages, and the game-dev-map rows are refused
  // by the grant check although their arguments are well formed.
  const Case cases[] = {
      {R"(save_export_to_downloads '{"filename":"a/b.txt","bytesBase64":"aGk="}')",
       R"({"ok":")" + home / "Downloads/a_b.txt" + R"("})"},
      {R"(save_export_to_downloads '{"filename":"a/b.txt","bytesBase64":"aGk="}')",
       R"({"ok":")" + home / "Downloads/a_b (2).txt" + R"("})"},
      {R"(save_export_to_downloads '{"filename":"x","bytesBase64":"a Gk"}')",
       R"({"error":"Invalid base64 payload: Invalid symbol 32, offset 1."})"},
      {R"(save_export_to_downloads '{"bytesBase64":"aGk="}')",
       "{\"error\":\"invalid args `filename` for command `save_export_to_downloads`: command "
       "save_export_to_downloads missing required key filename\"}"},
      {R"(save_export_to_downloads '{"filename":"x","bytesBase64":null}')",
       "{\"error\":\"invalid args `bytesBase64` for command `save_export_to_downloads`: invalid type: null, "
       "expected a string\"}"},
      {R"(open_path_parent '{"path":" \t "}')", R"({"error":"Path is empty"})"},
      {R"(open_path_parent '{"path":"no-such-name"}')", R"({"error":"Folder could not be opened"})"},
      {R"(open_path_parent '{"path":7}')",
       "{\"error\":\"invalid args `path` for command `open_path_parent`: invalid type: integer `7`, expected a "
       "string\"}"},
      {R"(--window game-dev-map save_export_to_downloads '{"filename":"x","bytesBase64":""}')",
       R"({"error":"Command save_export_to_downloads not allowed by ACL"})"},
      {R"(--window game-dev-map open_downloads_folder '{}')",
       R"({"error":"Command open_downloads_folder not allowed by ACL"})"},
  };
  // The expected text gets one line feed, so extra output before or after the JSON fails the row.
  for (const Case &c : cases) EXPECT_EQ(vc::app::test::run_vc_invoke(c.args).out, c.out + "\n") << c.args;
  // Reads the second file from disk, since the reply only proves the name. The payload "aGk=" is
  // base64 for "hi".
  EXPECT_EQ(vc::testing::read_file(home / "Downloads/a_b (2).txt"), "hi");
  // The Downloads folder is not made by opening it.
  vc::testing::TempDir empty_home;
  // A second home is needed because the saves above have already created Downloads in the first
  // one.
  env.set("HOME", empty_home.path());
  EXPECT_EQ(vc::app::test::run_vc_invoke("open_downloads_folder '{}'").out,
            "{\"error\":\"Downloads folder path does not exist\"}\n");
}

// Covers both PDF commands and the search with one small folder. The rows only read, so unlike the
// export rows they do not depend on each other's order.
TEST(FileCommands, PdfAndSearchThroughTheDispatcher) {
  VC_REQUIRE_VC_INVOKE();
  vc::testing::TempDir dir;
  // Four bytes that are no complete PDF: read_pdf_bytes returns them without parsing, as the
  // character codes 37, 80, 68 and 70.
  dir.write("four.pdf", "%PDF");
  dir.write("notes/a.md", "# A\nfind (me)\n");
  struct Case {
    std::string args, out;
  };
  const Case cases[] = {
      // A device answers at once instead of being read without end.
      {R"(extract_pdf_pages '{"path":"/dev/zero"}')",
       R"J({"error":"Failed to extract PDF: not a regular file (a device, pipe or socket)"})J"},
      {R"(read_pdf_bytes '{"path":"/dev/zero"}')",
       R"J({"error":"Failed to read PDF: not a regular file (a device, pipe or socket)"})J"},
      {"read_pdf_bytes '{\"path\":\"" + dir / "four.pdf" + "\"}'", R"({"ok":[37,80,68,70]})"},
      {"extract_pdf_pages '{\"path\":\"" + dir / "none.pdf" + "\"}'", R"({"error":"File not found"})"},
      {R"(extract_pdf_pages '{}')",
       "{\"error\":\"invalid args `path` for command `extract_pdf_pages`: command extract_pdf_pages missing required "
       "key path\"}"},
      {"search_workspace_local '{\"rootPath\":\"" + dir / "notes" + "\",\"query\":\"(me)\",\"isRegex\":false}'",
       R"J({"ok":[{"path":"a.md","title":"A","matches":[{"lineNumber":2,"lineText":"find (me)"}]}]})J"},
      {"search_workspace_local '{\"rootPath\":\"" + dir / "notes" + "\",\"query\":\"x\",\"isRegex\":null}'",
       "{\"error\":\"invalid args `isRegex` for command `search_workspace_local`: invalid type: null, expected a "
       "boolean\"}"},
      {R"(search_workspace_local '{"rootPath":"","query":"x","isRegex":true}')", R"({"error":"Invalid workspace path"})"},
      {R"(--window game-dev-map search_workspace_local '{"rootPath":"/","query":"x","isRegex":true}')",
       R"({"error":"Command search_workspace_local not allowed by ACL"})"},
  };
  // The arguments are printed on a mismatch, as the loop would otherwise not show which row
  // failed.
  for (const Case &c : cases) EXPECT_EQ(vc::app::test::run_vc_invoke(c.args).out, c.out + "\n") << c.args;
}

}  // namespace
