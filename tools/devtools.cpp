/*
 * Finds a Chromium-type browser, runs it headless and exchanges NUL-terminated JSON messages with
 * it over a socket pair. A session is prepared with a private temporary folder, then started,
 * which launches the browser and waits for its first answer. After that, sending writes framed
 * commands and returns their ids, while reading gathers bytes in the splitter and parses one
 * message at a time; the caller matches replies to ids. Closing stops the processes, then drops
 * the socket and the folder, and the destructor does the same if nobody has.
 */
#include "tools/devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/text.h"

namespace vc::tools {
namespace {

using Clock = std::chrono::steady_clock;

// The order is a ranking: each name is looked for in the whole PATH before the next is tried, so
// an earlier name in a late folder beats a later name in an early one.
constexpr const char *kBrowserNames[] = {
    "google-chrome-stable", "google-chrome-beta", "google-chrome-dev", "google-chrome-unstable",
    "chromium",             "chromium-browser",   "microsoft-edge-stable", "microsoft-edge-beta",
    "microsoft-edge-dev",   "chrome",             "chrome-browser",        "msedge",
    "microsoft-edge"};
constexpr const char *kInstallPaths[] = {"/opt/google/chrome/chrome", "/opt/microsoft/msedge/msedge"};

bool is_executable_file(const std::string &path) {
  // stat follows symbolic links, so a link to a browser counts as a regular file, while a folder
  // of that name does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Error os_error(std::string_view what, int error_number) {
  return Error::from_errno(error_number, std::string(what) + os_error_text(error_number));
}

std::string ms_text(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

}  // namespace

Result<std::string> find_browser_executable() {
  if (const char *chrome = std::getenv("CHROME"); chrome != nullptr && *chrome != '\0') {
    struct stat st {};
    // A CHROME path that exists wins over the search below; one that does not exist is passed over
    // without an error.
    if (::stat(chrome, &st) == 0) return std::string(chrome);
  }
  if (const char *path = std::getenv("PATH"); path != nullptr) {
    const std::string_view dirs(path);
    for (const char *name : kBrowserNames) {
      std::size_t start = 0;
      // The end is clipped to the length when no colon is left, and the next start then lies past
      // it. For "/a:/b", 5 characters long, the folders span 0 to 2 and 3 to 5, and a start of 6
      // ends the loop.
      while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string_view dir = dirs.substr(start, end - start);
        // Shells read an empty PATH entry as the current folder; here it is skipped.
        if (!dir.empty()) {
          std::string candidate = std::string(dir) + "/" + name;
          if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
      }
    }
  }
  for (const char *path : kInstallPaths) {
    if (is_executable_file(path)) return std::string(path);
  }
  return Error::not_found(std::string(kNoBrowserMessage));
}

// Message borders need not match the borders of the reads: feeding "ab\0c" and then "d\0" yields
// "ab" and "cd", with "c" held in between. An unfinished message stays pending until its NUL
// comes.
Status MessageSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t nul = bytes.find('\0');
    const std::string_view part = bytes.substr(0, nul);
    // The limit applies before the bytes are stored, so an endless message cannot grow the buffer
    // past it. Messages completed earlier in the same call remain available.
    if (pending_.size() + part.size() > max_message_) {
      pending_.clear();
      return Error::resource_exhausted("The browser sent a message longer than " + std::to_string(max_message_) +
                                       " bytes");
    }
    pending_.append(part);
    if (nul == std::string_view::npos) break;
    ready_.push_back(std::move(pending_));
    // A moved-from string has no specified content, so it is emptied before the next message is
    // gathered.
    pending_.clear();
    bytes.remove_prefix(nul + 1);
  }
  return {};
}

std::optional<std::string> MessageSplitter::next() {
  if (ready_.empty()) return std::nullopt;
  std::string message = std::move(ready_.front());
  ready_.pop_front();
  return message;
}

