/*
 * Runs the local search over small temporary folders and compares what comes back with exact
 * expectations. The tests of queries, roots, titles, ignore rules and hard lines turn the whole
 * result into one JSON string, so a changed field name or field order fails them just as a wrong
 * match does. The order test takes the results unsorted, because sorting would hide what it
 * checks. The last test touches no files: it runs the line search twice on the same strings, with
 * and without the exact-text path, and compares the two.
 */
#include "tools/local_search.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/walker.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The reply as the command writes it, files sorted by path (the walk
// order is the file system's).
std::string reply(vc::Result<std::vector<vc::tools::SearchFileResult>> results) {
  if (!results.ok()) return "error: " + results.error();
  // Paths compare byte by byte, so ".notes/hidden.md" comes before "blank.md"; expected replies
  // have to list their files in that order.
  std::sort(results->begin(), results->end(), [](const auto &a, const auto &b) { return a.path < b.path; });
  std::string text;
  vc::JsonOut out(text, 256);
  write_json(out, *results);
  out.finish();
  return text;
}

// Goes through the full command, so the root check, the walk and the ignore rules take part in
// each expectation, not just the matching.
std::string search(const std::string &root, const std::string &query, bool is_regex = false) {
  return reply(vc::tools::search_workspace_local(root, query, is_regex));
}

TEST(LocalSearch, LiteralAndRegexQueries) {
  vc::testing::TempDir dir;
  // The first two lines tell a literal "a.b" from the pattern: "xa.by" holds the text itself,
  // "axb" fits only when the dot is a wildcard. The last line has white space at both ends to
  // separate what is matched from what is reported.
  dir.write("plan.md", "xa.by\naxb\napple pie\nApple\n(paren)\n  beta  \n");
  struct Case {
    std::string query;
    bool is_regex;
    std::string out;
  };
  const Case cases[] = {
      {"a.b", false, R"J([{"path":"plan.md","title":"plan.md","matches":[{"lineNumber":1,"lineText":"xa.by"}]}])J"},
      {"a.b", true,
       R"J([{"path":"plan.md","title":"plan.md","matches":[{"lineNumber":1,"lineText":"xa.by"},{"lineNumber":2,"lineText":"axb"}]}])J"},
      {"apple", false,
       R"J([{"path":"plan.md","title":"plan.md","matches":[{"lineNumber":3,"lineText":"apple pie"}]}])J"},
      {"(", false, R"J([{"path":"plan.md","title":"plan.md","matches":[{"lineNumber":5,"lineText":"(paren)"}]}])J"},
      {R"(^\s+b)", true, R"J([{"path":"plan.md","title":"plan.md","matches":[{"lineNumber":6,"lineText":"beta"}]}])J"},
      {"nothing here", false, "[]"},
      {"(?i)APPLE", true,
       R"J([{"path":"plan.md","title":"plan.md","matches":[{"lineNumber":3,"lineText":"apple pie"},{"lineNumber":4,"lineText":"Apple"}]}])J"},
      {"pie$", true, R"J([{"path":"plan.md","title":"plan.md","matches":[{"lineNumber":3,"lineText":"apple pie"}]}])J"},
  };
  for (const Case &c : cases) EXPECT_EQ(search(dir.path(), c.query, c.is_regex), c.out) << c.query;

  // The same "(" is a valid literal above and fails only as a pattern. Just the prefix is
  // compared, as the rest of the message is the engine's own text.
  const std::string invalid = search(dir.path(), "(", true);
  EXPECT_EQ(invalid.rfind("error: Invalid regex: ", 0), 0u) << invalid;
  // Too long a literal for the engine's compiled-size limit.
  const std::string too_long = search(dir.path(), std::string(200000, '('), false);
  EXPECT_EQ(too_long.rfind("error: Invalid query: ", 0), 0u) << too_long;
}

TEST(LocalSearch, InvalidRootsComeFirst) {
  vc::testing::TempDir dir;
  dir.write("file.md", "x\n");
  for (const std::string &root : {std::string(), dir / "missing", dir / "file.md"}) {
    EXPECT_EQ(search(root, "x"), "error: Invalid workspace path") << root;
    // The pattern is invalid too, so getting the path error shows that the root is checked before
    // the query is compiled.
    EXPECT_EQ(search(root, "(", true), "error: Invalid workspace path") << root;
  }
}

