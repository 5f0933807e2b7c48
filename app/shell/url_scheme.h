// Registering the program as the handler of its deep-link schemes: an XDG
// desktop entry naming the current executable, made the default handler of
// x-scheme-handler/<scheme>. Rewritten at every start.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace vc::app::shell {

// Writes "$XDG_DATA_HOME/applications/<desktop id>" and sets it as the
// default for each scheme in "$XDG_CONFIG_HOME/mimeapps.list", keeping the
// file's other entries. Stops at the first failure and returns its text.
Status register_url_schemes(const std::vector<std::string> &schemes, const std::string &executable);

// The schemes of the deep-link plugin's configuration ({"desktop":{"schemes":[...]}}
// or a list of such entries).
std::vector<std::string> configured_schemes();

// A link for the page when `text` is one of `schemes` (matched without regard
// to letter case, as URL schemes are): the text with its scheme in lower case.
// Fails with an empty message for anything else (a file argument), and with a
// message to show when the link is not UTF-8 text.
Result<std::string> our_link(const std::string &text, const std::vector<std::string> &schemes);

// The desktop entry's file name.
inline constexpr const char *kDesktopId = "vellumcraft-handler.desktop";

// Absolute path of the running executable.
std::string current_executable();

}  // namespace vc::app::shell
