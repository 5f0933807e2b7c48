// Test helpers of the analyser's tests: captured progress events, analyses
// run with options given as JSON text, and the small repository behind the
// golden files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "analyzer/commands.h"
#include "base/events.h"
#include "testing/temp_dir.h"

namespace vc::analyzer::test {

// Collects the events emitted while it lives.
class EventCapture {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  EventCapture() {
    set_event_sink([this](const std::string &name, const Json &payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({name, payload});
    });
  }
  ~EventCapture() { set_event_sink(nullptr); }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto &e : events()) out.push_back(e.payload.value("message", ""));
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Runs analyze_folder with options given as JSON text.
inline Result<RepoAnalysis> analyze(const std::string &path, const char *options_json = "{}",
                                    std::optional<std::string> request_id = std::nullopt,
                                    RepoAnalyzeState *state = nullptr) {
  RepoAnalyzeState local;
  auto options = read_analyze_folder_options(Json::parse(options_json));
  if (!options.ok()) return options.failure().with_message("bad options in test: " + options.error());
  return analyze_folder(state ? *state : local, path, *options, request_id);
}

// A small C project with a front end, in a git work tree: the repository
// of the golden files. Every file has its own size, so "largest files" has
// one order.
inline void make_tiny_repo(const vc::testing::TempDir &t) {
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

// The parts of a result with the temporary root replaced by <ROOT>, as the
// golden files hold them.
inline std::string render_parts(const RepoAnalysis &a) {
  std::string out;
  for (std::size_t i = 0; i < a.parts.size(); ++i) out += "===== part " + std::to_string(i + 1) + " =====\n" + a.parts[i] + "\n";
  for (std::size_t at; (at = out.find(a.repo.path)) != std::string::npos;) out.replace(at, a.repo.path.size(), "<ROOT>");
  return out;
}

}  // namespace vc::analyzer::test
