// One call of a named command from a page (or from vc-invoke), and its reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/memory_hint.h"
#include "base/result.h"

namespace vc::app {

class StateRegistry;

// Exactly one reply per call: a JSON value on success, a message string on
// failure (sent to the page as a JSON string).
// Values are ordered JSON: result records keep their members in the order
// the command wrote them.
// A result may instead come as JSON text written by the command itself
// (`raw`), sent on as it is, so its number text is exactly the writer's.
struct Reply {
  bool ok = false;
  OrderedJson value;
  std::optional<std::string> raw;
};

// The one line a reply makes on the wire: {"ok":<value>} or
// {"error":"<message>"}. From a reply that is no longer needed, a written
// value's text becomes the line in place, without a copy.
std::string reply_line(const Reply &reply);
std::string reply_line(Reply &&reply);

// Bytes the line adds around a written value: {"ok": and }.
inline constexpr std::size_t kReplyLineFrame = 7;

// A reply value that write(JsonOut &) puts through the streaming writer into
// a new text of `expected` bytes' capacity (more as needed), with room left
// for the line's frame, so that reply_line makes the line in place. Send it
// with ReplyChannel::resolve_raw.
template <class Write>
std::string written_value(Write &&write, std::size_t expected = 0) {
  std::string text;
  reserve_large(text, expected + kReplyLineFrame);
  JsonOut out(text, 4096);
  write(out);
  out.room(kReplyLineFrame);
  out.finish();
  return text;
}

// The longest failure message a reply carries.
inline constexpr std::size_t kMaxReplyMessageBytes = 4096;

// Move-only handle through which a command answers. The first reply wins;
// a handle destroyed without replying answers with a failure so that no
// call is ever left waiting.
class ReplyChannel {
 public:
  using Sink = std::function<void(Reply)>;

  ReplyChannel() = default;
  ReplyChannel(std::string command, Sink sink);
  ReplyChannel(ReplyChannel &&other) noexcept;
  ReplyChannel &operator=(ReplyChannel &&other) noexcept;
  ReplyChannel(const ReplyChannel &) = delete;
  ReplyChannel &operator=(const ReplyChannel &) = delete;
  ~ReplyChannel();

  void resolve(OrderedJson value);
  // Resolves with JSON text the command wrote itself (must be one valid
  // JSON value).
  void resolve_raw(std::string json_text);
  // A message past kMaxReplyMessageBytes is cut to an excerpt: messages
  // quote outside text by short excerpts, and this bounds any that does not.
  void reject(std::string message);
  void send(Reply reply);
  bool replied() const { return !sink_; }

  // Replies with the value (or null for Status) or the failure message.
  template <class T>
  void finish(Result<T> result) {
    if (!result.ok()) return reject(result.error());
    if constexpr (std::is_same_v<T, OrderedJson>) {
      resolve(std::move(result).value());
    } else {
      resolve(OrderedJson(std::move(result).value()));
    }
  }
  void finish(Status status);

 private:
  std::string command_;
  Sink sink_;
};

struct Invoke {
  std::string command;
  // The argument object. A call that carried raw bytes has bytes_payload set
  // and its bytes in `bytes`; `args` is then null.
  Json args = Json::object();
  // The keys the argument text repeated, by the argument they lie under
  // (read_args notes them; arguments built in code have none).
  RepeatedKeys repeated_keys;
  bool bytes_payload = false;
  std::vector<std::uint8_t> bytes;
  // Label of the calling window ("main", "game-dev-map").
  std::string window_label;
  StateRegistry *states = nullptr;
  ReplyChannel reply;
  // The deadline and cancel token of the call's work: set by the dispatcher
  // for a queued command when it starts; the program's stop cancels it.
  Bounds bounds;
};

// Reads a call's argument text into `invoke` in one pass: its argument value
// (an empty object for null) and the keys the text repeats. The error is the
// JSON parser's message; `invoke` is then left as it was.
Status read_args(Invoke &invoke, std::string_view text);

}  // namespace vc::app
