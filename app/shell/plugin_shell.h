// Opening addresses with the system's default handler.
#pragma once

#include <string>

#include "base/result.h"

namespace vc::app::shell {

// The address in its serialised form when it is an http, https, mailto or tel
// address; otherwise the refusal message.
Result<std::string> openable_address(const std::string &text);

}  // namespace vc::app::shell
