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
#include "app/shell/plugins.h"
#include "app/shell/url_scheme.h"

namespace vc::app::shell {
namespace {

void is_registered(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string protocol, inv, args.string("protocol"));
  const auto schemes = configured_schemes();
  inv.reply.resolve(std::find(schemes.begin(), schemes.end(), protocol) != schemes.end());
}

void refuse_registration(Invoke &inv) {
  inv.reply.reject("Deep-link schemes are registered at start-up and cannot be changed");
}

constexpr PluginCommand kCommands[] = {
    {"get_current", resolve_null},
    {"register", refuse_registration},
    {"unregister", refuse_registration},
    {"is_registered", is_registered},
};

}  // namespace

std::span<const PluginCommand> deep_link_commands() { return kCommands; }

}  // namespace vc::app::shell
