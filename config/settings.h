// Product settings: values the program takes from its build configuration
// (cmake/VcSettings.cmake) rather than from constants in the code. They
// belong to the application; subsystems receive what they need of them as
// parameters.
#pragma once

#include <string>
#include <vector>

namespace vc::config {

struct BuildSettings {
  std::string app_identifier;
  std::string maker_site_url;
  std::string update_endpoint;
  std::string updater_pubkey;
  std::vector<std::string> url_scope_hosts;  // GitHub, GitLab, ChatGPT, Google sign-in
  std::string network_allowlist;             // comma separated; empty: the gate's own default
  std::string github_client_id;
  std::string github_api_base;
  std::string github_web_base;
  std::string github_pages_domain;
  std::string gitlab_web_base;
  std::string gitlab_client_id;
  std::string gitlab_client_secret;
  std::string gitlab_pages_domain;
  std::string game_access_password;
  std::string codex_device_login_url;  // opened by the Codex CLI's device sign-in
  std::string google_sign_in_url;      // opened by the Gemini CLI's sign-in
};

const BuildSettings &build_settings();

// The settings in force: the build values with the overrides of a test
// binary applied (base/settings_test_hooks.h). In the program there are none.
BuildSettings effective_settings();

}  // namespace vc::config
