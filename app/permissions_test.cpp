#include "app/permissions.h"

#include <set>

#include <gtest/gtest.h>

#include "app/command_table.h"

namespace vc::app {
namespace {

const PermissionData &data() {
  static const PermissionData d = build_permission_data();
  return d;
}

// Every command of the program, by name.
const std::vector<std::string> &all_commands() {
  static const std::vector<std::string> names = {
      "split_markdown_into_sections", "rewrite_preview_markdown", "extract_match_rows", "read_pdf_bytes",
      "extract_pdf_pages", "search_workspace_local", "open_path_parent", "open_downloads_folder",
      "save_export_to_downloads", "capture_screen", "capture_screen_to_base64", "capture_screen_to_clipboard",
      "render_page_html", "proxy_fetch", "proxy_request", "rss_fetch", "github_auth_status",
      "github_auth_set_pat", "github_auth_clear_pat", "github_auth_begin_oauth", "github_auth_complete_oauth",
      "github_repo_list_accessible", "github_repo_list_namespaces", "github_repo_list_branches",
      "github_repo_create", "github_repo_create_branch", "github_repo_probe", "github_repo_workspaces_list",
      "github_sync_preview", "github_sync_apply", "github_pages_publish", "github_collab_feed",
      "gitlab_auth_status", "gitlab_auth_set_pat", "gitlab_auth_clear_pat", "gitlab_auth_begin_oauth",
      "gitlab_auth_complete_oauth", "gitlab_repo_list_accessible", "gitlab_repo_list_namespaces",
      "gitlab_repo_list_branches", "gitlab_repo_create", "gitlab_repo_create_branch", "gitlab_repo_probe",
      "gitlab_repo_workspaces_list", "gitlab_sync_preview", "gitlab_sync_apply", "gitlab_pages_publish",
      "gitlab_collab_feed", "analyze_folder", "cancel_analyze_folder", "list_dump_candidates",
      "codex_login_status", "codex_start_device_auth", "codex_logout", "codex_exec_chat", "gemini_login_status",
      "gemini_start_login", "gemini_logout", "gemini_exec_chat", "git_repo_clone", "studio_preflight",
      "studio_open_session", "studio_prepare_preview", "studio_close_session", "game_new_world",
      "game_get_world", "game_tick", "game_play_card"};
  return names;
}

const std::set<std::string> kDocumentTools = {"split_markdown_into_sections", "rewrite_preview_markdown",
                                              "extract_match_rows", "extract_pdf_pages", "search_workspace_local"};
const std::set<std::string> kGame = {"game_new_world", "game_get_world", "game_tick", "game_play_card"};

TEST(PermissionData, NineteenManifestsInKeyOrder) {
  std::vector<std::string> keys;
  for (const auto &[k, v] : data().manifests) keys.push_back(k);
  const std::vector<std::string> expected = {
      "__app-acl__", "clipboard-manager", "core", "core:app", "core:event", "core:image", "core:menu",
      "core:path", "core:resources", "core:tray", "core:webview", "core:window", "deep-link", "dialog",
      "process", "shell", "sql", "updater", "upload"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(data().has_app_manifest);
  EXPECT_TRUE(data().denied.empty());
}

TEST(PermissionData, FeaturesCoverTheCommandTableOnce) {
  ASSERT_EQ(all_commands().size(), 68u);
  const Manifest &app = data().manifests.at("__app-acl__");
  std::map<std::string, int> in_features;
  int features = 0;
  for (const auto &[id, p] : app.permissions) {
    if (id == kDocumentToolsPermission) continue;
    if (id.starts_with("allow-")) {
      ++features;
      EXPECT_TRUE(p.deny.empty()) << id;
      for (const auto &c : p.allow) ++in_features[c];
      // The deny twin lists the same commands, in the same order, under deny.
      const Permission &twin = app.permissions.at("deny-" + id.substr(6));
      EXPECT_EQ(twin.deny, p.allow) << id;
      EXPECT_TRUE(twin.allow.empty()) << id;
    }
  }
  EXPECT_EQ(features, 13);
  EXPECT_EQ(app.permissions.size(), 27u);
  int covered = 0;
  for (const auto &name : all_commands()) {
    const bool doc_tool = kDocumentTools.count(name) != 0;
    if (name == "git_repo_clone" || doc_tool) {
      EXPECT_EQ(in_features.count(name), 0u) << name;
    } else {
      EXPECT_EQ(in_features[name], 1) << name;
      ++covered;
    }
  }
  EXPECT_EQ(covered, 62);
  EXPECT_EQ(in_features.size(), 62u);
}

TEST(PermissionData, WindowGrantsOfApplicationCommands) {
  int main_count = 0, game_count = 0;
  for (const auto &name : all_commands()) {
    const bool main_ok = check_call(data(), "main", true, name).ok();
    const bool game_ok = check_call(data(), "game-dev-map", true, name).ok();
    main_count += main_ok;
    game_count += game_ok;
    EXPECT_EQ(game_ok, kGame.count(name) == 1) << name;
    EXPECT_EQ(main_ok, kGame.count(name) == 0 && name != "git_repo_clone") << name;
  }
  EXPECT_EQ(main_count, 63);
  EXPECT_EQ(game_count, 4);
}

TEST(PermissionCheck, Refusals) {
  struct Case {
    std::string window;
    bool local;
    std::string key;
    bool allowed;
  };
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
      EXPECT_EQ(s.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
}

TEST(PermissionCheck, DenyWinsOverAllow) {
  PermissionData d = build_permission_data();
  const Manifest &app = d.manifests.at("__app-acl__");
  for (const auto &c : app.permissions.at("deny-rss-fetch").deny) {
    d.denied[c].push_back(GrantEntry{true, {"main"}, {}, std::nullopt});
  }
  EXPECT_FALSE(check_call(d, "main", true, "rss_fetch").ok());
  EXPECT_TRUE(check_call(d, "main", true, "proxy_fetch").ok());
}

TEST(PermissionCheck, AppCommandsUncheckedOnlyWithoutTheManifestFlag) {
  PermissionData d = build_permission_data();
  d.has_app_manifest = false;
  EXPECT_TRUE(check_call(d, "main", true, "git_repo_clone").ok());
  EXPECT_FALSE(check_call(d, "main", true, "plugin:updater|check").ok());
}

TEST(PermissionData, ShellOpenHasAPlainAndAScopedEntry) {
  const auto matches = matching_grants(data(), "main", true, "plugin:shell|open");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_FALSE(matches[0]->scope.has_value());
  ASSERT_TRUE(matches[1]->scope.has_value());
  const Scope &scope = data().scopes.at(*matches[1]->scope);
  ASSERT_EQ(scope.allow.size(), 4u);
  EXPECT_EQ(scope.allow[0].dump(), R"({"href":"^https://github\\.com/.*"})");
  EXPECT_TRUE(scope.deny.empty());
  EXPECT_EQ(data().scopes.size(), 1u);
}

TEST(LabelGlob, Patterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("game-*", "game-dev-map"));
  EXPECT_TRUE(label_matches("g?me-dev-map", "game-dev-map"));
  EXPECT_FALSE(label_matches("*x", "main"));
}

TEST(CommandTable, NamesWithinLengthLimits) {
  for (const auto &name : all_commands()) {
    EXPECT_GE(name.size(), 9u);
    EXPECT_LE(name.size(), 28u);
  }
  EXPECT_EQ(find_command("Game_get_world"), nullptr);
  EXPECT_NE(find_command("game_get_world"), nullptr);
}

}  // namespace
}  // namespace vc::app
