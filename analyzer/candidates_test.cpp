#include "analyzer/candidates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "analyzer/commands.h"
#include "analyzer/test_fixture.h"
#include "base/walker.h"

namespace vc::analyzer {
namespace {

using test::EventCapture;
using testing::TempDir;
using ::testing::IsEmpty;

Result<DumpCandidateList> listing(RepoAnalyzeState &state, const std::string &path, const char *options_json = "{}",
                                  std::optional<std::string> request_id = std::nullopt) {
  auto options = read_analyze_folder_options(Json::parse(options_json));
  EXPECT_TRUE(options.ok());
  return list_dump_candidates(state, path, *options, request_id);
}

// Request ids registered in the cancel state.
std::vector<std::string> registered(RepoAnalyzeState &state) {
  auto lock = state.cancels.lock();
  std::vector<std::string> out;
  for (const auto &entry : **lock) out.push_back(entry.first);
  return out;
}

std::vector<std::string> paths(const DumpCandidateList &list) {
  std::vector<std::string> out;
  for (const auto &c : list.candidates) out.push_back(c.path);
  return out;
}

TEST(DumpCandidates, AppliesTheDumpsExclusionsAndContentTests) {
  TempDir t("proj");
  for (const char *f : {"README.md", "Makefile", "Dockerfile", "src/b.rs", "B/a.md", "b/c.md", "a.PNG", "LICENSE.md",
                        "package-lock.json", ".env.example", "id_RSA", "cert.PEM", "data.bin", "node_modules/x.js"})
    t.write(f);
  t.write("empty.md", "  \n\t\n");
  t.write("bin.c", std::string("int\0x", 5));
  t.write("min.js", std::string(2000, 'x') + "\n");
  t.write("min.mjs", std::string(2000, 'x') + "\n");
  t.write("late-binary.txt", std::string(9000, 'a') + std::string(1, '\0'));
  RepoAnalyzeState state;

  auto r = listing(state, t.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->folder_name, "proj");
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"B/a.md", "b/c.md", "Dockerfile", "late-binary.txt", "Makefile",
                                                 "min.mjs", "README.md", "src/b.rs"}));
  EXPECT_EQ(r->candidates[6].bytes, 5u);
  EXPECT_EQ(r->scanned_files, 18u);
  EXPECT_EQ(r->eligible_files, 8u);
  EXPECT_FALSE(r->truncated);
  RepoAnalyzeSkippedCounts expected;
  expected.ignored_dir = 1;
  expected.secret = 3;
  expected.non_candidate = 3;
  expected.empty = 1;
  expected.binary = 1;
  expected.minified = 1;
  EXPECT_EQ(r->skipped, expected);

  auto sensitive = listing(state, t.path(), R"({"includeSensitiveFiles":true})");
  ASSERT_TRUE(sensitive.ok());
  EXPECT_EQ(sensitive->skipped.secret, 0u);
  EXPECT_EQ(sensitive->skipped.non_candidate, 6u);
  EXPECT_EQ(sensitive->candidates.size(), 8u);
}

TEST(DumpCandidates, PathsEqualAfterLowerCasingKeepWalkOrder) {
  TempDir t;
  for (const char *f : {"x/A.md", "x/a.md", "X/b.md", "w.md"}) t.write(f);
  std::vector<std::string> walk_order;
  walk_tree_sequential(t.path(), WalkOptions{}, [&](const WalkEntry &e) {
    if (e.kind == WalkKind::File && e.relative().starts_with("x/")) walk_order.emplace_back(e.relative());
    return WalkAction::Continue;
  });
  RepoAnalyzeState state;
  auto r = listing(state, t.path());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"w.md", walk_order[0], walk_order[1], "X/b.md"}));
}

