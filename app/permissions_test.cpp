/*
 * Checks the permission data built from the program's real command table, and the calls it lets
 * through. Some tests compare the manifests and grants with the served commands and with the
 * policy sets written out here, so a command added without a permission shows up as a failure.
 * Others put single calls to check_call, on the shared data or on copies altered for the case.
 */
#include "app/permissions.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/plugin_commands.h"
#include "app/test_support.h"

namespace vc::app {
namespace {

using ::testing::IsEmpty;

// Built at the first use and shared read-only; a test that needs other data builds its own.
const PermissionData &data() {
  static const PermissionData d = build_permission_data();
  return d;
}

// The commands that the application manifest names: those of its features
// and of the document tools' permission.
std::set<std::string> granted_commands() {
  std::set<std::string> names;
  for (const auto &[id, p] : data().manifests.at(std::string(kAppManifestKey)).permissions) {
    names.insert(p.allow.begin(), p.allow.end());
  }
  return names;
}

// Policy: the document tools come with a permission of their own, the game
// window may call the game commands only, and no window may clone a
// repository.
const std::set<std::string> kDocumentTools = {"split_markdown_into_sections", "rewrite_preview_markdown",
                                              "extract_match_rows", "extract_pdf_pages", "search_workspace_local"};
// Kept by hand, apart from the features, so that a change to the game window's grants must be made
// here as well.
const std::set<std::string> kGame = {"game_new_world", "game_get_world", "game_tick", "game_play_card"};
constexpr const char *kClone = "git_repo_clone";

TEST(PermissionData, ManifestsOfTheApplicationTheCoreAndEveryModule) {
  std::vector<std::string> keys;
  for (const auto &[k, v] : data().manifests) keys.push_back(k);
  std::set<std::string> expected = {std::string(kAppManifestKey), "core"};
  for (const PluginModule &module : plugin_modules()) expected.insert(std::string(module.manifest));
  // The manifests lie in a std::map and the expected names in a std::set, so both come out sorted
  // and can be compared as lists.
  EXPECT_EQ(keys, std::vector<std::string>(expected.begin(), expected.end()));  // in key order
  EXPECT_TRUE(data().has_app_manifest);
  // The builder fills in no denials; the deny permissions are there for use but not applied.
  EXPECT_THAT(data().denied, IsEmpty());
}

// Counts how often each command appears in the allow permissions of the features. That shows
// commands listed twice, and the pass over the served commands at the end shows those listed
// nowhere.
TEST(PermissionData, FeaturesCoverEveryServedCommandOnce) {
  const Manifest &app = data().manifests.at(std::string(kAppManifestKey));
  std::map<std::string, int> in_features;
  std::size_t features = 0;
  for (const auto &[id, p] : app.permissions) {
    // Its name also starts with "allow-", but it belongs to no feature and has no deny twin, so it
    // must be skipped before the prefix test.
    if (id == kDocumentToolsPermission) continue;
    if (id.starts_with("allow-")) {
      ++features;
      EXPECT_THAT(p.deny, IsEmpty()) << id;
      for (const auto &c : p.allow) ++in_features[c];
      // The deny twin lists the same commands, in the same order, under deny.
      const Permission &twin = app.permissions.at("deny-" + id.substr(6));
      EXPECT_EQ(twin.deny, p.allow) << id;
      EXPECT_THAT(twin.allow, IsEmpty()) << id;
    }
  }
  // An allow and a deny permission per feature, and the document tools' one.
  EXPECT_EQ(features, app_features().size());
  // Three features, for instance, would give 2 * 3 + 1 = 7 permissions.
  EXPECT_EQ(app.permissions.size(), 2 * features + 1);
  const Permission &documents = app.permissions.at(std::string(kDocumentToolsPermission));
  EXPECT_EQ(std::set<std::string>(documents.allow.begin(), documents.allow.end()), kDocumentTools);
  // No command is in two features; the document tools and cloning are in none.
  for (const auto &[name, count] : in_features) EXPECT_EQ(count, 1) << name;
  for (const auto &name : kDocumentTools) EXPECT_EQ(in_features.count(name), 0u) << name;
  EXPECT_EQ(in_features.count(kClone), 0u);
  // Every command the dispatcher serves, cloning aside, is granted by one of
  // them.
  for (const auto &name : test::served_commands()) {
    // Cloning is served but deliberately granted by no permission, so it is the one exception.
    if (name == kClone) continue;
    EXPECT_TRUE(in_features.count(name) == 1 || kDocumentTools.count(name) == 1) << name;
  }
}

TEST(PermissionData, WindowGrantsOfApplicationCommands) {
  // Manifest names and served commands are joined, so the check also covers a name found in just
  // one of the two. Cloning is put in by hand to be tested in either case.
  std::set<std::string> named = granted_commands();
  for (const auto &name : test::served_commands()) named.insert(name);
  named.insert(kClone);
  std::set<std::string> main_allowed, game_allowed, everything_else;
  for (const auto &name : named) {
    if (check_call(data(), "main", true, name).ok()) main_allowed.insert(name);
    if (check_call(data(), "game-dev-map", true, name).ok()) game_allowed.insert(name);
    if (kGame.count(name) == 0 && name != kClone) everything_else.insert(name);
  }
  // The game window gets exactly the game commands and nothing else; the
  // main window every other command but cloning.
  EXPECT_EQ(game_allowed, kGame);
  // Compared as whole sets, so a missing grant fails the test just as an extra one does.
  EXPECT_EQ(main_allowed, everything_else);
}

TEST(PermissionCheck, Refusals) {
  struct Case {
    std::string window;
    bool local;
    std::string key;
    bool allowed;
  };
  // Near misses stand among the keys: "Game_tick" differs in case, "rss_fetc" lacks its last
  // letter, and the label "mainx" merely begins like "main". Several modules appear with both a
  // granted and a refused command, since a grant covers single commands and not the module.
  const Case cases[] = {
      {"main", true, "game_tick", false},
      {"main", true, "split_markdown_into_sections", true},
      {"main", true, "git_repo_clone", false},
      {"main", true, "Game_tick", false},
      {"main", true, "rss_fetc", false},
      {"main", true, "short", false},
      {"game-dev-map", true, "proxy_fetch", false},
      {"game-dev-map", true, "plugin:dialog|open", false},
      {"game-dev-map", true, "plugin:sql|load", false},
      {"main", true, "plugin:sql|load", true},
      {"main", true, "plugin:sql|execute", true},
      {"main", true, "plugin:updater|check", false},
      {"game-dev-map", true, "plugin:updater|check", false},
      {"main", true, "plugin:process|exit", false},
      {"main", true, "plugin:clipboard-manager|read_text", false},
      {"main", true, "plugin:deep-link|get_current", false},
      {"main", true, "plugin:window|show", true},
      {"main", true, "plugin:window|set_focus", true},
      {"main", true, "plugin:window|set_size", false},
      {"main", true, "plugin:window|hide", false},
      {"game-dev-map", true, "plugin:window|is_maximized", true},
      {"game-dev-map", true, "plugin:window|close", false},
      {"main", true, "plugin:webview|create_webview_window", true},
      {"game-dev-map", true, "plugin:webview|create_webview_window", false},
      {"game-dev-map", true, "plugin:event|listen", true},
      {"main", true, "plugin:shell|open", true},
      {"main", true, "plugin:shell|execute", false},
      {"game-dev-map", true, "plugin:shell|open", false},
      // A remote page in "main" and any other label get nothing, core defaults included.
      {"main", false, "split_markdown_into_sections", false},
      {"main", false, "plugin:event|listen", false},
      {"other", true, "plugin:event|listen", false},
      {"other", true, "game_get_world", false},
      {"mainx", true, "game_get_world", false},
  };
  for (const Case &c : cases) {
    Status s = check_call(data(), c.window, c.local, c.key);
    EXPECT_EQ(s.ok(), c.allowed) << c.window << " " << c.key;
    if (!s.ok()) {
      // The refusal names the full key, with the "plugin:" prefix where there is one, and does not
      // tell why the call was refused.
      EXPECT_EQ(s.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
}

// The deny permission of one feature is turned into denials for the main window by hand, as the
// built data has none. The grants stay in place, so the refusal can come only from the denial.
TEST(PermissionCheck, DenyWinsOverAllow) {
  PermissionData d = build_permission_data();
  const Manifest &app = d.manifests.at("__app-acl__");
  for (const auto &c : app.permissions.at("deny-rss-fetch").deny) {
    // Adding to the denials leaves the manifests alone, so the list being walked stays valid.
    d.denied[c].push_back(GrantEntry{true, {"main"}, {}, std::nullopt});
  }
  EXPECT_FALSE(check_call(d, "main", true, "rss_fetch").ok());
  // The denial reaches no further than the commands listed: proxy_fetch keeps its grant.
  EXPECT_TRUE(check_call(d, "main", true, "proxy_fetch").ok());
}

TEST(PermissionCheck, AppCommandsUncheckedOnlyWithoutTheManifestFlag) {
  PermissionData d = build_permission_data();
  d.has_app_manifest = false;
  // Cloning has no grant at all, so it passes here only because the check is skipped.
  EXPECT_TRUE(check_call(d, "main", true, "git_repo_clone").ok());
  // Plugin commands are looked up whatever the flag says, and no grant names this one.
  EXPECT_FALSE(check_call(d, "main", true, "plugin:updater|check").ok());
}

TEST(PermissionData, ShellOpenHasAPlainAndAScopedEntry) {
  const auto matches = matching_grants(data(), "main", true, "plugin:shell|open");
  // The order counts in the checks below: the plain entry was granted first, the scoped one after
  // it.
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_FALSE(matches[0]->scope.has_value());
  ASSERT_TRUE(matches[1]->scope.has_value());
  const Scope &scope = data().scopes.at(*matches[1]->scope);
  // One pattern for each host in the build settings; this holds while they list four, with
  // github.com first.
  ASSERT_EQ(scope.allow.size(), 4u);
  // The pattern has one backslash before the dot; dump() writes it as two because JSON escapes it.
  EXPECT_EQ(scope.allow[0].dump(), R"({"href":"^https://github\\.com/.*"})");
  EXPECT_THAT(scope.deny, IsEmpty());
  EXPECT_EQ(data().scopes.size(), 1u);
}

TEST(LabelGlob, Patterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("game-*", "game-dev-map"));
  EXPECT_TRUE(label_matches("g?me-dev-map", "game-dev-map"));
  // The star widens over the whole label without meeting an x, and the x left in the pattern makes
  // the match fail.
  EXPECT_FALSE(label_matches("*x", "main"));
}

}  // namespace
}  // namespace vc::app
