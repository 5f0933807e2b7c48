// One message of a page's bridge script, read in one pass: a command call
// {"cmd": "<name>", "args": <object or null>} or a request of the window's
// own frame {"internal": <request>}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/invoke.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::app {

// The answer to a message that is neither.
inline constexpr const char *kInvalidPageMessage = "invalid message";

struct PageMessage {
  // A frame request; when set, the message is no call.
  std::optional<Json> internal;
  // The call: its command, arguments and the keys its arguments repeat. The
  // caller adds the window, the states and the reply channel.
  Invoke call;
};

// The message, or kInvalidPageMessage (followed by ": " and the reason when
// the message nests past the JSON nesting limit). The text is read once; the
// arguments are moved out of it, never copied.
Result<PageMessage> read_page_message(std::string_view text);

}  // namespace vc::app
