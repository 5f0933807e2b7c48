#include "analyzer/dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/commands.h"
#include "analyzer/test_fixture.h"
#include "testing/golden.h"

namespace vc::analyzer {
namespace {

using test::analyze;
using test::EventCapture;
using testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

TEST(SourceDump, SectionsCarryPathSizeTruncationAndLanguage) {
  TempDir t;
  std::string big;
  while (big.size() < 300000) big += "fn line() {}\n";
  big.resize(300000);
  t.write("src/big.rs", big);
  t.write("Notes.TXT", "plain\n");
  auto r = analyze(t.path(), R"({"mode":"dump","maxDumpFileBytes":250000})");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto &parts = r->parts;
  ASSERT_GE(parts.size(), 3u);
  EXPECT_THAT(parts[0], StartsWith("<!-- qel:toc -->\n<!-- cv:section title=\"Source dump manifest: "));
  // Candidates come sorted by their lower-cased paths.
  EXPECT_EQ(parts[1], "<!-- cv:section title=\"Source: Notes.TXT\" -->\n\n- Path: `Notes.TXT`\n- Size: `6` bytes\n"
                      "- Truncated: `false`\n\n```\nplain\n```");
  const std::string &first_big = parts[2];
  EXPECT_THAT(first_big, StartsWith("<!-- cv:section title=\"Source: src/big.rs (1/"));
  EXPECT_THAT(first_big, HasSubstr("- Size: `300000` bytes\n- Truncated: `true` (first 250000 bytes)\n\n```rust\n"));
  EXPECT_THAT(first_big, EndsWith("\n```"));
}

// A file holding a run of backticks is fenced with a longer run.
TEST(SourceDump, FenceOutrunsEveryBacktickRun) {
  TempDir t;
  t.write("doc.md", "before\n``````````\ninside\n``````````\nafter\n");
  auto r = analyze(t.path(), R"({"mode":"dump"})");
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(r->parts[1], HasSubstr("\n```````````markdown\nbefore\n"));
  EXPECT_THAT(r->parts[1], EndsWith("after\n```````````"));
}

TEST(SourceDump, ChunksByTokenBudget) {
  const std::string hundred(99, 'h');
  auto chunks = chunk_text_by_tokens("short\n" + hundred + "\nshort again\n", 10);
  EXPECT_EQ(chunks, (std::vector<std::string>{"short", hundred, "short again"}));
  chunks = chunk_text_by_tokens(std::string(5000, 'w'), 10);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 2000u);
  EXPECT_EQ(chunks[1].size(), 2000u);
  EXPECT_EQ(chunks[2].size(), 1000u);
  // Pieces are cut by characters, not bytes.
  std::string wide;
  for (int i = 0; i < 2500; ++i) wide += "\xc3\xa9";
  chunks = chunk_text_by_tokens(wide, 10);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 4000u);
  EXPECT_EQ(chunk_text_by_tokens(" \n\t\n", 10), std::vector<std::string>{""});
  // Lines are packed while they fit; a blank stretch still makes a chunk.
  EXPECT_EQ(chunk_text_by_tokens("aaaa\nbbbb\ncccc\n", 2), (std::vector<std::string>{"aaaa\nbbbb", "cccc"}));
  EXPECT_EQ(chunk_text_by_tokens("aaaaaaa\n\n\n\n\n\n\n\nbbbbbbb\n", 2),
            (std::vector<std::string>{"aaaaaaa", "", "", "", "", "bbbbbbb"}));
  // The largest budget neither overflows nor cuts.
  EXPECT_EQ(chunk_text_by_tokens(std::string(9000, 'x') + "\ny\n", UINT64_MAX).size(), 1u);
}

