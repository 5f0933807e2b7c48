// A small client of the browser's DevTools protocol over
// --remote-debugging-pipe: the browser reads JSON messages from its file
// descriptor 3 and writes its own to descriptor 4, each message ended by a
// NUL byte. No port is opened. The browser runs in a process group of its
// own with a private, temporary profile folder; the group is killed and the
// folder removed when the session object goes, whatever happened.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/exit_guard.h"
#include "base/json.h"
#include "base/process.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace vc::tools {

// The text when no browser is found.
inline constexpr std::string_view kNoBrowserMessage = "Could not auto detect a chrome executable";
// The longest message read from the browser (a whole page's HTML can come in
// one message).
inline constexpr std::size_t kMaxDevToolsMessageBytes = 256u * 1024 * 1024;

// Finds the browser: the file named by the environment variable CHROME when
// it exists; else the first of the usual program names (Chrome, Chromium,
// Edge) found on PATH; else the browsers' fixed install paths. Fails with
// kNoBrowserMessage.
Result<std::string> find_browser_executable();

// Splits the byte stream from the browser into messages at NUL bytes.
class MessageSplitter {
 public:
  explicit MessageSplitter(std::size_t max_message = kMaxDevToolsMessageBytes) : max_message_(max_message) {}
  // Adds bytes; fails when a message grows past the limit.
  Status feed(std::string_view bytes);
  // The next whole message, if one is complete.
  std::optional<std::string> next();

 private:
  std::size_t max_message_;
  std::string pending_;
  std::deque<std::string> ready_;
};

// One message from the browser: a reply (id set) or an event (method set).
struct DevToolsMessage {
  std::optional<std::int64_t> id;
  std::string method;
  std::string session_id;
  Json result = Json::object();  // a reply's result
  std::optional<std::string> error;  // a reply's error message
  Json params = Json::object();  // an event's parameters
};

// Reads one message; fails on text that is not a protocol message.
Result<DevToolsMessage> parse_devtools_message(std::string_view text);

// What a browser is started with.
struct BrowserLaunch {
  std::string executable;
  bool sandbox = true;
  // No message at all from the browser for this long ends a wait.
  std::chrono::milliseconds idle_timeout{15000};
  // Every wait ends at this deadline or once this token is cancelled.
  Bounds bounds;
};

// A running browser and the pipe to it.
class BrowserSession {
 public:
  // Makes the private temporary folder (the profile and the browser's log go
  // there). Fails with the system's text.
  static Result<std::shared_ptr<BrowserSession>> prepare(BrowserLaunch launch);
  ~BrowserSession();
  BrowserSession(const BrowserSession &) = delete;
  BrowserSession &operator=(const BrowserSession &) = delete;

  // Starts the browser and waits for it to answer on the pipe.
  Status start();
  pid_t pid() const { return child_.pid(); }
  std::string folder() const { return folder_.path().string(); }

  // Sends a command (to a tab's session when `session_id` is not empty) and
  // returns its id. Safe from any thread.
  Result<std::int64_t> send(std::string_view method, const Json &params, std::string_view session_id = "");
  // The next message, waiting until `deadline` at most (deadline exceeded,
  // kEventNeverCameMessage). Fails as unavailable on the idle time-out
  // (unless `idle_applies` is false), at the end of the pipe, and on a
  // message that is not a protocol message (invalid argument); with the
  // launch bounds' error when they stop it.
  Result<DevToolsMessage> read(std::chrono::steady_clock::time_point deadline, bool idle_applies = true);
  // Kills the browser's process group, reaps the browser and removes the
  // folder; later sends fail. Called by the destructor as well.
  void close();

 private:
  explicit BrowserSession(BrowserLaunch launch) : launch_(std::move(launch)) {}
  std::string browser_log_tail() const;

  BrowserLaunch launch_;
  PrivateFolder folder_;
  Child child_;
  UniqueFd fd_;
  bool closed_ = false;
  MessageSplitter splitter_;
  std::mutex write_mutex_;
  std::int64_t next_id_ = 1;
  std::chrono::steady_clock::time_point last_message_{};
};

// The text when a wait runs past its deadline.
inline constexpr std::string_view kEventNeverCameMessage = "The event waited for never came";

}  // namespace vc::tools
