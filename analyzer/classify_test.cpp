#include "analyzer/classify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc::analyzer {
namespace {

using ::testing::IsEmpty;

TEST(Classify, FileNamesAndExtensions) {
  struct Case {
    const char *path;
    bool sensitive;
    bool candidate;
  };
  const Case cases[] = {
      {"a/id_rsa", true, false},
      {"a/ID_RSA", true, false},
      {"k/ID_RSA.pub", true, false},
      {"cert.PEM", true, false},
      {".env", true, false},
      {".env.example", true, false},
      {".env.local", true, false},
      {"x.env", false, false},
      {"Makefile", false, true},
      {"Dockerfile", false, true},
      {"README", false, true},
      {"LICENSE.md", false, false},
      {"License", false, false},
      {"package-lock.json", false, false},
      {"app.js.map", false, false},
      {"src/main.RS", false, true},
      {".gitignore", false, true},
      {"data.bin", false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(is_sensitive_file(name_lowercase(c.path)), c.sensitive) << c.path;
    EXPECT_EQ(is_candidate_file(c.path), c.candidate) << c.path;
  }

  const std::pair<const char *, const char *> exts[] = {
      {"a/B.TXT", "txt"}, {".gitignore", ""}, {"a.b.Md", "md"}, {"noext", ""}, {"x.", ""},
      {"d.ir/file", ""},  {"bad.\xff", ""},   {".a.B", "b"},
  };
  for (const auto &[path, ext] : exts) EXPECT_EQ(extension_lowercase(path), ext) << path;

  EXPECT_TRUE(matches_ignored_extension("png", {"  .PNG "}));
  EXPECT_TRUE(matches_ignored_extension("png", {"png"}));
  EXPECT_TRUE(matches_ignored_extension("", {"."}));
  EXPECT_TRUE(matches_ignored_extension("", {""}));
  EXPECT_FALSE(matches_ignored_extension("png", {"..png", "pn"}));

  EXPECT_EQ(build_ignored_dirs(std::vector<std::string>{" VeNdor ", "  ", ""}), std::vector<std::string>{"vendor"});
  EXPECT_THAT(build_ignored_dirs(std::vector<std::string>{}), IsEmpty());
  EXPECT_EQ(build_ignored_dirs(std::nullopt).size(), 19u);

  EXPECT_EQ(relative_display_path("/r/oot/a\\b/c", "/r/oot"), "a/b/c");
  EXPECT_EQ(relative_display_path("/r/ootx/c", "/r/oot"), "r/ootx/c");
  EXPECT_EQ(relative_display_path("/r/caf\xe9", "/r"), "caf\xef\xbf\xbd");
  EXPECT_EQ(normalize_path_separators(" Src\\Main.RS "), "src/main.rs");
  EXPECT_EQ(lower_text("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ -> été
}

TEST(Classify, LanguageLabels) {
  const std::pair<const char *, const char *> cases[] = {
      {"Dockerfile", "dockerfile"}, {"GNUmakefile", ""}, {"Justfile", "makefile"}, {"CMakeLists.txt", ""},
      {".gitignore", ""},           {"a/b.RS", "rust"},  {"x.hpp", "cpp"},         {"x.h", "cpp"},
      {"x.c", "c"},                 {"x.mjs", "javascript"}, {"x.kts", "kotlin"}, {"x.yml", "yaml"},
  };
  for (const auto &[path, label] : cases) EXPECT_EQ(language_for_path(path), label) << path;
}

}  // namespace
}  // namespace vc::analyzer
