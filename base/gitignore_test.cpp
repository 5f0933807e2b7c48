/*
 * Checks the ignore-rule code at three levels: single patterns, whole rule sets, and the lookup of
 * the global excludes file. The pattern tests parse one line and match it against a path, covering
 * syntax, refusal and running time. The rule-set tests feed file text or globs to IgnoreRules and
 * read back Ignore, Whitelist or None, so they also cover line handling and precedence. The last
 * test works on environment variables and config files in a temporary directory, and its steps
 * build on each other, so their order matters.
 */
#include "base/gitignore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vc {
namespace {

// One table row: `matches` is the expected result, and `is_dir` matters for patterns with a
// trailing slash, as "b/" accepts "a/b" only when it is a directory.
struct PatternCase {
  const char *pattern;
  const char *path;
  bool is_dir;
  bool matches;
};

TEST(IgnorePattern, MatchesAsGitDoes) {
  const PatternCase cases[] = {
      // no slash: the last component at any depth
      {"*.o", "a/b.o", false, true},
      {"*.o", "a.o/b", false, false},
      {"b.o", "x/y/b.o", false, true},
      // a slash at the start or in the middle anchors
      {"/a.o", "a.o", false, true},
      {"/a.o", "x/a.o", false, false},
      {"a/b", "a/b", false, true},
      {"a/b", "x/a/b", false, false},
      // trailing slash: directories only
      {"b/", "a/b", true, true},
      {"b/", "a/b", false, false},
      {"a/b/", "a/b", true, true},
      // "*" and "?" stop at "/"
      {"a/*", "a/b", false, true},
      {"a/*", "a/b/c", false, false},
      {"a?c", "abc", false, true},
      {"a/?", "a/b", false, true},
      {"a?b", "a/b", false, false},
      // "**" between slashes spans folders
      {"**/b", "b", false, true},
      {"**/b", "x/y/b", false, true},
      {"**/b", "x/ab", false, false},
      {"a/**/b", "a/xb", false, false},
      {"a/**", "a/x/y", false, true},
      {"a/**", "a", true, false},
      {"a/**/b", "a/b", false, true},
      {"a/**/b", "a/x/y/b", false, true},
      {"a/**/b", "ab", false, false},
      {"**", "x/y", false, true},
      // any other "**" is a plain "*"
      {"a**b", "x/ayyb", false, true},
      {"x/a**b", "x/ay/b", false, false},
      // after a literal head "**" counts as standing at the start (git's quirk)
      {"foo**/bar", "fooX/Y/bar", false, true},
      {"foo**/bar", "foo/bar", false, true},
      // classes
      {"[a-c]x", "bx", false, true},
      {"[!a]x", "ax", false, false},
      {"[^a]x", "bx", false, true},
      {"[]]", "]", false, true},
      {"[!]]", "a", false, true},
      {"a[/]b", "a/b", false, false},
      {"[[:digit:]][[:upper:]]", "5Q", false, true},
      {"[[:space:]]", "\v", false, false},
      {"[a-]", "-", false, true},
      {"[[:]", "[", false, true},
      // escapes
      {"\\#a", "#a", false, true},
      {"\\!a", "!a", false, true},
      {"a\\*", "a*", false, true},
      {"a\\*", "ab", false, false},
      {"a\\ ", "a ", false, true},
      // bytes, not characters
      {"caf?", "caf\xe9", false, true},
      {"caf\xe9", "caf\xe9", false, true},
      // case matters
      {"*.O", "a.o", false, false},
  };
  for (const auto &c : cases) {
    auto p = IgnorePattern::parse(trim_ignore_line(c.pattern));
    // Must be an ASSERT: the next line dereferences `p`, which is undefined for an empty optional.
    ASSERT_TRUE(p.has_value()) << c.pattern;
    EXPECT_EQ(p->matches(c.path, c.is_dir), c.matches) << "pattern " << c.pattern << " path " << c.path;
  }
}

// Refusal happens in parse(), so a caller never holds a pattern that cannot match. "!" and "/"
// belong here because nothing is left to match once the mark is taken off.
TEST(IgnorePattern, PatternsThatNeverMatchAreRefused) {
  for (const char *pattern : {"a[", "a\\", "[[:bogus:]]", "[a", "!", "/", "[\\", "x[[:alpha:"}) {
    EXPECT_FALSE(IgnorePattern::parse(pattern).has_value()) << pattern;
  }
}

TEST(IgnorePattern, RunsInLinearTimeOnStarHeavyPatterns) {
  // A backtracking matcher takes exponential time here; these must finish.
  const std::string text(20000, 'a');
  auto stars = IgnorePattern::parse("a*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(stars);
  // The text has no "b", so a backtracking matcher would try every way of sharing the bytes among
  // the stars before giving up.
  EXPECT_FALSE(stars->matches(text, false));
  std::string deep;
  // Builds 2000 folders named "a" and then a file "c", so a pattern ending in "b" fails only after
  // the whole path is read.
  for (int i = 0; i < 2000; ++i) deep += "a/";
  deep += "c";
  auto globstars = IgnorePattern::parse("a/**/a/**/a/**/a/**/a/**/a/**/b");
  ASSERT_TRUE(globstars);
  EXPECT_FALSE(globstars->matches(deep, false));
  // The two "a" tokens can take the first two folders, the first "**" none and the second the
  // other 1998, which leaves "c" for the end.
  EXPECT_TRUE(IgnorePattern::parse("a/**/a/**/c")->matches(deep, false));
  // Patterns of more than 64 steps take the general road.
  std::string long_pattern;
  // Forty "?*" pairs make 80 tokens, and the final "b" makes 81, too many for the 64-bit masks.
  for (int i = 0; i < 40; ++i) long_pattern += "?*";
  auto longer = IgnorePattern::parse(long_pattern + "b");
  ASSERT_TRUE(longer);
  EXPECT_TRUE(longer->matches(std::string(40, 'x') + "b", false));
  // Each "?" needs a byte of its own, so the shortest match is 41 bytes; this text has 40.
  EXPECT_FALSE(longer->matches(std::string(39, 'x') + "b", false));
  EXPECT_FALSE(longer->matches(text, false));
}

TEST(IgnoreRules, ReadsFileTextAsGitDoes) {
  const auto rules = IgnoreRules::from_file_text(
      "\xEF\xBB\xBF*.log\r\n"
      "# a comment\n"
      "\n"
      "   \n"
      "!keep.log   \n"
      "tmp\\ \n"
      "  lead\n"
      "#not-a-comment\n"
      "\\#hash");
  // Matches only if both the byte-order mark before "*" and the CR after "log" were dropped.
  EXPECT_EQ(rules.match("x.log", false), IgnoreMatch::Ignore);
  // Both "*.log" and "!keep.log" match here, and the later one decides. The spaces after
  // "keep.log" must be trimmed for that.
  EXPECT_EQ(rules.match("a/keep.log", false), IgnoreMatch::Whitelist);
  EXPECT_EQ(rules.match("tmp ", false), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.match("tmp", false), IgnoreMatch::None);
  EXPECT_EQ(rules.match("  lead", false), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.match("#hash", false), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.match("#not-a-comment", false), IgnoreMatch::None);
  EXPECT_EQ(rules.match("other", false), IgnoreMatch::None);
  EXPECT_EQ(rules.size(), 5u);
}

TEST(IgnoreRules, LastMatchWins) {
  EXPECT_EQ(IgnoreRules::from_file_text("!a\na\n").match("a", false), IgnoreMatch::Ignore);
  EXPECT_EQ(IgnoreRules::from_file_text("a\n!a\n").match("a", false), IgnoreMatch::Whitelist);
  // For "d/b.c" the answer goes from Ignore ("*") to Whitelist ("!*.c") and back to Ignore
  // ("b.c").
  EXPECT_EQ(IgnoreRules::from_file_text("*\n!*.c\nb.c\n").match("d/b.c", false), IgnoreMatch::Ignore);
}

TEST(IgnoreRules, GlobsHaveNoCommentOrNegationSyntax) {
  IgnoreRules rules;
  EXPECT_TRUE(rules.add_glob("#x"));
  EXPECT_TRUE(rules.add_glob("!y"));
  EXPECT_FALSE(rules.add_glob("[z"));
  EXPECT_FALSE(rules.add_glob(""));
  EXPECT_EQ(rules.match("#x", false), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.match("!y", false), IgnoreMatch::Ignore);
  // None rather than Whitelist shows that the "!" was stored as an ordinary byte.
  EXPECT_EQ(rules.match("y", false), IgnoreMatch::None);
}

TEST(GitGlobalExcludes, LocatedAsGitLocatesIt) {
  const testing::TempDir t;
  const std::filesystem::path dir = t.path();
  const std::string home = (dir / "home").string();
  const std::string xdg = (dir / "xdg").string();
  const std::string repo_git = (dir / "repo/.git").string();
  std::filesystem::create_directories(repo_git);
  testing::ScopedEnv env;
  env.set("HOME", home);
  // Together with the temporary HOME and the two variables unset below, this keeps the machine's
  // own git settings from changing the results.
  env.set("GIT_CONFIG_NOSYSTEM", "1");
  env.unset("GIT_CONFIG_GLOBAL");
  env.unset("XDG_CONFIG_HOME");

  // Nothing configured: the XDG default, from HOME when XDG_CONFIG_HOME is unset.
  EXPECT_EQ(git_global_excludes_path("", ""), home + "/.config/git/ignore");
  // Stays set for the rest of the test, so a config that sets no usable value falls back to this
  // folder.
  env.set("XDG_CONFIG_HOME", xdg);
  EXPECT_EQ(git_global_excludes_path("", ""), xdg + "/git/ignore");

  struct Case {
    const char *gitconfig;
    std::string expected;
  };
  // The rows cover case-insensitive names, quoted values, comments after a value, a key on the
  // header's line, a subsection that does not count as "core", a repeated key and an include.
  const Case cases[] = {
      {"[core]\n\texcludesFile = ~/ignores\n", home + "/ignores"},
      {"[Core]\nExcludesfile=\"~/a b\" ; comment\n", home + "/a b"},
      {"[core] excludesfile = /abs/x # trailing\n[other]\nexcludesfile = /no\n", "/abs/x"},
      {"[core \"sub\"]\nexcludesfile = /no\n", xdg + "/git/ignore"},
      {"[core]\nexcludesfile = /first\nexcludesfile = /second\n", "/second"},
      {"[include]\npath = inc.cfg\n", "/from-include"},
  };
  // Placed beside .gitconfig because a relative include path is taken from the directory of the
  // including file.
  testing::write_file(dir / "home/inc.cfg", "[core]\nexcludesfile = /from-include\n");
  for (const auto &c : cases) {
    testing::write_file(dir / "home/.gitconfig", c.gitconfig);
    EXPECT_EQ(git_global_excludes_path("", ""), c.expected) << c.gitconfig;
  }
  // The repository's own configuration comes last and wins; relative paths
  // are taken from the work tree.
  testing::write_file(dir / "home/.gitconfig", "[core]\nexcludesfile = /global\n");
  testing::write_file(dir / "repo/.git/config", "[core]\n\texcludesfile = local-ignores\n");
  EXPECT_EQ(git_global_excludes_path(repo_git, (dir / "repo").string()), (dir / "repo/local-ignores").string());
}

}  // namespace
}  // namespace vc
