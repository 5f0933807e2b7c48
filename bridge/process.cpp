#include "bridge/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "base/text.h"

extern char **environ;

namespace vc::bridge {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_value(std::string_view name) {
  const char *v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool exists(const std::string &path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A path compared as a path: "a/b/" and "a/b" are the same folder.
std::string path_key(std::string_view path) {
  std::string key(path);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::vector<std::string> split_path(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = value.find(':', start);
    out.emplace_back(value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

std::mutex g_cache_mutex;
std::map<std::string, std::string, std::less<>> g_cache;

std::mutex g_runner_mutex;
std::optional<NodeRunner> g_runner;

Error start_error(int error_number) { return Error::from_errno(error_number, os_error_text(error_number)); }

// The environment of a child: ours without `PATH` and the names set by the
// caller, then `PATH` and those pairs.
std::vector<std::string> child_environment(const EnvPairs &pairs) {
  std::set<std::string, std::less<>> replaced{"PATH"};
  for (const auto &[name, value] : pairs) replaced.insert(name);
  std::vector<std::string> out;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos && replaced.contains(entry.substr(0, eq))) continue;
    out.emplace_back(entry);
  }
  out.push_back("PATH=" + augmented_path());
  for (const auto &[name, value] : pairs) out.push_back(name + "=" + value);
  return out;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> out;
  out.reserve(strings.size() + 1);
  for (auto &s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The program file to start: a name without a slash is looked up in the
// child's `PATH`, as the child would.
Result<std::string> program_file(const ResolvedExecutable &exe) {
  if (exe.path.empty()) return start_error(ENOENT);
  if (exe.path.find('/') != std::string::npos) return exe.path;
  auto found = search_path(exe.path, augmented_path());
  if (!found) return start_error(ENOENT);
  return *found;
}

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Signals as a fresh program expects them: none blocked, all at their
// default action (the parent may ignore SIGPIPE, for example).
void reset_signals(SpawnAttr &a, short extra_flags) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&a.attr, &none);
  posix_spawnattr_setsigdefault(&a.attr, &all);
  posix_spawnattr_setflags(&a.attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.fd = fds[0];
    write.fd = fds[1];
    return true;
  }
};

// Appends what one read gives; false at the end of the stream.
bool drain(int fd, std::string &into, bool &truncated, std::size_t cap) {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = into.size() < cap ? cap - into.size() : 0;
      const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
      into.append(buffer, keep);
      if (keep < static_cast<std::size_t>(n)) truncated = true;
      if (static_cast<std::size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Writes to a pipe with SIGPIPE held back for this thread, so that a child
// that stops reading makes the write fail with EPIPE instead of ending us.
ssize_t write_quietly(int fd, const char *data, std::size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

std::uint32_t exit_code(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// How long a child's output streams may stay open after it has exited
// (held by something it started), before its group is stopped.
constexpr auto kExitGrace = std::chrono::milliseconds(250);

// Starts `exe` with `args` as the leader of a process group of its own, its
// output and errors on the pipes `out` and `err`, its input on `in` when
// given, else /dev/null. The child's ends of the pipes are closed here; the
// caller keeps the others.
Result<pid_t> spawn_in_group(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                             const EnvPairs &env, Pipe &out, Pipe &err, Pipe *in) {
  VC_TRY(const std::string program, program_file(exe));
  std::vector<std::string> argv_strings{exe.path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = child_environment(env);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);

  if (!out.open() || !err.open()) return start_error(errno);
  if (in != nullptr && !in->open()) return start_error(errno);
  FileActions fa;
  if (in != nullptr) {
    posix_spawn_file_actions_adddup2(&fa.actions, in->read.fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa.actions, out.write.fd, 1);
  posix_spawn_file_actions_adddup2(&fa.actions, err.write.fd, 2);
  SpawnAttr attr;
  posix_spawnattr_setpgroup(&attr.attr, 0);
  reset_signals(attr, POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &fa.actions, &attr.attr, argv.data(), envp.data());
  if (spawned != 0) return start_error(spawned);
  out.write.close();
  err.write.close();
  if (in != nullptr) in->read.close();
  return pid;
}

}  // namespace

std::vector<std::string> tool_folders() {
  const auto home = env_value("HOME");
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (std::string_view entry : kToolFolders) {
    std::string folder;
    if (entry == "$NVM") {
      if (auto bin = env_value("NVM_BIN"); bin && !bin->empty()) {
        folder = *bin;
      } else if (auto dir = env_value("NVM_DIR"); dir && !dir->empty()) {
        folder = *dir + "/current/bin";
      } else if (home && !home->empty()) {
        folder = *home + "/.nvm/current/bin";
      }
    } else if (entry.starts_with("/")) {
      folder = std::string(entry);
    } else if (home && !home->empty()) {
      folder = path_key(*home) + "/" + std::string(entry);
    }
    if (folder.empty() || !exists(folder)) continue;
    if (seen.insert(path_key(folder)).second) out.push_back(folder);
  }
  return out;
}

std::string augmented_path() {
  const auto current = env_value("PATH");
  std::vector<std::string> entries = current ? split_path(*current) : std::vector<std::string>{};
  std::set<std::string> present;
  for (const auto &e : entries) present.insert(path_key(e));
  for (const auto &folder : tool_folders()) {
    if (present.insert(path_key(folder)).second) entries.push_back(folder);
  }
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) joined += ':';
    joined += entries[i];
  }
  return joined;
}

std::optional<std::string> search_path(std::string_view name, std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (const std::string &entry : split_path(path_value)) {
    // An empty entry is the working folder, as for execvp.
    const std::string candidate = (entry.empty() ? std::string(".") : entry) + "/" + std::string(name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

ResolvedExecutable resolve_executable(std::string_view name, std::string_view override_var) {
  if (!override_var.empty()) {
    if (auto value = env_value(override_var); value && exists(*value)) return {*value};
  }
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    if (auto it = g_cache.find(name); it != g_cache.end()) return {it->second};
  }
  if (auto found = search_path(name, augmented_path())) {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache[std::string(name)] = *found;
    return {*found};
  }
  return {std::string(name)};
}

std::string path_text(const ResolvedExecutable &exe) { return decode_utf8_lenient(exe.path); }

Result<ProcessOutput> run_command(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                                  const EnvPairs &env, const RunOptions &options) {
  Pipe out, err, in;
  const bool feed = options.input.has_value();
  VC_TRY(const pid_t pid, spawn_in_group(exe, args, env, out, err, feed ? &in : nullptr));

  // The child's end is watched through a pidfd; without one (an old kernel)
  // the loop looks every few milliseconds.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (int fd : {out.read.fd, err.read.fd, in.write.fd}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  ProcessOutput result;
  const std::string &input = feed ? *options.input : std::string();
  std::size_t written = 0;
  if (feed && input.empty()) in.write.close();
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> exited_at;
  bool out_open = true, err_open = true;
  std::optional<Error> stopped;

  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (options.cancel != nullptr && options.cancel->load()) {
      stopped = Error::cancelled();
    } else if (options.timeout && now - started >= *options.timeout) {
      stopped = Error::deadline_exceeded("timed out after " + std::to_string(options.timeout->count()) + " ms");
    }
    if (stopped) break;
    if (!exited_at) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        exited_at = now;
      }
    }
    if (exited_at && ((!out_open && !err_open) || now - *exited_at >= kExitGrace)) break;

    pollfd fds[4];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out.read.fd, POLLIN, 0};
    if (err_open) fds[count++] = {err.read.fd, POLLIN, 0};
    if (in.write.fd >= 0) fds[count++] = {in.write.fd, POLLOUT, 0};
    if (pidfd.fd >= 0 && !exited_at) fds[count++] = {pidfd.fd, POLLIN, 0};
    int wait_ms = -1;
    if (options.cancel != nullptr || pidfd.fd < 0) wait_ms = 20;
    if (exited_at) wait_ms = 10;
    if (options.timeout) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*options.timeout - (now - started));
      const int left_ms = static_cast<int>(std::max<std::int64_t>(1, left.count() + 1));
      wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
    }
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) {
      stopped = Error::internal("Waiting for the child failed: " + os_error_text(errno));
      break;
    }
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out.read.fd) {
        out_open = drain(out.read.fd, result.out, result.out_truncated, options.output_cap);
      } else if (fds[i].fd == err.read.fd) {
        err_open = drain(err.read.fd, result.err, result.err_truncated, options.output_cap);
      } else if (fds[i].fd == in.write.fd) {
        const ssize_t n = write_quietly(in.write.fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN) || written == input.size()) in.write.close();
      }
    }
  }

  // Nothing of the child's group outlives the call: after a stop, and after
  // an exit that left members behind (the leader is not reaped yet, so the
  // group's number cannot have been reused).
  ::kill(-pid, SIGKILL);
  in.write.close();
  out.read.close();
  err.read.close();
  const int status = reap(pid);
  if (stopped) return std::move(*stopped);
  result.status = exit_code(status);
  return result;
}

