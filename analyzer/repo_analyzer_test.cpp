/*
 * Exercises the analysis end to end on small temporary folders, then the summary splitter on plain
 * strings. Most tests write a few files, run the analysis with options given as JSON, and compare
 * facts, notes or parts with exact values. They also pin behaviour a caller could trip over, such
 * as links leading out of the folder, a scan limit of zero and a cancelled run.
 */
#include "analyzer/repo_analyzer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/test_fixture.h"

namespace vc::analyzer {
namespace {

using test::analyze;
using testing::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Both modes must refuse a plain file, a missing path and an empty path with the same message,
// since the check comes before the mode matters.
TEST(AnalyzeFolder, RefusesWhatIsNotAFolder) {
  TempDir t;
  t.write("file.txt");
  for (const char *mode : {R"({"mode":"summary"})", R"({"mode":"dump"})"}) {
    for (const std::string &p : {t / "file.txt", t / "missing", std::string()}) {
      auto r = analyze(p, mode);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Invalid folder path");
    }
  }
}

TEST(AnalyzeFolder, RepositoryFacts) {
  TempDir t("facts");
  for (int i = 0; i < 25; ++i) t.write("src/f" + std::to_string(i) + ".ts", std::string(static_cast<std::size_t>(i + 1), 'x'));
  // The upper-case extension is deliberate: these three must be counted under ".md".
  for (int i = 0; i < 3; ++i) t.write("docs/d" + std::to_string(i) + ".MD", "doc");
  t.write("Makefile", "all:\n");
  t.write("LICENSE", "MIT");
  t.write("src/big.rs", std::string(4096, 'r'));
  t.write("CMakeLists.txt");
  t.write("package.json", "{}");
  t.write("App.sln");
  // A comment line, a CRLF ending, an empty line and an indented name in one file: only the two
  // trimmed requirements may come out.
  t.write("requirements.txt", "# pinned\nrequests==2.31\r\n\n  flask \n");
  t.write("sub/requirements.txt", "numpy\n");
  auto r = analyze(t.path());
  ASSERT_TRUE(r.ok()) << r.error();
  const RepoFacts &f = r->repo;
  EXPECT_EQ(r->folder_name, "facts");
  EXPECT_EQ(f.name, "facts");
  // "LICENSE", "Makefile", "App.sln" have no extension worth a key of their own
  EXPECT_EQ(f.top_extensions[0], (std::pair<std::string, std::uint64_t>{".ts", 25}));
  EXPECT_EQ(f.top_extensions[1], (std::pair<std::string, std::uint64_t>{".md", 3}));
  // CMakeLists.txt and the two requirements files make three, level with ".md", so this line also
  // pins the order of equal counts.
  EXPECT_EQ(f.top_extensions[2], (std::pair<std::string, std::uint64_t>{".txt", 3}));
  EXPECT_EQ(f.top_extensions[3], (std::pair<std::string, std::uint64_t>{"", 2}));
  EXPECT_EQ(f.largest_files.front(), (std::pair<std::uint64_t, std::string>{4096, "src/big.rs"}));
  // 25 scripts, 3 documents and 8 single files, the one in sub/ included.
  EXPECT_EQ(f.total_files, 36u);
  EXPECT_EQ(f.ecosystems, (std::vector<std::string>{"cpp", "dotnet", "node", "python"}));
  std::vector<std::string> reqs = f.requirements;
  // Sorted before comparing, so the test does not depend on which requirements file the walk
  // reaches first.
  std::sort(reqs.begin(), reqs.end());
  EXPECT_EQ(reqs, (std::vector<std::string>{"flask", "numpy", "requests==2.31"}));
  EXPECT_THAT(f.notes, IsEmpty());

  const OrderedJson j = write_repo_analysis(*r);
  EXPECT_TRUE(j["repo"]["license_excerpt"].is_null());
  EXPECT_EQ(dump_json(j["repo"]["largest_files"][0]), R"([4096,"src/big.rs"])");
  EXPECT_EQ(dump_json(j["repo"]["top_extensions"][0]), R"([".ts",25])");
  std::vector<std::string> keys;
  for (auto it = j["repo"].begin(); it != j["repo"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "total_files", "total_bytes", "top_extensions",
                                            "largest_files", "ecosystems", "requirements", "readme_excerpt",
                                            "license_excerpt", "top_referenced_files", "code_excerpts", "notes"}));
}

// The project file and go.mod below sub/ must not add "dotnet" or "go".
TEST(AnalyzeFolder, EcosystemMarkersLieDirectlyUnderTheRoot) {
  TempDir t;
  t.write("sub/App.sln");
  t.write("sub/go.mod");
  std::filesystem::create_directories(t / "Cargo.toml");  // a folder of that name counts
  EXPECT_EQ(detect_ecosystems(t.path()), std::vector<std::string>{"rust"});
}

TEST(AnalyzeFolder, ReadmeExcerpt) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> expected;
  };
  // 8005 bytes in all, so the cut at 8000 keeps the ten digits and drops the five letters at the
  // end. An off-by-some cut would show in the digits.
  const std::string long_readme = std::string(7990, 'a') + "0123456789bbbbb";
  // A root README.md is cut at 8000 bytes, one found deeper at 5000. A deeper README without an
  // extension is not taken, and the root file is preferred when both exist.
  const Case cases[] = {
      {{{"README.md", long_readme}}, long_readme.substr(0, 8000)},
      {{{"docs/deep/README.txt", std::string(6000, 'd')}}, std::string(5000, 'd')},
      {{{"docs/README", "no extension"}}, std::nullopt},
      {{{"README.md", "root"}, {"a/README.md", "deep"}}, "root"},
  };
  for (const auto &c : cases) {
    TempDir t;
    for (const auto &[p, text] : c.files) t.write(p, text);
    auto r = analyze(t.path());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->repo.readme_excerpt, c.expected) << c.files.front().first;
  }
}

