/*
 * Covers the path functions twice: directly as plain text functions, and through the plugin's
 * commands with JSON arguments and replies. The direct part runs one table of inputs through four
 * functions, then tries joining and resolving. The command part compares folders with the test
 * root that plugin_test supplies, and checks the error texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/plugin_path.h"
#include "app/shell/plugin_test_support.h"

namespace vc::app::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(PathText, NormalizeJoinResolveAndParts) {
  struct Case {
    const char *in, *normalized, *dirname, *basename, *extname;
  };
  // The dirname, basename and extname columns belong to the raw input, not to its normalized form.
  // That is why "a//b/./c/../d/" expects the dirname "a//b/./c/..".
  const Case cases[] = {
      {"", ".", ".", "", ""},
      {"/", "/", "/", "", ""},
      {"a//b/./c/../d/", "a/b/d/", "a//b/./c/..", "d", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"../../x/..", "../..", "../../x", "..", ""},
      {"./", "./", ".", ".", ""},
      {"/home/u/notes.md", "/home/u/notes.md", "/home/u", "notes.md", ".md"},
      {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", ".gz"},
      {"/etc/.bashrc", "/etc/.bashrc", "/etc", ".bashrc", ""},
      {"name.", "name.", ".", "name.", "."},
      {"..", "..", ".", "..", ""},
      {"/a/b///", "/a/b/", "/a", "b", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(path_normalize(c.in), c.normalized);
    EXPECT_EQ(path_dirname(c.in), c.dirname);
    EXPECT_EQ(path_basename(c.in), c.basename);
    EXPECT_EQ(path_extname(c.in), c.extname);
  }
  EXPECT_EQ(path_basename("/x/report.md", ".md"), "report");
  EXPECT_EQ(path_basename("/x/.md", ".md"), ".md");  // the suffix is never the whole name

  EXPECT_EQ(path_join({}), ".");
  EXPECT_EQ(path_join({"", ""}), ".");
  // Joined as "/a/b//../c": the empty part is skipped and ".." removes "b".
  EXPECT_EQ(path_join({"/a", "", "b/", "../c"}), "/a/c");
  EXPECT_EQ(path_join({"a", "/b"}), "a/b");  // joining never restarts at a root

  EXPECT_EQ(path_resolve({}, "/work"), "/work");
  // Neither part is absolute, so the text becomes "/work/a/b/../c/"; ".." removes "b" and the
  // trailing slash goes.
  EXPECT_EQ(path_resolve({"a/b", "../c/"}, "/work"), "/work/a/c");
  EXPECT_EQ(path_resolve({"/x", "/y", "z"}, "/work"), "/y/z");
  // The ".." above the root is dropped.
  EXPECT_EQ(path_resolve({"/", ".."}, "/work"), "/");

  EXPECT_TRUE(path_is_absolute("/a"));
  EXPECT_FALSE(path_is_absolute("a/b"));
  EXPECT_FALSE(path_is_absolute(""));
}

TEST(PathModule, DirectoriesFollowTheXdgFolders) {
  const std::string &root = plugin_test::test_root();
  auto data = plugin_test::call("plugin:path|resolve_directory", {{"directory", "appData"}});
  ASSERT_TRUE(data.ok) << data.value;
  // Only the start is compared, because the last part is the application identifier from the build
  // settings.
  EXPECT_THAT(data.value.get<std::string>(), StartsWith(root + "/data/"));
  // The sub-path is normalized after joining, so "x/.." vanishes from the result.
  auto log = plugin_test::call("plugin:path|resolve_directory", {{"directory", "appLog"}, {"path", "x/../today.log"}});
  EXPECT_EQ(log.value, data.value.get<std::string>() + "/logs/today.log");
  const auto config = plugin_test::call("plugin:path|resolve_directory", {{"directory", "appConfig"}}, "game-dev-map");
  EXPECT_THAT(config.value.get<std::string>(), StartsWith(root + "/config/"));
  EXPECT_EQ(plugin_test::call("plugin:path|resolve_directory", {{"directory", "home"}}).value, root + "/home");

  auto unknown = plugin_test::call("plugin:path|resolve_directory", {{"directory", "font"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Unknown directory kind `font`");
  // A plain string is not accepted in place of a list, and the error names the argument.
  auto bad = plugin_test::call("plugin:path|join", {{"paths", "a"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_THAT(bad.value.get<std::string>(), HasSubstr("invalid args `paths`"));
  EXPECT_EQ(plugin_test::call("plugin:path|basename", {{"path", "/a/b.md"}, {"ext", ".md"}}).value, "b");
  EXPECT_EQ(plugin_test::call("plugin:path|is_absolute", {{"path", "rel"}}).value, false);
}

}  // namespace
}  // namespace vc::app::shell
