#include "tools/devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/text.h"

extern char **environ;

namespace vc::tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kBrowserNames[] = {
    "google-chrome-stable", "google-chrome-beta", "google-chrome-dev", "google-chrome-unstable",
    "chromium",             "chromium-browser",   "microsoft-edge-stable", "microsoft-edge-beta",
    "microsoft-edge-dev",   "chrome",             "chrome-browser",        "msedge",
    "microsoft-edge"};
constexpr const char *kInstallPaths[] = {"/opt/google/chrome/chrome", "/opt/microsoft/msedge/msedge"};

bool is_executable_file(const std::string &path) {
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
    if (::stat(chrome, &st) == 0) return std::string(chrome);
  }
  if (const char *path = std::getenv("PATH"); path != nullptr) {
    const std::string_view dirs(path);
    for (const char *name : kBrowserNames) {
      std::size_t start = 0;
      while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string_view dir = dirs.substr(start, end - start);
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

Status MessageSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t nul = bytes.find('\0');
    const std::string_view part = bytes.substr(0, nul);
    if (pending_.size() + part.size() > max_message_) {
      pending_.clear();
      return Error::resource_exhausted("The browser sent a message longer than " + std::to_string(max_message_) +
                                       " bytes");
    }
    pending_.append(part);
    if (nul == std::string_view::npos) break;
    ready_.push_back(std::move(pending_));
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
  if (auto it = json.find("id"); it != json.end()) {
    if (!it->is_number_integer()) return Error::invalid_argument("The browser sent a reply id that is not an integer");
    message.id = it->get<std::int64_t>();
    if (auto error = json.find("error"); error != json.end()) {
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
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/vellumcraft-render-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return os_error("", errno);
  session->folder_ = pattern;
  return session;
}

BrowserSession::~BrowserSession() { close(); }

std::string BrowserSession::browser_log_tail() const {
  std::ifstream log(folder_ + "/browser.log", std::ios::binary);
  if (!log) return "";
  log.seekg(0, std::ios::end);
  const std::streamoff size = log.tellg();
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
  return decode_utf8_lenient(last_error.empty() ? last : last_error);
}

Status BrowserSession::start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return os_error("", errno);
  fd_ = pair[0];
  // Above the descriptors the child gets, so that its dup2 never meets itself.
  const int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  ::close(pair[1]);
  if (child_end < 0) return os_error("", errno);

  const std::string log_path = folder_ + "/browser.log";
  const std::string profile = folder_ + "/profile";
  std::vector<std::string> args = {
      launch_.executable,
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile,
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
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, child_end, 3);
  posix_spawn_file_actions_adddup2(&actions, child_end, 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawn_error = ::posix_spawn(&pid, launch_.executable.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(child_end);
  if (spawn_error != 0) return os_error("", spawn_error);
  pid_ = pid;
  last_message_ = Clock::now();

  // The browser is up when it answers on the pipe; when it ends first, the
  // last line of its log says why.
  auto answered = [&]() -> Status {
    VC_TRY(const std::int64_t id, send("Browser.getVersion", Json::object()));
    while (true) {
      VC_TRY(DevToolsMessage message, read(Clock::time_point::max()));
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
  std::lock_guard lock(write_mutex_);
  if (fd_ < 0) return Error::unavailable("The browser has been closed");
  const std::int64_t id = next_id_++;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  std::string bytes = dump_json(message);
  bytes.push_back('\0');
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::unavailable("The browser closed the connection");
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return id;
}

Result<DevToolsMessage> BrowserSession::read(Clock::time_point deadline, bool idle_applies) {
  char buffer[65536];
  while (true) {
    if (auto text = splitter_.next()) {
      last_message_ = Clock::now();
      return parse_devtools_message(*text);
    }
    if (fd_ < 0) return Error::unavailable("The browser has been closed");
    const auto now = Clock::now();
    const auto idle_end = idle_applies ? last_message_ + launch_.idle_timeout : Clock::time_point::max();
    if (now >= idle_end) {
      return Error::unavailable("The browser sent nothing for " + ms_text(launch_.idle_timeout));
    }
    if (now >= deadline) return Error::deadline_exceeded(std::string(kEventNeverCameMessage));
    const auto until = std::min(idle_end, deadline);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(wait, 1000)));
    if (ready < 0 && errno != EINTR) return os_error("", errno);
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return Error::unavailable("The browser closed the connection");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Error::unavailable("The browser closed the connection");
    }
    VC_TRY_STATUS(splitter_.feed(std::string_view(buffer, static_cast<std::size_t>(n))));
  }
}

void BrowserSession::close() {
  if (closed_) return;
  closed_ = true;
  if (pid_ > 0) {
    // The whole group: the browser and every helper process it started.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  {
    std::lock_guard lock(write_mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace vc::tools
