/*
 * Gathers the settings fixed at build time into one object that is built on first use and then
 * shared by reference.
 */
#include "base/settings.h"

#include <sstream>

namespace vc {
namespace {
// Empty items are skipped but spaces are kept: "a,, b" gives "a" and " b".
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
  // The values are matched by position, so their order must follow BuildSettings.
  static const BuildSettings settings{
      VC_SETTING_APP_IDENTIFIER,
      VC_SETTING_MAKER_SITE_URL,
      VC_SETTING_UPDATE_ENDPOINT,
      VC_SETTING_UPDATER_PUBKEY,
      split_list(VC_SETTING_URL_SCOPE_HOSTS),
      VC_SETTING_NETWORK_ALLOWLIST,
      VC_SETTING_GITHUB_CLIENT_ID,
      VC_SETTING_GITLAB_CLIENT_ID,
      VC_SETTING_GITLAB_CLIENT_SECRET,
      VC_SETTING_GAME_ACCESS_PASSWORD,
  };
  return settings;
}

}  // namespace vc
