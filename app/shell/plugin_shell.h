// Opening addresses with the system's default handler.
#pragma once

#include <string>

#include "base/result.h"

namespace vc::app::shell {

// The address in its serialised form when it is an http, https, mailto or tel
// address; otherwise the refusal message.
Result<std::string> openable_address(const std::string &text);

// Opens a link that the page of `window_label` followed with the system's
// default handler, under the same rules as the window's own open calls: an
// http, https, mailto or tel address that the window's grants allow.
Status open_link(const std::string &window_label, const std::string &uri);

}  // namespace vc::app::shell