TEST(SourceDump, CapsAndSkips) {
  TempDir t;
  for (const char *f : {"a.c", "b.c", "c.c", "d.c", "e.c"}) t.write(f, "int x;\n");
  t.write("bin.h", std::string("\0\0\0", 3));
  t.write("blank.md", "   \n");
  t.write("min.js", std::string(1600, 'x'));
  t.write("min.css", std::string(1600, 'x'));
  t.write("min.mjs", std::string(1600, 'x'));
  t.write("logo.png", "png");
  t.write("secret.pem", "key");
  t.write("data.bin", "bytes");
  struct Case {
    const char *options;
    std::uint64_t dumped;
    std::uint64_t cap_files, cap_bytes;
  };
  const Case cases[] = {
      {R"({"mode":"dump"})", 6, 0, 0},
      {R"({"mode":"dump","maxDumpFiles":2})", 2, 1, 0},
      {R"({"mode":"dump","maxDumpFiles":0})", 0, 1, 0},
      {R"({"mode":"dump","maxDumpTotalBytes":1})", 1, 0, 1},
  };
  for (const auto &c : cases) {
    auto r = analyze(t.path(), c.options);
    ASSERT_TRUE(r.ok()) << c.options;
    const std::string &manifest = r->parts[0];
    EXPECT_THAT(manifest, HasSubstr("- Dumped files: `" + std::to_string(c.dumped) + "`")) << c.options;
    EXPECT_THAT(manifest, HasSubstr("- cap max files triggered: `" + std::to_string(c.cap_files) + "`")) << c.options;
    EXPECT_THAT(manifest, HasSubstr("- cap total bytes triggered: `" + std::to_string(c.cap_bytes) + "`")) << c.options;
    EXPECT_THAT(manifest, HasSubstr("- Eligible text files: `10`")) << c.options;
  }
  auto r = analyze(t.path(), R"({"mode":"dump"})");
  ASSERT_TRUE(r.ok());
  for (const char *line : {"- secret-adjacent (default): `1`", "- non-candidate: `1`", "- empty: `1`",
                           "- minified: `2`", "- binary: `1`", "- read errors: `0`"})
    EXPECT_THAT(r->parts[0], HasSubstr(line)) << line;
  EXPECT_THAT(r->parts.back(), StartsWith("<!-- cv:section title=\"Images: "));
  EXPECT_THAT(r->parts.back(), HasSubstr("- logo.png (3 bytes)"));
}

TEST(SourceDump, ManifestTreeLimits) {
  std::vector<std::string> flat, spread;
  for (int i = 0; i < 400; ++i) flat.push_back("dir/f" + std::to_string(1000 + i));
  for (int i = 0; i < 200; ++i) spread.push_back("d" + std::to_string(1000 + i) + "/f");
  DumpCounts counts;
  counts.dumped_files = 400;
  const std::string m1 = build_dump_manifest(counts, AnalyzeCaps{}, {}, "/r", "r", flat);
  EXPECT_THAT(m1, HasSubstr("```text\n└── dir\n    ├── f1000\n"));
  EXPECT_THAT(m1, EndsWith("    ├── f1348\n... (tree truncated to 350 lines)\n```"));
  counts.dumped_files = 200;
  const std::string m2 = build_dump_manifest(counts, AnalyzeCaps{}, {}, "/r", "r", spread);
  EXPECT_THAT(m2, EndsWith("├── d1174\n│   └── f\n```"));
  EXPECT_THAT(m2, Not(HasSubstr("truncated")));
  const std::string empty = build_dump_manifest(DumpCounts{}, AnalyzeCaps{}, {}, "/r", "r", {});
  EXPECT_THAT(empty, EndsWith("### File tree (dumped)\n\n```text\n\n```"));
}

TEST(SourceDump, ImageInventoryIsCapped) {
  TempDir t;
  for (int i = 0; i < 201; ++i) t.write("img/p" + std::to_string(i) + ".png", std::string(static_cast<std::size_t>(i + 1), 'p'));
  auto r = analyze(t.path(), R"({"mode":"dump"})");
  ASSERT_TRUE(r.ok());
  const std::string &images = r->parts.back();
  EXPECT_THAT(images, HasSubstr("Images discovered (not embedded in dump):\n- img/p200.png (201 bytes)\n"));
  EXPECT_THAT(images, EndsWith("- img/p1.png (2 bytes)\n- ... and 1 more"));
}