TEST(DumpCandidates, Caps) {
  TempDir t;
  for (const char *f : {"a.md", "b.md", "c.md"}) t.write(f);
  struct Case {
    const char *options;
    std::size_t listed;
    bool truncated;
    std::uint64_t scanned, eligible, empty;
  };
  const Case cases[] = {
      {R"({"maxCandidateFiles":0})", 0, true, 1, 1, 0},
      {R"({"maxCandidateFiles":3})", 3, false, 3, 3, 0},
      {R"({"maxCandidateFiles":2})", 2, true, 3, 3, 0},
      {R"({"maxFilesScan":1})", 1, false, 1, 1, 0},
      {R"({"maxFilesScan":0})", 0, false, 0, 0, 0},
      {R"({"maxDumpFileBytes":0})", 0, false, 3, 0, 3},
  };
  RepoAnalyzeState state;
  for (const auto &c : cases) {
    auto r = listing(state, t.path(), c.options);
    ASSERT_TRUE(r.ok()) << c.options;
    EXPECT_EQ(r->candidates.size(), c.listed) << c.options;
    EXPECT_EQ(r->truncated, c.truncated) << c.options;
    EXPECT_EQ(r->scanned_files, c.scanned) << c.options;
    EXPECT_EQ(r->eligible_files, c.eligible) << c.options;
    EXPECT_EQ(r->skipped.empty, c.empty) << c.options;
  }
  auto r = listing(state, t.path(), R"({"targetTokens":0,"maxDumpFiles":7})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump_json(caps_json(r->caps)),
            R"({"maxFilesScan":10000,"maxDumpFiles":7,"maxDumpTotalBytes":10000000,"maxDumpFileBytes":250000,"targetTokens":8000})");
}