Result<DevToolsMessage> parse_devtools_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed.ok()) return Error::invalid_argument("The browser sent a message that is not JSON");
  const Json &json = *parsed;
  if (!json.is_object()) return Error::invalid_argument("The browser sent a message that is not an object");
  DevToolsMessage message;
  if (auto it = json.find("sessionId"); it != json.end()) {
    if (!it->is_string()) return Error::invalid_argument("The browser sent a session id that is not a string");
    message.session_id = it->get<std::string>();
  }
  // The presence of an id decides that this is a reply, even if a method is there too; what has no
  // id must name a method to count as an event.
  if (auto it = json.find("id"); it != json.end()) {
    if (!it->is_number_integer()) return Error::invalid_argument("The browser sent a reply id that is not an integer");
    message.id = it->get<std::int64_t>();
    if (auto error = json.find("error"); error != json.end()) {
      // An error that is not an object has no fields to search; its end iterator leads to the
      // general text below.
      const auto text_it = error->is_object() ? error->find("message") : error->end();
      message.error = text_it != error->end() && text_it->is_string() ? text_it->get<std::string>()
                                                                       : std::string("The browser refused the command");
    } else if (auto result = json.find("result"); result != json.end() && result->is_object()) {
      message.result = *result;
    }
    return message;
  }
  auto method = json.find("method");
  if (method == json.end() || !method->is_string()) {
    return Error::invalid_argument("The browser sent a message that is neither a reply nor an event");
  }
  message.method = method->get<std::string>();
  if (auto params = json.find("params"); params != json.end() && params->is_object()) message.params = *params;
  return message;
}

Result<std::shared_ptr<BrowserSession>> BrowserSession::prepare(BrowserLaunch launch) {
  std::shared_ptr<BrowserSession> session(new BrowserSession(std::move(launch)));
  // The folder must exist before the start, which places the browser's profile and log in it; a
  // failure here ends the preparation.
  VC_TRY(session->folder_, PrivateFolder::make_temporary("vellumcraft-render-"));
  return session;
}

BrowserSession::~BrowserSession() { close(); }

std::string BrowserSession::browser_log_tail() const {
  std::ifstream log(folder_.path() / "browser.log", std::ios::binary);
  if (!log) return "";
  log.seekg(0, std::ios::end);
  const std::streamoff size = log.tellg();
  // Reading stops at the last 8192 bytes, so a long log stays cheap. For a log of 10000 bytes it
  // starts at 1808, which may cut the first line short.
  const std::streamoff start = std::max<std::streamoff>(0, size - 8192);
  log.seekg(start);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  log.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // The last line that says what went wrong, else the last line.
  std::string last, last_error;
  std::size_t begin = 0;
  while (begin < tail.size()) {
    std::size_t end = tail.find('\n', begin);
    if (end == std::string::npos) end = tail.size();
    std::string line(trim_unicode(std::string_view(tail).substr(begin, end - begin)));
    if (!line.empty()) {
      if (line.find("ERROR") != std::string::npos || line.find("FATAL") != std::string::npos) last_error = line;
      last = line;
    }
    begin = end + 1;
  }
  // The cut can also fall inside a UTF-8 character, and the log may hold other stray bytes, hence
  // the lenient decoding.
  return decode_utf8_lenient(last_error.empty() ? last : last_error);
}

Status BrowserSession::start() {
  int pair[2];
  // A socket pair carries data both ways, so one end can serve the browser as both of its pipe
  // descriptors. The close-on-exec flag keeps the ends from leaking into other programs this
  // process starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return os_error("", errno);
  fd_.reset(pair[0]);
  UniqueFd child_end(pair[1]);

  const std::string folder = folder_.path().string();
  std::vector<std::string> args = {
      launch_.executable,
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + folder + "/profile",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-sync",
      "--no-pings",
      "--mute-audio",
      // Every request of the page is answered over the pipe; whatever would
      // still try the network (a WebSocket, a worker, WebRTC) meets a proxy
      // that is not there and a resolver that knows no name.
      "--proxy-server=127.0.0.1:9",
      "--proxy-bypass-list=<-loopback>",
      "--host-resolver-rules=MAP * ~NOTFOUND",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
  };
  if (!launch_.sandbox) args.emplace_back("--no-sandbox");
  args.emplace_back("about:blank");

  LaunchOptions options;
  options.program = launch_.executable;
  options.args = std::move(args);
  options.error_file = folder + "/browser.log";
  // The browser reads our messages from descriptor 3 and writes its own to 4.
  options.extra_fds = {{child_end.get(), 3}, {child_end.get(), 4}};
  // Nothing to save: the browser and its helpers go at once.
  options.stop_grace = std::chrono::milliseconds(0);
  auto started = launch(std::move(options));
  // Only the browser holds its end now: when it ends, the pipe does.
  child_end.reset();
  if (!started.ok()) return started.failure().with_message(started.error());
  child_ = std::move(started).value();
  // The idle time counts from the launch until a first message arrives.
  last_message_ = Clock::now();

  // The browser is up when it answers on the pipe; when it ends first, the
  // last line of its log says why.
  auto answered = [&]() -> Status {
    VC_TRY(const std::int64_t id, send("Browser.getVersion", Json::object()));
    while (true) {
      // No deadline is set for the start itself; the launch bounds can still end the wait.
      VC_TRY(DevToolsMessage message, read(Clock::time_point::max()));
      // Messages that come before the awaited reply are dropped.
      if (message.id == id) {
        if (message.error) return Error::unavailable(*message.error);
        return {};
      }
    }
  };
  Status status = answered();
  if (!status.ok()) {
    const std::string log = browser_log_tail();
    if (!log.empty()) return status.failure().with_message(status.error() + ": " + log);
  }
  return status;
}

