#include "app/context.h"

#include <charconv>

#include "app/command_table.h"
#include "config/settings.h"

namespace vc::app {
namespace {

struct SemVer {
  int major = 0, minor = 0, patch = 0;
};

Error invalid_version(std::string_view text) { return Error::invalid_argument("invalid version " + std::string(text)); }

Result<SemVer> parse_version(std::string_view text) {
  SemVer v;
  int *parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const char *begin = text.data() + pos;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, *parts[i]);
    if (ec != std::errc() || ptr == begin) return invalid_version(text);
    pos = static_cast<std::size_t>(ptr - text.data());
    if (i < 2) {
      if (pos >= text.size() || text[pos] != '.') return invalid_version(text);
      ++pos;
    }
  }
  if (pos != text.size()) return invalid_version(text);
  return v;
}

// The program's icon: a rounded square in the brand colour with a light
// page mark, drawn into 32 x 32 RGBA.
std::vector<std::uint8_t> draw_icon() {
  std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0);
      const int dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      if (dx * dx + dy * dy > 16) continue;
      std::uint8_t *p = &rgba[(y * 32 + x) * 4];
      const bool page = x >= 10 && x <= 21 && y >= 7 && y <= 24;
      p[0] = page ? 0xF4 : 0x3A;
      p[1] = page ? 0xEF : 0x4E;
      p[2] = page ? 0xE6 : 0x8C;
      p[3] = 0xFF;
    }
  }
  return rgba;
}

}  // namespace

Result<std::unique_ptr<AppContext>> generated_context(const AssetTable *assets) {
  auto ctx = std::make_unique<AppContext>();
  const config::BuildSettings &settings = config::build_settings();
  AppConfig &c = ctx->config;
  c.product_name = kProductName;
  c.version = kAppVersion;
  c.identifier = settings.app_identifier;

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.width = 1200;
  main.height = 800;
  main.decorations = false;
  c.windows.push_back(main);

  c.dev_url = "http://localhost:3000/";
  c.frontend_dist = "../.output/public";
  c.bundle_icons = {"icons/icon.ico", "icons/icon.icns", "icons/icon.png"};
  c.plugins = OrderedJson::object();
  c.plugins["updater"] = OrderedJson{{"endpoints", OrderedJson::array({settings.update_endpoint})},
                                      {"pubkey", settings.updater_pubkey}};
  c.plugins["deep-link"] = OrderedJson{{"desktop", OrderedJson{{"schemes", OrderedJson::array({kDeepLinkScheme})}}}};

  ctx->assets = assets;
  VC_TRY(SemVer version, parse_version(kAppVersion));
  ctx->package = PackageInfo{kProductName, version.major, version.minor, version.patch,
                             kProductName, "vellumcraft desktop app", "vellumcraft-desktop"};
  ctx->permissions = build_permission_data();
  ctx->default_window_icon = draw_icon();
  return ctx;
}

}  // namespace vc::app
