/*
 * Turns build-time macros into one shared settings object and hands out copies of it with test
 * overrides applied. The shared object is built on the first call and stays constant afterwards,
 * so overrides touch only the caller's copy.
 */
#include "config/settings.h"

#include <sstream>

#include "base/settings_test_hooks.h"

namespace vc::config {
namespace {
// Empty items are dropped and spaces are kept: "a,, b" gives "a" and " b", and an empty text gives
// an empty list.
std::vector<std::string> split_list(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}
}  // namespace

const BuildSettings &build_settings() {
  // Values are matched to members by position, so this order must follow the declaration of
  // BuildSettings; two swapped strings would still compile.
  static const BuildSettings settings{
      VC_SETTING_APP_IDENTIFIER,
      VC_SETTING_MAKER_SITE_URL,
      VC_SETTING_UPDATE_ENDPOINT,
      VC_SETTING_UPDATER_PUBKEY,
      split_list(VC_SETTING_URL_SCOPE_HOSTS),
      VC_SETTING_NETWORK_ALLOWLIST,
      VC_SETTING_GITHUB_CLIENT_ID,
      VC_SETTING_GITHUB_API_BASE,
      VC_SETTING_GITHUB_WEB_BASE,
      VC_SETTING_GITHUB_PAGES_DOMAIN,
      VC_SETTING_GITLAB_WEB_BASE,
      VC_SETTING_GITLAB_CLIENT_ID,
      VC_SETTING_GITLAB_CLIENT_SECRET,
      VC_SETTING_GITLAB_PAGES_DOMAIN,
      VC_SETTING_GAME_ACCESS_PASSWORD,
      VC_SETTING_CODEX_DEVICE_LOGIN_URL,
      VC_SETTING_GOOGLE_SIGN_IN_URL,
  };
  return settings;
}

BuildSettings effective_settings() {
  BuildSettings settings = build_settings();
  if (settings_test::setting_overrides == nullptr) return settings;
  struct Field {
    std::string_view name;
    std::string BuildSettings::*member;
  };
  static constexpr Field kFields[] = {
      {"github_client_id", &BuildSettings::github_client_id},
      {"github_api_base", &BuildSettings::github_api_base},
      {"github_web_base", &BuildSettings::github_web_base},
      {"github_pages_domain", &BuildSettings::github_pages_domain},
      {"gitlab_web_base", &BuildSettings::gitlab_web_base},
      {"gitlab_pages_domain", &BuildSettings::gitlab_pages_domain},
      {"codex_device_login_url", &BuildSettings::codex_device_login_url},
      {"google_sign_in_url", &BuildSettings::google_sign_in_url},
  };
  // Overrides apply in order, so the last one for a name wins. A name absent from kFields is
  // ignored.
  for (const auto &o : settings_test::setting_overrides()) {
    for (const Field &f : kFields) {
      if (o.name == f.name) settings.*f.member = o.value;
    }
  }
  return settings;
}

}  // namespace vc::config