Result<std::int64_t> BrowserSession::send(std::string_view method, const Json &params, std::string_view session_id) {
  // The lock keeps the bytes of two senders from mixing inside one message and also covers the id
  // counter and the descriptor, which closing resets under the same lock.
  std::lock_guard lock(write_mutex_);
  if (!fd_) return Error::unavailable("The browser has been closed");
  const std::int64_t id = next_id_++;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  std::string bytes = dump_json(message);
  // The NUL marks the end of the message for the browser, as it does in the other direction.
  bytes.push_back('\0');
  std::string_view rest(bytes);
  while (!rest.empty()) {
    // Without this flag a write to a browser that has gone would raise SIGPIPE and by default end
    // this process; with it the call just fails.
    const ssize_t n = ::send(fd_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::unavailable("The browser closed the connection");
    }
    // The socket may take only part of the bytes, so the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return id;
}

// Returns the next message, waiting if none is complete. Each turn checks in a fixed order:
// messages already split, the closed state, the caller's bounds, the idle limit, then the
// deadline. A message that has arrived is therefore delivered even when its deadline has passed.
Result<DevToolsMessage> BrowserSession::read(Clock::time_point deadline, bool idle_applies) {
  char buffer[65536];
  while (true) {
    if (auto text = splitter_.next()) {
      // The idle time restarts when a message is handed out, not when bytes arrive, so a partial
      // message does not extend it.
      last_message_ = Clock::now();
      return parse_devtools_message(*text);
    }
    if (!fd_) return Error::unavailable("The browser has been closed");
    if (auto stop = launch_.bounds.stopped()) return std::move(*stop);
    const auto now = Clock::now();
    const auto idle_end = idle_applies ? last_message_ + launch_.idle_timeout : Clock::time_point::max();
    if (now >= idle_end) {
      return Error::unavailable("The browser sent nothing for " + ms_text(launch_.idle_timeout));
    }
    if (now >= deadline) return Error::deadline_exceeded(std::string(kEventNeverCameMessage));
    const auto until = std::min({idle_end, deadline, launch_.bounds.deadline.when()});
    // Rounding up keeps a remainder such as 0.3 ms from becoming a wait of 0, which would make the
    // loop spin until the time is reached.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const int cancel_fd = launch_.bounds.cancel.fd();
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    // The clamp turns a time already past into 0 and makes even an unlimited wait wake after a
    // second to check the bounds again. The second descriptor is polled only when the cancel
    // object has one.
    const int ready = ::poll(fds, cancel_fd >= 0 ? 2 : 1, static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
    if (ready < 0 && errno != EINTR) return os_error("", errno);
    // A timeout, an interrupted poll or a wake-up by the cancel descriptor alone goes back to the
    // checks at the top, which decide what to return.
    if (ready <= 0 || fds[0].revents == 0) continue;
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero bytes means the other end is closed, which happens when the browser exits.
    if (n == 0) return Error::unavailable("The browser closed the connection");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Error::unavailable("The browser closed the connection");
    }
    VC_TRY_STATUS(splitter_.feed(std::string_view(buffer, static_cast<std::size_t>(n))));
  }
}

void BrowserSession::close() {
  // A second call does nothing, so closing by hand and then destroying the session is fine.
  if (closed_) return;
  closed_ = true;
  // The whole group: the browser and every helper process it started.
  child_.terminate();
  {
    // The lock is taken after the browser has been stopped: a sender blocked on a full socket
    // holds it, and is released when the browser's end closes.
    std::lock_guard lock(write_mutex_);
    fd_.reset();
  }
  // The folder goes last, once the browser that keeps its profile and log there has been stopped.
  folder_.remove();
}

}  // namespace vc::tools