TEST(LocalSearch, LinesTitlesAndWhichFilesCount) {
  vc::testing::TempDir dir;
  // A lone "\r" does not end a line: "lone\rcr find" stays one line, number 4, and gives the same
  // matches as the "\n" file below.
  dir.write("crlf.md", "# Head\r\nfind me\r\n\r\nlone\rcr find\r\n");
  dir.write("lf.md", "# Head\nfind me\n\nlone\rcr find\n");
  dir.write("empty.md", "");
  // This name and the next three must stay out of the reply although each file contains "find":
  // the extension's case counts, other extensions do not qualify, and neither does a name that is
  // nothing but ".md".
  dir.write("Notes.MD", "find\n");
  dir.write("notes.markdown", "find\n");
  dir.write("notes.txt", "find\n");
  dir.write(".md", "find\n");
  dir.write("latin1.md", "find caf\xe9\n");
  // The invalid byte sits at offset 78, after 70 dots and "find caf", so a check of just the start
  // of the file would miss it. The next file has a valid two-byte character at a similar depth and
  // must be kept.
  dir.write("latin1_late.md", std::string(70, '.') + "find caf\xe9\n");
  dir.write("utf8_late.md", std::string(70, '.') + "caf\xc3\xa9 find\n" + std::string(40, '.') + "\n");
  // The byte order mark stays in front of "# Title", so that line does not count as a heading and
  // the title remains the file name.
  dir.write("bom.md", "\xef\xbb\xbf# Title\nfind\n");
  dir.write(".notes/hidden.md", "## Hidden ##\nfind\n");
  // The title rule takes no notice of code fences, so the "# comment" inside one becomes the
  // title.
  dir.write("docs/deep/plan.md", "```\n# comment\n```\nfind\n");
  dir.write("late.md", std::string(20, '\n') + "# Late\nfind\n");
  // A heading with no text still counts, and replaces the file name with an empty title.
  dir.write("blank.md", "text\n# \nfind\n");
  fs::create_symlink(dir / "lf.md", dir / "link.md");
  EXPECT_EQ(search(dir.path(), "find"),
            R"J([{"path":".notes/hidden.md","title":"Hidden ##","matches":[{"lineNumber":2,"lineText":"find"}]},)J"
            R"J({"path":"blank.md","title":"","matches":[{"lineNumber":3,"lineText":"find"}]},)J"
            R"J({"path":"bom.md","title":"bom.md","matches":[{"lineNumber":2,"lineText":"find"}]},)J"
            R"J({"path":"crlf.md","title":"Head","matches":[{"lineNumber":2,"lineText":"find me"},{"lineNumber":4,"lineText":"lone\rcr find"}]},)J"
            R"J({"path":"docs/deep/plan.md","title":"comment","matches":[{"lineNumber":4,"lineText":"find"}]},)J"
            R"J({"path":"late.md","title":"late.md","matches":[{"lineNumber":22,"lineText":"find"}]},)J"
            R"J({"path":"lf.md","title":"Head","matches":[{"lineNumber":2,"lineText":"find me"},{"lineNumber":4,"lineText":"lone\rcr find"}]},)J"
            R"J({"path":"utf8_late.md","title":"utf8_late.md","matches":[{"lineNumber":1,"lineText":")J" +
                std::string(70, '.') + "caf\xc3\xa9 find\"}]}]");
  // The empty query: every line of every file with a line, empty ones too.
  vc::testing::TempDir small;
  small.write("a.md", "one\r\n\r\ntwo");
  small.write("zero.md", "");
  EXPECT_EQ(search(small.path(), ""),
            R"J([{"path":"a.md","title":"a.md","matches":[{"lineNumber":1,"lineText":"one"},{"lineNumber":2,"lineText":""},{"lineNumber":3,"lineText":"two"}]}])J");
}

