/*
 * Turns the arguments of a preview command into one POST to the session's runner, and the runner's
 * answer into the result for the caller. Argument reading stands apart and touches no session. The
 * command copies the session's port and token under the lock, releases it, sends the request and
 * checks the answer before it reads the fields. The socket is non-blocking, so connecting, sending
 * and receiving share one waiting helper, one deadline and one cancel token. Status events mark
 * the steps, and an answer that does not report success ends them with an "error" event.
 */
#include "bridge/studio_preview.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "base/unique_fd.h"
#include "bridge/studio_session.h"

namespace vc::bridge {

namespace {

// 64 MiB. It bounds the raw response, head included, and also the size a single chunk may claim.
constexpr std::size_t kMaxResponseBytes = std::size_t{64} << 20;

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events`, the deadline passes or the token
// is cancelled.
Status wait_for(int fd, short events, Clock::time_point deadline, const CancelToken &cancel) {
  const int cancel_fd = cancel.fd();
  while (true) {
    if (cancel.cancelled()) return Error::cancelled();
    // Whole milliseconds, cut towards zero: with 0.4 ms left this is 0 and the wait ends as timed
    // out, so poll is not called with a zero wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Error::deadline_exceeded("operation timed out");
    pollfd p[2] = {{fd, events, 0}, {cancel_fd, POLLIN, 0}};
    // A readable cancel descriptor wakes poll at once, so a second per round is enough. Without
    // one the token is seen only between rounds, hence 50 ms. With 30 ms left the round is 30 ms,
    // which keeps to the deadline.
    const long long slice = cancel_fd >= 0 ? 1000 : 50;
    const int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, slice)));
    // Errors and hang-ups count as ready too, since poll reports them unasked; the caller's next
    // call on the socket then yields the cause.
    if (n > 0 && p[0].revents != 0) return {};
    if (n < 0 && errno != EINTR) return Error::from_errno(errno, os_error_text(errno));
  }
}

Error os_error(int e) { return Error::from_errno(e, os_error_text(e)); }

// The body of a chunked message, or none when it is malformed.
std::optional<std::string> unchunk(std::string_view data) {
  std::string out;
  while (true) {
    const std::size_t eol = data.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    std::size_t i = 0;
    // Stops at the first character that is not a hex digit, so a chunk extension is skipped:
    // "1a;x=1" gives 1 * 16 + 10 = 26.
    for (; i < eol && is_ascii_hex_digit(static_cast<unsigned char>(data[i])); ++i) {
      size = size * 16 + static_cast<std::size_t>(hex_digit_value(static_cast<unsigned char>(data[i])));
      // Checked after each digit, so the size is at most 64 MiB before the next multiplication and
      // cannot overflow.
      if (size > kMaxResponseBytes) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    data.remove_prefix(eol + 2);
    if (size == 0) return out;
    // The two extra bytes are the line end that follows the chunk's data.
    if (data.size() < size + 2) return std::nullopt;
    out.append(data.substr(0, size));
    data.remove_prefix(size + 2);
  }
}

// A missing member and one of another type both give "", so an odd field in the runner's answer
// does not fail the whole result.
std::string string_or_empty(const Json &object, const char *key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With `strings` set, one element of another type fails the whole array; otherwise elements of any
// type are kept as they are.
Result<OrderedJson> read_array_of(const Json &v, bool strings) {
  if (!v.is_array()) return Error::invalid_argument(invalid_type(v, "a sequence"));
  OrderedJson out = OrderedJson::array();
  for (const Json &e : v) {
    if (strings && !e.is_string()) return Error::invalid_argument(invalid_type(e, "a string"));
    out.push_back(OrderedJson(e));
  }
  return out;
}

Result<OrderedJson> read_files(const Json &v) {
  if (!v.is_object()) return Error::invalid_argument(invalid_type(v, "a map"));
  OrderedJson out = OrderedJson::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return Error::invalid_argument(invalid_type(it.value(), "a string"));
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

}  // namespace

Result<StudioPrepareArgs> read_studio_prepare_args(const Json &value) {
  // The order is that of the array form, and the numbers passed to member and present below are
  // positions in it, so all three must change together.
  static constexpr const char *kKeys[] = {"sessionId", "code", "files", "deps",
                                          "runtimeMode", "tables", "apiMocks", "installOnly"};
  // Finds argument i by position in an array or by name in an object. Null means absent; the
  // length check below leaves that to objects.
  auto member = [&](std::size_t i) -> const Json * {
    if (value.is_array()) return i < value.size() ? &value[i] : nullptr;
    auto it = value.find(kKeys[i]);
    return it == value.end() ? nullptr : &*it;
  };
  if (value.is_array()) {
    if (value.size() != 8) {
      return Error::invalid_argument("invalid length " + std::to_string(value.size()) +
                                     ", expected struct StudioPreparePreviewArgs with 8 elements");
    }
  } else if (!value.is_object()) {
    return Error::invalid_argument(invalid_type(value, "struct StudioPreparePreviewArgs"));
  }
  StudioPrepareArgs args;
  // Required members go through member, not present, so an explicit null is handed to read_string
  // instead of counting as missing.
  for (std::size_t i = 0; i < 2; ++i) {
    const Json *v = member(i);
    if (v == nullptr) return Error::invalid_argument(missing_field(kKeys[i]));
    VC_TRY(std::string text, read_string(*v));
    (i == 0 ? args.session_id : args.code) = std::move(text);
  }
  auto present = [&](std::size_t i) -> const Json * {
    const Json *v = member(i);
    return v == nullptr || v->is_null() ? nullptr : v;
  };
  if (const Json *v = present(2)) {
    VC_TRY(args.files, read_files(*v));
  }
  if (const Json *v = present(3)) {
    VC_TRY(args.deps, read_array_of(*v, true));
  }
  if (const Json *v = present(4)) {
    VC_TRY(args.runtime_mode, read_string(*v));
  }
  if (const Json *v = present(5)) {
    VC_TRY(args.tables, read_array_of(*v, false));
  }
  if (const Json *v = present(6)) {
    VC_TRY(args.api_mocks, read_array_of(*v, false));
  }
  if (const Json *v = present(7)) {
    VC_TRY(args.install_only, read_bool(*v));
  }
  return args;
}

Result<LocalHttpResponse> post_local_json(std::uint16_t port, std::string_view path, const std::string &body,
                                          std::chrono::milliseconds timeout, const CancelToken &cancel) {
  // One deadline for the whole exchange: each wait below gets what is left of it, not a fresh
  // timeout.
  const auto deadline = Clock::now() + timeout;
  const UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) return os_error(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return os_error(errno);
    VC_TRY_STATUS(wait_for(s.get(), POLLOUT, deadline, cancel));
    // The socket also turns writable when connecting failed, so the outcome has to be fetched from
    // SO_ERROR.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return os_error(error);
  }
  // "Connection: close" matters to the read loop below, which takes the end of the stream as the
  // end of the response and does not look at a Content-Length.
  std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a connection closed by the runner into an EPIPE error; a SIGPIPE would by
    // default end the program. A partial send moves `sent` on and the loop sends the rest.
    const ssize_t n = ::send(s.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      VC_TRY_STATUS(wait_for(s.get(), POLLOUT, deadline, cancel));
    } else if (n < 0 && errno != EINTR) {
      return os_error(errno);
    }
  }
  std::string raw;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::recv(s.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      raw.append(buffer, static_cast<std::size_t>(n));
      if (raw.size() > kMaxResponseBytes) return Error::resource_exhausted("response too large");
    } else if (n == 0) {
      break;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      VC_TRY_STATUS(wait_for(s.get(), POLLIN, deadline, cancel));
    } else if (errno != EINTR) {
      return os_error(errno);
    }
  }
  const std::size_t head_end = raw.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters long, so this length check lets the loop below read the status
  // digits at indexes 9 to 11.
  if (!raw.starts_with("HTTP/1.") || raw.size() < 12 || head_end == std::string::npos) {
    return Error::unavailable("invalid HTTP response");
  }
  LocalHttpResponse response;
  for (std::size_t i = 9; i < 12; ++i) {
    if (!is_ascii_digit(static_cast<unsigned char>(raw[i]))) return Error::unavailable("invalid HTTP status line");
    response.status = response.status * 10 + (raw[i] - '0');
  }
  // Only the head is lowered, so header names match in any case while the body keeps its bytes.
  const std::string head = ascii_lower(std::string_view(raw).substr(0, head_end));
  std::string_view rest = std::string_view(raw).substr(head_end + 4);
  if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    auto body_text = unchunk(rest);
    if (!body_text) return Error::unavailable("invalid chunked body");
    response.body = std::move(*body_text);
  } else {
    response.body = std::string(rest);
  }
  return response;
}

Result<OrderedJson> studio_prepare_preview(StudioRuntimeState &state, const StudioPrepareArgs &args,
                                           const Bounds &bounds) {
  const std::string id(trim_unicode(args.session_id));
  if (id.empty()) return Error::invalid_argument("sessionId is required");
  std::uint16_t port = 0;
  std::string token;
  {
    // Port and token are copied and the lock goes at the end of this block. The exchange may take
    // 95 seconds, and other sessions, or the closing of this one, must not wait for it.
    VC_TRY(auto held, state.sessions.lock());
    auto it = held->find(id);
    if (it == held->end()) return Error::not_found("Sandbox session not found");
    port = it->second.port;
    token = it->second.token;
  }
  const bool asked_install_only = args.install_only;
  emit_studio_status(id, "resolving", asked_install_only ? "Preparing sandbox dependencies" : "Preparing sandbox preview",
                     std::nullopt, 6.0);
  emit_studio_status(id, "installing", "Installing dependencies", std::nullopt, 10.0);

  OrderedJson request;
  request["token"] = token;
  request["code"] = args.code;
  request["files"] = args.files;
  request["deps"] = args.deps;
  request["runtimeMode"] = args.runtime_mode;
  request["tables"] = args.tables;
  request["apiMocks"] = args.api_mocks;
  request["installOnly"] = args.install_only;
  // The shorter of the runner's allowance and the caller's remaining time wins: with 20 seconds
  // left in `bounds`, the exchange gets 20 and not 95.
  const auto timeout = std::min(kPrepareTimeout, bounds.deadline.remaining());
  auto answer = post_local_json(port, "/prepare", request.dump(), timeout, bounds.cancel);
  // Cancellation is passed on unchanged, so that it does not read as a failed request.
  if (!answer.ok() && answer.code() == ErrorCode::kCancelled) return std::move(answer).take_error();
  if (!answer.ok()) return answer.failure().with_message("Sandbox runtime prepare request failed: " + answer.error());
  auto parsed = parse_json(answer->body);
  if (!parsed.ok()) return Error::unavailable("Sandbox runtime returned invalid JSON: " + parsed.error());
  const Json &value = *parsed;

  // Both the status and a boolean "ok" must agree: a 500 with "ok":true is a failure. The object
  // test comes before the lookups because they need an object.
  const bool success = answer->status >= 200 && answer->status <= 299 && value.is_object() &&
                       value.contains("ok") && value["ok"].is_boolean() && value["ok"].get<bool>();
  if (!success) {
    std::string message = "Sandbox runtime prepare failed";
    std::string code;
    if (value.is_object()) {
      if (auto it = value.find("error"); it != value.end() && it->is_string()) message = it->get<std::string>();
      // A blank code counts as none: "  " leaves the bare message, while " e1 " gives "[e1]
      // message".
      code = std::string(trim_unicode(string_or_empty(value, "errorCode")));
    }
    emit_studio_status(id, "error", message, code.empty() ? std::nullopt : std::optional<std::string>(code), 100.0);
    return Error::unavailable(code.empty() ? message : "[" + code + "] " + message);
  }

  // The runner's own boolean, when it sends one, overrides what was asked for and so decides
  // whether a URL is required.
  bool install_only = asked_install_only;
  if (auto it = value.find("installOnly"); it != value.end() && it->is_boolean()) install_only = it->get<bool>();
  if (!install_only) emit_studio_status(id, "building", "Building sandbox preview", std::nullopt, 85.0);
  const std::string preview_url = string_or_empty(value, "previewUrl");
  // Trimmed for this test only; the result carries the URL as the runner sent it.
  if (!install_only && trim_unicode(preview_url).empty()) {
    emit_studio_status(id, "error", "Sandbox runtime did not return preview URL", "preview_url_missing", 100.0);
    return Error::unavailable("[preview_url_missing] Sandbox runtime did not return preview URL");
  }

  OrderedJson declared = OrderedJson::array();
  if (auto it = value.find("declaredDeps"); it != value.end() && it->is_array()) {
    for (const Json &d : *it) {
      if (d.is_string()) declared.push_back(d.get<std::string>());
    }
  }
  OrderedJson resolved = OrderedJson::array();
  if (auto it = value.find("resolvedDeps"); it != value.end() && it->is_array()) {
    for (const Json &d : *it) {
      // An entry that is not an object still yields a record, with four empty strings, so the list
      // keeps the runner's length and order.
      OrderedJson record;
      for (const char *key : {"name", "requested", "installed", "status"}) {
        record[key] = d.is_object() ? string_or_empty(d, key) : std::string();
      }
      resolved.push_back(std::move(record));
    }
  }
  OrderedJson result;
  result["previewUrl"] = preview_url;
  result["installOnly"] = install_only;
  result["bridgeToken"] = string_or_empty(value, "bridgeToken");
  result["declaredDeps"] = std::move(declared);
  result["resolvedDeps"] = std::move(resolved);
  auto cached = value.find("installCached");
  // Only a real true counts; a string such as "yes" reads as false.
  result["installCached"] = cached != value.end() && cached->is_boolean() && cached->get<bool>();
  result["manager"] = string_or_empty(value, "manager");
  result["diagnostics"] = string_or_empty(value, "diagnostics");
  emit_studio_status(id, "ready", install_only ? "Sandbox dependencies ready" : "Sandbox preview ready", std::nullopt,
                     100.0);
  return result;
}

}  // namespace vc::bridge