TEST(DumpCandidates, DirectoryNamesGlobsAndSelection) {
  TempDir t("build");
  for (const char *f : {"src/main.rs", "build/out.c", "Vendor/lib.c", "node_modules/m.js", ".git/config.txt",
                        "docs/guide.md", "docs/deep/more.md", "run.log", "notes.txt"})
    t.write(f);
  RepoAnalyzeState state;
  struct Case {
    const char *options;
    std::vector<std::string> listed;
    std::uint64_t ignored_dirs;
  };
  const Case cases[] = {
      // the root is named build yet walked; the inner build is skipped
      {"{}", {"docs/deep/more.md", "docs/guide.md", "notes.txt", "src/main.rs", "Vendor/lib.c"}, 3},
      {R"({"ignoreDirs":["VENDOR", " "]})",
       {".git/config.txt", "build/out.c", "docs/deep/more.md", "docs/guide.md", "node_modules/m.js", "notes.txt",
        "src/main.rs"},
       1},
      {R"({"ignoreDirs":[]})",
       {".git/config.txt", "build/out.c", "docs/deep/more.md", "docs/guide.md", "node_modules/m.js", "notes.txt",
        "src/main.rs", "Vendor/lib.c"},
       0},
      {R"({"ignoreGlobs":["*.txt", "!docs/**", "  ", "[unclosed"]})", {"src/main.rs", "Vendor/lib.c"}, 3},
      {R"({"selectedPaths":[]})", {}, 3},
      {R"({"selectedPaths":["SRC\\Main.RS", "./notes.txt", "/docs/guide.md"]})", {"src/main.rs"}, 3},
  };
  for (const auto &c : cases) {
    auto r = listing(state, t.path(), c.options);
    ASSERT_TRUE(r.ok()) << c.options << ": " << r.error();
    EXPECT_EQ(paths(*r), c.listed) << c.options;
    EXPECT_EQ(r->skipped.ignored_dir, c.ignored_dirs) << c.options;
  }
}

TEST(DumpCandidates, GitIgnoreRulesApplyInsideARepository) {
  TempDir t;
  t.write(".git/HEAD", "ref: refs/heads/main\n");
  t.write(".gitignore", "generated/\n*.tmp.md\n");
  t.write(".ignore", "private.md\n");
  for (const char *f : {"a.md", "generated/b.md", "c.tmp.md", "private.md"}) t.write(f);
  RepoAnalyzeState state;
  const std::pair<const char *, std::vector<std::string>> cases[] = {
      {"{}", {".gitignore", "a.md"}},
      {R"({"respectGitignore":false})", {".gitignore", "a.md", "c.tmp.md", "generated/b.md"}},
      {R"({"respectIgnore":false})", {".gitignore", "a.md", "private.md"}},
  };
  for (const auto &[options, listed] : cases) {
    auto r = listing(state, t.path(), options);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(paths(*r), listed) << options;
  }
}

TEST(DumpCandidates, RefusesWhatIsNotAFolder) {
  TempDir t;
  t.write("file.md");
  RepoAnalyzeState state;
  for (const std::string &p : {t / "file.md", t / "missing", std::string()}) {
    auto r = listing(state, p, "{}", "req");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid folder path");
  }
  EXPECT_THAT(registered(state), IsEmpty());
}

TEST(DumpCandidates, ReportsProgressWithOrWithoutARequestId) {
  TempDir t;
  for (int i = 0; i < 520; ++i) t.write("f" + std::to_string(i) + ".md");
  RepoAnalyzeState state;
  {
    EventCapture events;
    ASSERT_TRUE(listing(state, t.path()).ok());
    EXPECT_EQ(events.messages(), (std::vector<std::string>{"Walking folder...", "Scanned 250 files",
                                                           "Scanned 500 files", "Eligible files: 520"}));
    for (const auto &e : events.events()) {
      EXPECT_EQ(e.name, "qel:repo-analyze-progress");
      EXPECT_EQ(e.payload["requestId"], "");
      EXPECT_TRUE(e.payload["currentPath"].is_null());
    }
    const Json last = events.events().back().payload;
    EXPECT_EQ(last["phase"], "filtering");
    EXPECT_EQ(last["scannedFiles"], 520);
    EXPECT_EQ(last["eligibleFiles"], 520);
  }
  {
    EventCapture events;
    ASSERT_TRUE(listing(state, t.path(), "{}", "abc").ok());
    EXPECT_EQ(events.events().front().payload["requestId"], "abc");
    EXPECT_EQ(events.events()[1].payload["scannedFiles"], 250);
  }
}

TEST(DumpCandidates, CancelFromAnotherThread) {
  TempDir t;
  for (int i = 0; i < 600; ++i) t.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".md");
  RepoAnalyzeState state;
  EXPECT_EQ(cancel_analyze_folder(state, "job").error(), "No active analysis found for that requestId");

  // The listing runs on its own thread; at its first scan event the test
  // thread cancels it, as the page would, then lets it go on.
  std::promise<void> reached, cancelled;
  auto cancelled_future = cancelled.get_future().share();
  bool first = true;
  set_event_sink([&](const std::string &, const Json &payload) {
    if (first && payload["message"] == "Scanned 250 files") {
      first = false;
      reached.set_value();
      cancelled_future.wait();
    }
  });
  auto running = std::async(std::launch::async, [&] { return listing(state, t.path(), "{}", "job"); });
  reached.get_future().wait();
  EXPECT_TRUE(cancel_analyze_folder(state, "job").ok());
  EXPECT_TRUE(cancel_analyze_folder(state, "job").ok());  // a second cancel succeeds too
  EXPECT_EQ(registered(state), std::vector<std::string>{"job"});
  cancelled.set_value();
  auto r = running.get();
  set_event_sink(nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ErrorCode::kCancelled);
  EXPECT_THAT(registered(state), IsEmpty());
  EXPECT_EQ(cancel_analyze_folder(state, "job").code(), ErrorCode::kNotFound);
}

TEST(DumpCandidates, PoisonedCancelStateStopsBeforeTheWalk) {
  TempDir t;
  t.write("a.md");
  RepoAnalyzeState state;
  state.cancels.poison_for_test();
  EventCapture events;
  auto r = listing(state, t.path(), "{}", "id");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cancel state lock poisoned");
  EXPECT_THAT(events.messages(), IsEmpty());
  EXPECT_EQ(cancel_analyze_folder(state, "id").error(), "Cancel state lock poisoned");
  // Without a request id nothing is registered, so the lock is not needed.
  EXPECT_TRUE(listing(state, t.path()).ok());
}

}  // namespace
}  // namespace vc::analyzer