TEST(LocalSearch, IgnoreRulesOfRepositoriesAndIgnoreFiles) {
  vc::testing::TempDir dir;
  dir.write("plain/.gitignore", "skipped/\n");
  dir.write("plain/skipped/a.md", "hit\n");
  dir.write("plain/.ignore", "never/\n");
  dir.write("plain/never/a.md", "hit\n");
  dir.write("repo/.gitignore", "ws/hidden/\n");
  // An empty ".git" folder is enough to make "repo" a repository for the ignore rules.
  fs::create_directories(dir / "repo/.git");
  dir.write("repo/ws/hidden/a.md", "hit\n");
  dir.write("repo/ws/shown/a.md", "hit\n");
  // Outside a repository .gitignore does not apply; .ignore always does.
  EXPECT_EQ(search(dir / "plain", "hit"),
            R"J([{"path":"skipped/a.md","title":"a.md","matches":[{"lineNumber":1,"lineText":"hit"}]}])J");
  // Inside one, the parent's .gitignore hides a folder below the root.
  EXPECT_EQ(search(dir / "repo/ws", "hit"),
            R"J([{"path":"shown/a.md","title":"a.md","matches":[{"lineNumber":1,"lineText":"hit"}]}])J");
}

// Patterns that backtrack without bound answer on the linear engine, every
// line; a pattern only the backtracking engine reads skips the lines past
// its work limit, counts them, and searches on.
TEST(LocalSearch, HardLinesAreAnsweredOrSkippedAndCounted) {
  vc::testing::TempDir dir;
  // A run of 40 can be split into groups in 2^39 ways, and a backtracking engine may try them all
  // before the "b" makes "(a+)+$" fail.
  const std::string hard = std::string(40, 'a') + "b";
  dir.write("ok.md", "fine\n");
  dir.write("slow.md", "first\n" + hard + "\naaa\nwords and more words\n");
  dir.write("only.md", hard + "\n");
  // The reply has no "skippedLines", so the hard line was answered as a non-match, and "only.md"
  // is therefore not listed.
  EXPECT_EQ(search(dir.path(), "(a+)+$", true),
            R"J([{"path":"slow.md","title":"slow.md","matches":[{"lineNumber":3,"lineText":"aaa"}]}])J");
  EXPECT_EQ(search(dir.path(), R"(^(\w+\s?)+$)", true),
            R"J([{"path":"ok.md","title":"ok.md","matches":[{"lineNumber":1,"lineText":"fine"}]},)J"
            R"J({"path":"only.md","title":"only.md","matches":[{"lineNumber":1,"lineText":")J" + hard + R"J("}]},)J"
            R"J({"path":"slow.md","title":"slow.md","matches":[{"lineNumber":1,"lineText":"first"},)J"
            R"J({"lineNumber":2,"lineText":")J" + hard + R"J("},{"lineNumber":3,"lineText":"aaa"},)J"
            R"J({"lineNumber":4,"lineText":"words and more words"}]}])J");
  EXPECT_EQ(search(dir.path(), "^(a+)+(?!x)$", true),
            R"J([{"path":"only.md","title":"only.md","matches":[],"skippedLines":1},)J"
            R"J({"path":"slow.md","title":"slow.md","matches":[{"lineNumber":3,"lineText":"aaa"}],"skippedLines":1}])J");
}

