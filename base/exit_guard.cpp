#include "base/exit_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "base/text.h"

namespace vc {
namespace fs = std::filesystem;

namespace {

// Our end of the socket to the guard; -1 without a guard.
std::atomic<int> g_guard_fd{-1};

// One note is one message: a kind byte, then a group number in decimal or a
// folder's path.
enum Kind : char { kWatchGroup = 'G', kForgetGroup = 'g', kWatchFolder = 'F', kForgetFolder = 'f' };

// The longest message: a kind byte and a path.
constexpr std::size_t kMaxMessage = 4096 + 1;

// How long the groups left behind get between SIGTERM and SIGKILL.
constexpr auto kGuardGrace = std::chrono::milliseconds(400);

void note(Kind kind, std::string_view text) {
  const int fd = g_guard_fd.load();
  if (fd < 0 || text.size() + 1 > kMaxMessage) return;
  std::string message(1, static_cast<char>(kind));
  message.append(text);
  ssize_t n;
  do {
    n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
}

bool group_alive(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

// The guard's life: collect the notes until the program's end of the socket
// closes, then end the groups and remove the folders still noted.
[[noreturn]] void guard(int fd) {
  ::prctl(PR_SET_NAME, "vc-exit-guard", 0, 0, 0);
  // Out of the program's process group, so that a signal meant for the
  // program's group (Ctrl+C in a terminal) leaves the guard to do its work.
  ::setpgid(0, 0);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) ::signal(s, SIG_IGN);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
  }
  // Nothing of the program's but the socket and standard error stays open.
  for (int other = 3; other < 1024; ++other) {
    if (other != fd) ::close(other);
  }

  std::set<pid_t> groups;
  std::set<std::string> folders;
  std::string buffer(kMaxMessage, '\0');
  while (true) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view message(buffer.data(), static_cast<std::size_t>(n));
    const std::string text(message.substr(1));
    switch (message[0]) {
      case kWatchGroup:
      case kForgetGroup: {
        const long group = std::strtol(text.c_str(), nullptr, 10);
        if (group <= 1) break;
        if (message[0] == kWatchGroup) {
          groups.insert(static_cast<pid_t>(group));
        } else {
          groups.erase(static_cast<pid_t>(group));
        }
        break;
      }
      case kWatchFolder:
        folders.insert(text);
        break;
      case kForgetFolder:
        folders.erase(text);
        break;
      default:
        break;
    }
  }

  for (pid_t group : groups) ::kill(-group, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + kGuardGrace;
  while (std::chrono::steady_clock::now() < until) {
    bool any = false;
    for (pid_t group : groups) any = any || group_alive(group);
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t group : groups) ::kill(-group, SIGKILL);
  for (const std::string &folder : folders) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  ::_exit(0);
}

}  // namespace

void start_exit_guard() {
  static bool started = false;
  if (started) return;
  started = true;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    std::fprintf(stderr, "vellumcraft: no exit guard: %s\n", os_error_text(errno).c_str());
    return;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "vellumcraft: no exit guard: %s\n", os_error_text(errno).c_str());
    ::close(pair[0]);
    ::close(pair[1]);
    return;
  }
  if (pid == 0) {
    ::close(pair[0]);
    guard(pair[1]);
  }
  ::close(pair[1]);
  g_guard_fd = pair[0];
}

bool exit_guard_running() { return g_guard_fd.load() >= 0; }

void exit_guard_watch_group(pid_t group) { note(kWatchGroup, std::to_string(group)); }
void exit_guard_forget_group(pid_t group) { note(kForgetGroup, std::to_string(group)); }
void exit_guard_watch_folder(const std::string &path) { note(kWatchFolder, path); }
void exit_guard_forget_folder(const std::string &path) { note(kForgetFolder, path); }

PrivateFolder::PrivateFolder(fs::path path) : path_(std::move(path)) { exit_guard_watch_folder(path_.string()); }

PrivateFolder::PrivateFolder(PrivateFolder &&other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder &PrivateFolder::operator=(PrivateFolder &&other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Result<PrivateFolder> PrivateFolder::make_temporary(const std::string &prefix) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return Error::from_errno(errno, os_error_text(errno));
  return PrivateFolder(fs::path(pattern));
}

Result<PrivateFolder> PrivateFolder::make_at(const fs::path &path) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return Error::from_errno(ec.value(), os_error_text(ec.value()));
  if (::mkdir(path.c_str(), 0700) != 0) return Error::from_errno(errno, os_error_text(errno));
  return PrivateFolder(path);
}

void PrivateFolder::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  exit_guard_forget_folder(path_.string());
  path_.clear();
}

}  // namespace vc
