/*
 * Carries a command's answer from its handle to the sink, and turns that answer into the line sent
 * out. The ways of answering a ReplyChannel all end in send, which empties the sink, so an empty
 * sink marks a handle that has replied, was moved from or never had one. Both forms of reply_line
 * make the same text and differ in whether they may take the reply apart.
 */
#include "app/invoke.h"

#include "base/text.h"

namespace vc::app {
namespace {

// The reply of a call whose handle went away unanswered.
Reply no_reply(const std::string &command) {
  return Reply{false, OrderedJson("Command " + command + " produced no reply")};
}

}  // namespace

ReplyChannel::ReplyChannel(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

// A moved-from std::function may still hold a target, so the source's sink is set to null; its
// destructor would otherwise send a second, false failure.
ReplyChannel::ReplyChannel(ReplyChannel &&other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

ReplyChannel &ReplyChannel::operator=(ReplyChannel &&other) noexcept {
  if (this != &other) {
    // The call this handle still owes is answered before its sink is overwritten, since nothing
    // could reach that sink afterwards.
    if (sink_) send(no_reply(command_));
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

ReplyChannel::~ReplyChannel() {
  if (sink_) send(no_reply(command_));
}

void ReplyChannel::send(Reply reply) {
  if (!sink_) return;  // the first reply wins
  // Emptied before the sink runs, so a sink that comes back to this handle finds it already
  // replied.
  Sink sink = std::exchange(sink_, nullptr);
  sink(std::move(reply));
}

std::string reply_line(const Reply &reply) {
  if (reply.ok && reply.raw) {
    std::string line;
    line.reserve(reply.raw->size() + kReplyLineFrame);
    line += "{\"ok\":";
    line += *reply.raw;
    line += '}';
    return line;
  }
  OrderedJson out = OrderedJson::object();
  out[reply.ok ? "ok" : "error"] = reply.value;
  return dump_json(out);
}

std::string reply_line(Reply &&reply) {
  if (!(reply.ok && reply.raw)) {
    OrderedJson out = OrderedJson::object();
    out[reply.ok ? "ok" : "error"] = std::move(reply.value);
    return dump_json(out);
  }
  std::string line = std::move(*reply.raw);
  reply.raw.reset();
  // Reserving first means at most one reallocation, and none when the text came with room for the
  // frame, as written_value leaves it.
  line.reserve(line.size() + kReplyLineFrame);
  line.insert(0, "{\"ok\":");
  line.push_back('}');
  return line;
}

Status read_args(Invoke &invoke, std::string_view text) {
  VC_TRY(ReadJson read, read_json(text));
  invoke.args = read.value.is_null() ? Json::object() : std::move(read.value);
  invoke.repeated_keys = std::move(read.repeats);
  return {};
}

void ReplyChannel::resolve_raw(std::string json_text) {
  Reply r{true, OrderedJson(), std::move(json_text)};
  send(std::move(r));
}

void ReplyChannel::resolve(OrderedJson value) { send(Reply{true, std::move(value)}); }
void ReplyChannel::reject(std::string message) {
  if (message.size() > kMaxReplyMessageBytes) message = text_excerpt(message, kMaxReplyMessageBytes);
  send(Reply{false, OrderedJson(std::move(message))});
}

void ReplyChannel::finish(Status status) {
  if (!status.ok()) return reject(status.error());
  resolve(OrderedJson());
}

}  // namespace vc::app