// Three names the analysis would normally read point to a file outside the folder. Its text must
// reach neither the readme excerpt, nor the code excerpts, nor the first summary part.
TEST(AnalyzeFolder, LinksOutOfTheFolderAreNotRead) {
  TempDir outside;
  outside.write("secret.txt", "PRIVATE KEY");
  TempDir t;
  std::filesystem::create_symlink(outside / "secret.txt", t / "README.md");
  std::filesystem::create_symlink(outside / "secret.txt", t / "package.json");
  t.write("src/a.ts", "import p from './package.json'\n");
  std::filesystem::create_symlink(outside / "secret.txt", t / "Makefile");
  auto r = analyze(t.path());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->repo.readme_excerpt.has_value());
  EXPECT_EQ(r->repo.top_referenced_files.size(), 1u);  // the link is there, and referred to
  for (const auto &e : r->repo.code_excerpts) EXPECT_THAT(e.excerpt, Not(HasSubstr("PRIVATE"))) << e.path;
  EXPECT_THAT(r->parts[0], Not(HasSubstr("PRIVATE")));

  // A link that stays inside the folder is followed.
  TempDir inside;
  inside.write("docs/README.md", "# Inside");
  // The target is relative, so it resolves from the link's own folder and stays within the root.
  std::filesystem::create_symlink("docs/README.md", inside / "README.md");
  auto r2 = analyze(inside.path());
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2->repo.readme_excerpt, "# Inside");
}

TEST(AnalyzeFolder, ScanCapAndCancelledSummary) {
  TempDir t;
  for (const char *f : {"a.c", "b.c", "c.c"}) t.write(f);
  // Zero means that no file is counted, not that the limit is off, and the note reports it like
  // any other cap.
  const std::pair<const char *, std::uint64_t> caps[] = {{R"({"maxFilesScan":1})", 1}, {R"({"maxFilesScan":0})", 0}};
  for (const auto &[options, files] : caps) {
    auto r = analyze(t.path(), options);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->repo.total_files, files);
    EXPECT_EQ(r->repo.notes, std::vector<std::string>{"Scan capped at " + std::to_string(files) + " files"});
  }
  // A summary whose walk is cancelled still answers, with what was walked.
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  // Called directly rather than through the fixture, so that a flag already set can be passed in.
  // Nothing is counted, yet a summary of one part comes back.
  auto r = analyze_repository(t.path(), "summary", 8000, true, 10000, AnalysisConfig{}, cancel, ProgressReporter{});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->repo.total_files, 0u);
  EXPECT_EQ(r->parts.size(), 1u);
  // A dump whose walk was cancelled fails, even with nothing to dump.
  auto dump = analyze_repository(t.path(), "dump", 8000, true, 10000, AnalysisConfig{}, cancel, ProgressReporter{});
  ASSERT_FALSE(dump.ok());
  // The code is checked as well, so a cancelled dump can be told from other failures.
  EXPECT_EQ(dump.code(), ErrorCode::kCancelled);
}

TEST(SummaryDocument, SplitIntoTitledParts) {
  const std::string para(40, 'p');  // 10 tokens a paragraph
  // Two paragraphs and their separator fit into 25 tokens and a third does not, so the second part
  // holds one paragraph. Only the first part carries the contents marker, and the blank line at
  // the cut is gone.
  const auto parts = split_summary_parts(para + "\n\n" + para + "\n\n" + para, "repo", 25);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], "<!-- qel:toc -->\n<!-- cv:section title=\"Repo summary: repo (1/2)\" -->\n\n" + para + "\n\n" + para);
  EXPECT_EQ(parts[1], "<!-- cv:section title=\"Repo summary: repo (2/2)\" -->\n\n" + para);
  // A piece larger than the budget stands alone, uncut.
  EXPECT_EQ(split_summary_parts(std::string(400, 'x'), "r", 1).size(), 1u);
  // Blank input still gives one titled part, with its white space unchanged.
  EXPECT_EQ(split_summary_parts("  \n", "r", 10),
            std::vector<std::string>{"<!-- qel:toc -->\n<!-- cv:section title=\"Repo summary: r (1/1)\" -->\n\n  \n"});
  // No estimate can exceed the largest target, so the text stays in one part.
  EXPECT_EQ(split_summary_parts("a\n\nb", "r", UINT64_MAX).size(), 1u);
}

}  // namespace
}  // namespace vc::analyzer
