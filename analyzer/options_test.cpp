/*
 * These tests pin how folder-analysis options travel from request JSON to usable values. The
 * reader either accepts a JSON value or returns an error text, resolve_options then fills in
 * defaults, and resolve_caps turns the result into the limits of a run. The remaining tests fix
 * which mode words select the dump and the exact key order and text of the progress record.
 */
#include "analyzer/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace vc::analyzer {
namespace {

using ::testing::HasSubstr;

TEST(AnalyzeOptions, ReadsStrictly) {
  struct Case {
    const char *json;
    // Matched as a substring of the error, so a row may quote only the part that matters.
    const char *error;  // empty: accepted
  };
  // The accepted rows show that null counts as absent, that unknown keys are ignored and that both
  // 0 and the largest 64-bit value pass. Numbers are not coerced: 1e3 is refused as the float
  // 1000.0 although its value is whole.
  const Case cases[] = {
      {R"({})", ""},
      {R"({"targetTokens":18446744073709551615,"maxFilesScan":0,"mode":null,"unknownKey":[1]})", ""},
      {R"({"maxFilesScan":-1})", "integer `-1`, expected u64"},
      {R"({"maxFilesScan":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"maxDumpFiles":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"targetTokens":18446744073709551616})", "expected u64"},
      {R"({"includeCode":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"ignoreDirs":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"ignoreGlobs":"*.log"})", "invalid type: string \"*.log\", expected a sequence"},
      {R"([])", "expected struct AnalyzeFolderOptions"},
  };
  for (const auto &c : cases) {
    auto r = read_analyze_folder_options(Json::parse(c.json));
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << c.json << ": " << (r.ok() ? "" : r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_THAT(r.error(), HasSubstr(c.error)) << c.json;
    }
  }
  // Parsing alone would not reveal a detour through a double, which cannot hold this value
  // exactly, so the number itself is compared.
  auto big = read_analyze_folder_options(Json::parse(R"({"targetTokens":18446744073709551615})"));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(*big->target_tokens, UINT64_MAX);
}

TEST(AnalyzeOptions, DefaultsAndCaps) {
  const ResolvedOptions none = resolve_options(std::nullopt);
  EXPECT_EQ(none.mode, "summary");
  EXPECT_EQ(none.target_tokens, 8000u);
  EXPECT_EQ(none.max_files_scan, 10000u);
  EXPECT_TRUE(none.include_code);
  EXPECT_FALSE(none.config.include_sensitive_files);
  EXPECT_TRUE(none.config.respect_gitignore);
  EXPECT_TRUE(none.config.respect_ignore);
  EXPECT_FALSE(none.config.ignore_dirs.has_value());

  AnalyzeFolderOptions o;
  o.target_tokens = 0;
  o.max_files_scan = 0;
  o.max_dump_total_bytes = 0;
  // An empty list is not the same as no list: it must arrive as a present value, whereas the
  // defaults above leave the field unset.
  o.ignore_dirs = std::vector<std::string>{};
  const ResolvedOptions r = resolve_options(o);
  EXPECT_EQ(r.target_tokens, 0u);  // replaced later, by the caps
  // Zero is treated differently by field: a zero token target becomes 8000, while zero for scanned
  // files or total dump bytes stays a real limit of 0. The two dump limits left unset get 2000 and
  // 250000.
  const AnalyzeCaps caps = resolve_caps(r.max_files_scan, r.target_tokens, r.config);
  EXPECT_EQ(caps.target_tokens, 8000u);
  EXPECT_EQ(caps.max_files_scan, 0u);
  EXPECT_EQ(caps.max_dump_files, 2000u);
  EXPECT_EQ(caps.max_dump_total_bytes, 0u);
  EXPECT_EQ(caps.max_dump_file_bytes, 250000u);
  EXPECT_TRUE(r.config.ignore_dirs.has_value());
}

TEST(AnalyzeOptions, ModeSelectsTheDumpOnlyForItsThreeWords) {
  // Case and surrounding white space are ignored, including the no-break space and the em space,
  // but the word itself must match whole: "dumps" and "source dump" fail.
  const std::pair<const char *, bool> cases[] = {
      {"dump", true},         {"source_dump", true}, {"  SOURCE-Dump \t", true}, {"\u00a0dump\u2003", true},
      {"summary", false},     {"", false},           {"dumps", false},           {"source-dumb", false},
      {"source dump", false},
  };
  for (const auto &[mode, dump] : cases) EXPECT_EQ(is_dump_mode(mode), dump) << mode;
}

TEST(AnalyzeOptions, ProgressRecordKeysAndDebugForm) {
  RepoAnalyzeProgress p;
  p.phase = "scanning";
  p.message = "Walking folder...";
  p.skipped.secret = 2;
  const OrderedJson j = progress_json(p);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"requestId", "phase", "message", "currentPath", "scannedFiles",
                                            "eligibleFiles", "dumpedFiles", "dumpedSections", "dumpedBytes", "caps",
                                            "skipped"}));
  EXPECT_TRUE(j["currentPath"].is_null());
  // The same counters have two spellings: camelCase in the JSON, snake_case in the debug form
  // below. A new counter has to be added to both expectations.
  EXPECT_EQ(dump_json(j["skipped"]),
            R"({"gitignored":0,"ignoredDir":0,"secret":2,"nonCandidate":0,"empty":0,"minified":0,"binary":0,)"
            R"("readError":0,"capMaxFiles":0,"capTotalBytes":0})");
  std::ostringstream debug;
  debug << p.skipped;
  EXPECT_EQ(debug.str(),
            "RepoAnalyzeSkippedCounts { gitignored: 0, ignored_dir: 0, secret: 2, non_candidate: 0, empty: 0, "
            "minified: 0, binary: 0, read_error: 0, cap_max_files: 0, cap_total_bytes: 0 }");
}

}  // namespace
}  // namespace vc::analyzer