Status spawn_detached(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                      const std::optional<std::pair<std::string, std::string>> &env) {
  auto fail = [](const Error &e) { return Error{e.code, "Failed to launch background process: " + e.message}; };
  auto program = program_file(exe);
  if (!program.ok()) return fail(program.failure());
  std::vector<std::string> argv_strings{exe.path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  EnvPairs pairs;
  if (env) pairs.push_back(*env);
  std::vector<std::string> env_strings = child_environment(pairs);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);

  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
  SpawnAttr attr;
  reset_signals(attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program->c_str(), &fa.actions, &attr.attr, argv.data(), envp.data());
  if (spawned != 0) return fail(start_error(spawned));
  std::thread([pid] { reap(pid); }).detach();
  return {};
}

Result<StartedChild> start_child(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                                 const EnvPairs &env, const std::optional<std::string> &first_input) {
  const bool pipe_input = first_input.has_value();
  Pipe out, err, in;
  VC_TRY(const pid_t pid, spawn_in_group(exe, args, env, out, err, pipe_input ? &in : nullptr));
  StartedChild child;
  child.pid = pid;
  if (pipe_input && !first_input->empty()) {
    // A child that ends at once makes this fail; its output tells the rest.
    (void)write_quietly(in.write.fd, first_input->data(), first_input->size());
  }
  child.input_fd = std::exchange(in.write.fd, -1);
  child.output_fd = std::exchange(out.read.fd, -1);
  child.error_fd = std::exchange(err.read.fd, -1);
  return child;
}

void stop_child_group(int pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The leader is not reaped yet, so the group's number cannot be reused.
  ::kill(-pid, SIGKILL);
  reap(pid);
}

NodeRunner node_runner() {
  std::lock_guard<std::mutex> lock(g_runner_mutex);
  if (g_runner) return *g_runner;
  NodeRunner runner;
  const std::pair<NodeRunnerKind, std::pair<std::string_view, std::string_view>> candidates[] = {
      {NodeRunnerKind::kPnpm, {"pnpm", kPnpmBinVar}},
      {NodeRunnerKind::kNpx, {"npx", kNpxBinVar}},
  };
  for (const auto &[kind, names] : candidates) {
    ResolvedExecutable exe = resolve_executable(names.first, names.second);
    if (run_command(exe, {"--version"}).ok()) {
      runner = {kind, exe};
      break;
    }
  }
  g_runner = runner;
  return runner;
}

void reset_tool_lookups_for_tests() {
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache.clear();
  }
  std::lock_guard<std::mutex> lock(g_runner_mutex);
  g_runner.reset();
}

}  // namespace vc::bridge
