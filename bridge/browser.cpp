// open_in_browser: the desktop's default handler for the address's scheme
// (GIO reads the user's and the system's MIME associations), for http and
// https addresses only.
#include <gio/gio.h>

#include "base/url.h"
#include "bridge/process.h"

namespace vc::bridge {

Status open_in_browser(const std::string &url) {
  auto fail = [&](const std::string &why) {
    return Error::unavailable("Failed to open browser for `" + url + "`: " + why);
  };
  const auto parsed = Url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    return fail("only http and https addresses are opened");
  }
  GError *error = nullptr;
  if (!g_app_info_launch_default_for_uri(parsed->href().c_str(), nullptr, &error)) {
    const std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail(message);
  }
  return {};
}

}  // namespace vc::bridge
