/*
 * Sorts one page message into a frame request or a command call, moving its parts out of the
 * parsed JSON. A member "internal" is looked for first and ends the reading, so a "cmd" beside it
 * is ignored.
 */
#include "app/page_message.h"

#include "base/json_reader.h"

namespace vc::app {

Result<PageMessage> read_page_message(std::string_view text) {
  auto read = read_json(text, "args");
  if (!read.ok() && is_json_too_deep(read.failure())) {
    return Error::invalid_argument(std::string(kInvalidPageMessage) + ": " + read.error());
  }
  if (!read.ok() || !read->value.is_object()) return Error::invalid_argument(kInvalidPageMessage);
  Json &message = read->value;
  PageMessage out;
  // Presence decides, not the value: {"internal":null} is still a frame request.
  if (auto internal = message.find("internal"); internal != message.end()) {
    out.internal = std::move(*internal);
    return out;
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return Error::invalid_argument(kInvalidPageMessage);
  out.call.command = std::move(cmd->get_ref<std::string &>());
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    out.call.args = std::move(*args);
    out.call.repeated_keys = std::move(read->repeats);
  }
  return out;
}

}  // namespace vc::app
