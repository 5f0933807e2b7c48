// Golden files of the analyser's Markdown: a summary and a source dump of a
// small repository. Set VC_UPDATE_GOLDEN=1 to rewrite them after a wanted
// change, then review the difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "analyzer/test_fixture.h"

namespace vc::analyzer {
namespace {

using testing::analyze;
using testing::TempDir;

std::string golden_path(const std::string &name) {
  return (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
}

// The parts of a result with the temporary root replaced by <ROOT>.
std::string render(const RepoAnalysis &a) {
  std::string out;
  for (std::size_t i = 0; i < a.parts.size(); ++i) out += "===== part " + std::to_string(i + 1) + " =====\n" + a.parts[i] + "\n";
  for (std::size_t at; (at = out.find(a.repo.path)) != std::string::npos;) out.replace(at, a.repo.path.size(), "<ROOT>");
  return out;
}

void expect_golden(const std::string &name, const std::string &actual) {
  const std::string path = golden_path(name);
  if (std::getenv("VC_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path << " (run with VC_UPDATE_GOLDEN=1)";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "golden file " << path;
}

// A small C project with a front end, in a git work tree. Every file has its
// own size, so "largest files" has one order.
void make_tiny_repo(const TempDir &t) {
  t.write(".git/HEAD", "ref: refs/heads/main\n");
  t.write(".gitignore", "*.log\nbuild/\n");
  t.write("README.md", "# Tiny\n\nA tiny C program.\n\n```sh\nmake\n```\n");
  t.write("Makefile", "all:\n\tcc -o tiny src/main.c\n");
  t.write("src/main.c", "#include <stdio.h>\n\nint main(void) {\n  puts(\"hi\");\n  return 0;\n}\n");
  t.write("src/util.h", "int util(void);\n");
  t.write("docs/guide.md", "# Guide\n\nRun `make`, then:\n\n````\n```\nnested fence\n```\n````\n");
  t.write("web/package.json", "{\n  \"name\": \"tiny\"\n}\n");
  t.write("web/app/main.ts",
          "import pkg from './package.json'\nimport { split } from '~/utils/markdownTools'\nconsole.log(pkg, split)\n");
  t.write("web/app/utils/markdownTools.ts", "export const split = (s: string) => s.split('---')\n");
  t.write("notes/long.txt", "alpha beta gamma delta epsilon\nzeta eta theta iota kappa lambda\n"
                            "mu nu xi omicron pi rho sigma tau\nupsilon phi chi psi omega\n\n\nthe end\n");
  t.write("logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
  t.write("debug.log", "ignored by .gitignore\n");
  t.write("build/out.o", "pruned");
  t.write(".env", "API_TOKEN=x\n");
  std::set<std::uintmax_t> sizes;
  std::size_t files = 0;
  for (auto &e : std::filesystem::recursive_directory_iterator(t.path())) {
    if (!e.is_regular_file() || e.path().string().find("/.git/") != std::string::npos) continue;
    sizes.insert(e.file_size());
    ++files;
  }
  ASSERT_EQ(sizes.size(), files) << "fixture files need distinct sizes";
}

TEST(Golden, Summary) {
  TempDir t("tiny");
  make_tiny_repo(t);
  auto r = analyze(t.path(), R"({"targetTokens":400})");
  ASSERT_TRUE(r.ok()) << r.error();
  expect_golden("tiny_summary.md", render(*r));
}

TEST(Golden, SourceDump) {
  TempDir t("tiny");
  make_tiny_repo(t);
  auto r = analyze(t.path(), R"({"mode":"dump","targetTokens":20})");
  ASSERT_TRUE(r.ok()) << r.error();
  expect_golden("tiny_dump.md", render(*r));
}

}  // namespace
}  // namespace vc::analyzer