// The reply keeps the walk's order (a folder's entries as the file system
// lists them, depth first) however the walk and the search are spread over
// workers.
TEST(LocalSearch, RepliesInTheOneThreadWalkOrder) {
  vc::testing::TempDir dir;
  // Makes 360 files. Those numbered 1, 5 and 9 in each folder lack "hit", which leaves 270 to be
  // found.
  for (int d = 0; d < 30; ++d) {
    for (int f = 0; f < 12; ++f) {
      const std::string folder = "d" + std::to_string(d) + (f % 3 == 0 ? "/sub" + std::to_string(f) : "");
      dir.write(folder + "/n" + std::to_string(f) + ".md", f % 4 == 1 ? "nothing\n" : "# T\nhit " + folder + "\n");
    }
  }
  std::vector<std::string> walked;
  vc::walk_tree_sequential(dir.path(), vc::WalkOptions{}, [&](const vc::WalkEntry &e) {
    if (e.kind == vc::WalkKind::File) walked.emplace_back(e.relative());
    return vc::WalkAction::Continue;
  });
  std::vector<std::string> expected;
  for (const std::string &path : walked) {
    // The slash and the extension keep "/n1.md" from also dropping "n10.md" and "n11.md".
    if (path.find("/n1.md") == std::string::npos && path.find("/n5.md") == std::string::npos &&
        path.find("/n9.md") == std::string::npos)
      expected.push_back(path);
  }
  // Repeated because the workers' timing can differ from run to run, and one lucky order would
  // prove little.
  for (int run = 0; run < 5; ++run) {
    auto results = vc::tools::search_workspace_local(dir.path(), "hit", false);
    ASSERT_TRUE(results.ok()) << results.error();
    std::vector<std::string> got;
    for (const auto &r : *results) got.push_back(r.path);
    EXPECT_EQ(got, expected);
  }
  std::vector<std::string> files;
  for (const std::string &path : walked) files.push_back(dir / path);
  EXPECT_EQ(vc::tools::collect_markdown_files(dir.path()), files);

  // Three files have a line past the work limit: they come in walk order,
  // whichever worker gets there first, and so does every other file.
  const std::size_t picks[] = {7, walked.size() / 2, walked.size() - 1};
  // No line in the other files fits the pattern used next, so these three files are the whole
  // expected reply, each listed for its skipped line.
  for (std::size_t i : picks) dir.write(walked[i], "ok\n" + std::string(40, 'a') + "b\n");
  for (int run = 0; run < 5; ++run) {
    auto results = vc::tools::search_workspace_local(dir.path(), "^(a+)+(?!x)$", true);
    ASSERT_TRUE(results.ok()) << results.error();
    std::vector<std::string> got;
    for (const auto &r : *results) {
      EXPECT_EQ(r.skipped_lines, 1u) << r.path;
      got.push_back(r.path);
    }
    EXPECT_EQ(got, (std::vector<std::string>{walked[picks[0]], walked[picks[1]], walked[picks[2]]}));
  }
}

// The exact-text search must give what the escaped pattern gives, line for
// line, whatever the text.
TEST(LocalSearch, ExactTextAgreesWithThePattern) {
  const std::string text = "ab\r\nab\rab\n\nxabx\n\r\nab\r\rab\r\nendab";
  // Hits and near misses (first and last bytes alike) at every offset of a
  // long line, for a search that tries many places at once.
  std::string long_text;
  // The growing run of dots shifts the hits to different offsets. There is no line feed, so the
  // result is one long line.
  for (int k = 0; k < 40; ++k) long_text += std::string(k, '.') + "axb.ab.aab.endxab.end" + (k % 3 ? "ab" : "\rab");
  // Queries with "\r" matter because a search over the raw text could take the "\r" of a "\r\n"
  // ending for part of the line.
  for (const std::string query : {"ab", "b\r", "a", "\rab", "x", "endab", "ab\r", "b", "nothing", "\xc3\xa9"}) {
    auto literal = vc::tools::build_line_matcher(query, false);
    ASSERT_TRUE(literal.ok());
    // Without the literal text the search has to use the pattern. The move empties the first
    // matcher, so a second one is built for the exact-text side.
    vc::tools::LineMatcher pattern_only{std::move(literal->pattern), std::nullopt};
    auto literal2 = vc::tools::build_line_matcher(query, false);
    for (const std::string &subject : {text, text + "\n", "ab" + text, text + "\r", long_text, long_text + "\n" + text}) {
      std::vector<vc::tools::SearchLineMatch> fast, slow;
      std::string t1, t2;
      std::uint64_t skipped = 0;
      vc::tools::LinePattern::Scratch s1(literal2->pattern), s2(pattern_only.pattern);
      vc::tools::search_text(subject, *literal2, s1, t1, fast, skipped);
      vc::tools::search_text(subject, pattern_only, s2, t2, slow, skipped);
      EXPECT_EQ(skipped, 0u);
      // Stops the test on a size mismatch, since the loop below indexes both lists by the first
      // one's size.
      ASSERT_EQ(fast.size(), slow.size()) << query;
      for (std::size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].line_number, slow[i].line_number) << query;
        EXPECT_EQ(fast[i].line_text, slow[i].line_text) << query;
      }
    }
  }
}

}  // namespace
