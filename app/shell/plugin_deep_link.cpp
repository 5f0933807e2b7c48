// The "deep-link" plugin. Links of the configured schemes reach the pages as
// the "deep-link://new-url" event, delivered by the shell; the schemes are
// registered with the desktop at every start. No window is granted these
// commands; they answer all the same.
//
// Commands and their arguments:
//   get_current {}              -> null (links arrive as events)
//   is_registered {protocol}    -> whether the scheme is one of the configured ones
//   register, unregister        -> refused: the registration is made at start-up
#include <algorithm>

#include "app/args.h"
#include "app/dispatcher.h"
#include "app/shell/plugins.h"
#include "app/shell/url_scheme.h"

namespace vc::app::shell {
namespace {

void deep_link_plugin(const std::string &command, Invoke &inv) {
  if (command == "get_current") return inv.reply.resolve(OrderedJson());
  if (command == "is_registered") {
    const Args args(inv);
    VC_ARG(const std::string protocol, inv, args.string("protocol"));
    const auto schemes = configured_schemes();
    return inv.reply.resolve(std::find(schemes.begin(), schemes.end(), protocol) != schemes.end());
  }
  if (command == "register" || command == "unregister") {
    return inv.reply.reject("Deep-link schemes are registered at start-up and cannot be changed");
  }
  reply_unknown_plugin_command("deep-link", command, inv);
}

}  // namespace

void install_deep_link_plugin() { install_plugin("deep-link", deep_link_plugin); }

}  // namespace vc::app::shell
