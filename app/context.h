// The application context: the one read-only record built at start-up from
// constants (configuration, front-end assets, window icon, package
// information, permission data).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "base/json.h"

namespace vc::app {

struct AssetTable;  // the embedded front end

struct WindowConfig {
  std::string label;
  std::string url;  // page of the asset table
  std::string title;
  int width = 0;
  int height = 0;
  bool decorations = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, shadow = true;
  bool maximized = false, fullscreen = false, transparent = false, always_on_top = false;
  bool drag_drop = true;
  bool create_at_start = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;          // development front end
  std::string frontend_dist;    // relative to the back end's source folder
  std::vector<WindowConfig> windows;
  std::vector<std::string> bundle_icons;
  OrderedJson plugins;          // per-plugin settings
};

struct PackageInfo {
  std::string name;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package name towards the operating system
};

struct AppContext {
  AppConfig config;
  const AssetTable *assets = nullptr;
  std::vector<std::uint8_t> default_window_icon;  // 32 x 32 RGBA
  PackageInfo package;
  PermissionData permissions;
};

inline constexpr const char *kProductName = "vellumcraft";
inline constexpr const char *kAppVersion = "1.0.0";
inline constexpr const char *kDeepLinkScheme = "vellumcraft";

// Builds the whole context; reads no file and no environment variable.
Result<std::unique_ptr<AppContext>> generated_context(const AssetTable *assets);

}  // namespace vc::app