TEST(SourceDump, ProgressEvents) {
  for (int files : {24, 25}) {
    TempDir t;
    for (int i = 0; i < files; ++i) t.write("f" + std::to_string(100 + i) + ".c", "int x;\n");
    EventCapture events;
    ASSERT_TRUE(analyze(t.path(), R"({"mode":"dump"})").ok());
    const auto messages = events.messages();
    EXPECT_EQ(messages.front(), "Eligible files: " + std::to_string(files));
    EXPECT_EQ(messages[1], "Dumping f100.c");
    EXPECT_EQ(messages[2], "Chunking f100.c");
    EXPECT_EQ(messages.back(), "Building manifest...");
    const bool progress_line = std::count(messages.begin(), messages.end(), "Dumped 25 file(s), 25 section(s)") == 1;
    EXPECT_EQ(progress_line, files == 25);
    const Json dumping = events.events()[1].payload;
    EXPECT_EQ(dumping["phase"], "dumping");
    EXPECT_EQ(dumping["currentPath"], "f100.c");
    EXPECT_EQ(dumping["eligibleFiles"], files);
    EXPECT_EQ(dumping["scannedFiles"], files);
  }
  // The summary sends nothing.
  TempDir t;
  t.write("a.c");
  EventCapture events;
  ASSERT_TRUE(analyze(t.path()).ok());
  EXPECT_THAT(events.messages(), IsEmpty());
}

TEST(SourceDump, CancelledOnItsFirstDumpingEvent) {
  TempDir t;
  for (int i = 0; i < 5; ++i) t.write("f" + std::to_string(i) + ".c", "int x;\n");
  t.write("many.c", std::string(20000, 'y') + "\n");
  const std::pair<const char *, const char *> moments[] = {
      {"dumping", R"({"mode":"source_dump"})"},
      {"chunking", R"({"mode":"dump","targetTokens":10})"},  // between the file's start and its sections
  };
  for (const auto &[phase, options] : moments) {
    RepoAnalyzeState state;
    bool sent = false;
    set_event_sink([&, phase = std::string(phase)](const std::string &, const Json &payload) {
      if (!sent && payload["phase"] == phase) {
        sent = true;
        EXPECT_TRUE(cancel_analyze_folder(state, "dump-1").ok());
      }
    });
    auto r = analyze(t.path(), options, "dump-1", &state);
    set_event_sink(nullptr);
    ASSERT_FALSE(r.ok()) << phase;
    EXPECT_EQ(r.code(), ErrorCode::kCancelled);
    auto lock = state.cancels.lock();
    EXPECT_TRUE((*lock)->empty());
  }
}

// A cancel that comes while the workers have read ahead ends the dump where
// a walk through the files one by one would end it: the file being dumped
// still announces its chunking, and nothing follows.
TEST(SourceDump, CancelledWhileTheWorkersReadAhead) {
  TempDir t;
  for (int i = 0; i < 300; ++i) t.write("f" + std::to_string(1000 + i) + ".c", "int x" + std::to_string(i) + ";\n");
  RepoAnalyzeState state;
  std::vector<std::string> messages;
  bool sent = false;
  set_event_sink([&](const std::string &, const Json &payload) {
    messages.push_back(payload.value("message", ""));
    if (!sent && payload["message"] == "Dumping f1150.c") {
      sent = true;
      EXPECT_TRUE(cancel_analyze_folder(state, "dump-2").ok());
    }
  });
  auto r = analyze(t.path(), R"({"mode":"dump"})", "dump-2", &state);
  set_event_sink(nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ErrorCode::kCancelled);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "Dumping f1150.c");
  EXPECT_EQ(messages.back(), "Chunking f1150.c");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Dumped 150 file(s), 150 section(s)"), 1);
}

// The whole dump of a small repository, against its golden file.
TEST(SourceDump, GoldenFile) {
  TempDir t("tiny");
  test::make_tiny_repo(t);
  auto r = analyze(t.path(), R"({"mode":"dump","targetTokens":20})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(testing::matches_golden("analyzer/testdata/tiny_dump.md", test::render_parts(*r)));
}

}  // namespace
}  // namespace vc::analyzer
