/*
 * Finds installed command-line tools and runs them in one of three ways: to completion with
 * captured output, detached, or as a child whose pipes the caller holds. A name goes through
 * resolve_executable() to a path or stays bare; spawn() then settles the program file, argument
 * vector and environment and hands them to launch(). run_command() drives one poll loop that feeds
 * input, drains both outputs and watches exit, deadline and cancel together. The lookup cache and
 * the detected Node runner outlast a call, each under its own mutex; where both are held, the
 * runner's is taken first.
 */
#include "bridge/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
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

// Empty entries are kept, since an empty `PATH` entry means the current folder and dropping it
// would change the search: "/a::/b" gives "/a", "", "/b", and an empty value gives one empty
// entry.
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

// Guards g_cache, which maps a tool name to the path a search found. Only hits are stored, so a
// tool installed after a miss is still found.
std::mutex g_cache_mutex;
std::map<std::string, std::string, std::less<>> g_cache;

// Held by node_runner() for its whole search, so that concurrent callers share one detection. An
// empty g_runner means not yet searched; a stored kNone means searched and nothing found.
std::mutex g_runner_mutex;
std::optional<NodeRunner> g_runner;

Error start_error(int error_number) { return Error::from_errno(error_number, os_error_text(error_number)); }

// The environment of a child: ours without `PATH` and the names set by the
// caller, then `PATH` and those pairs.
std::vector<std::string> child_environment(const EnvPairs &pairs) {
  // Names replaced are left out of the inherited part, so a child given HOME=/elsewhere sees that
  // HOME once and not ours beside it.
  std::set<std::string, std::less<>> replaced{"PATH"};
  for (const auto &[name, value] : pairs) replaced.insert(name);
  std::vector<std::string> out;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos && replaced.contains(entry.substr(0, eq))) continue;
    out.emplace_back(entry);
  }
  // augmented_path() reads our own environment, so a HOME among the pairs changes the child's
  // variable but not the tool folders in its `PATH`.
  out.push_back("PATH=" + augmented_path());
  for (const auto &[name, value] : pairs) out.push_back(name + "=" + value);
  return out;
}

// The program file to start: a name without a slash is looked up in the
// child's `PATH`, as the child would.
Result<std::string> program_file(const ResolvedExecutable &exe) {
  if (exe.path.empty()) return start_error(ENOENT);
  if (exe.path.find('/') != std::string::npos) return exe.path;
  auto found = find_program(exe.path, augmented_path());
  if (!found) return start_error(ENOENT);
  return *found;
}

// Appends what the stream has now; false at its end. Fails when the text
// would pass `cap`.
Result<bool> drain(int fd, std::string &into, std::size_t cap) {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Checked before appending: exactly `cap` bytes pass, one more fails, and the chunk that
      // would cross is not added.
      if (into.size() + static_cast<std::size_t>(n) > cap) {
        return Error::resource_exhausted("Output reached the limit of " + byte_count_text(cap));
      }
      into.append(buffer, static_cast<std::size_t>(n));
      // A short read means the pipe is most likely empty now, so the next poll decides; a full
      // buffer asks for another read at once.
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
  // The failed write left a SIGPIPE pending on this thread. It has to be taken off before the old
  // mask returns, or it would be delivered once unblocked.
  if (n < 0 && saved == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The signal calls above may overwrite errno, and run_command() tells EAGAIN from a lasting
  // failure by it.
  errno = saved;
  return n;
}

// How long a child's output streams may stay open after it has exited
// (held by something it started), before its group is stopped.
constexpr auto kExitGrace = std::chrono::milliseconds(250);

// Starts `exe` with `args`, the extended `PATH` and the caller's pairs.
Result<Child> spawn(const ResolvedExecutable &exe, const std::vector<std::string> &args, const EnvPairs &env,
                    ChildStdio in, ChildStdio out, ChildStdio err, std::chrono::milliseconds stop_grace) {
  VC_TRY(std::string program, program_file(exe));
  LaunchOptions options;
  options.program = std::move(program);
  options.args = {exe.path};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.environment = child_environment(env);
  options.input = in;
  options.output = out;
  options.error = err;
  options.stop_grace = stop_grace;
  return launch(std::move(options));
}

}  // namespace

std::vector<std::string> tool_folders() {
  const auto home = env_value("HOME");
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (std::string_view entry : kToolFolders) {
    std::string folder;
    // Which variable counts is settled before the folder is tested: an NVM_BIN that names a
    // missing folder adds nothing and does not fall back to NVM_DIR.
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
  return find_program(name, path_value);
}

ResolvedExecutable resolve_executable(std::string_view name, std::string_view override_var) {
  if (!override_var.empty()) {
    if (auto value = env_value(override_var); value && exists(*value)) return {*value};
  }
  {
    // The lock covers the cache alone and is released during the search, which touches the file
    // system. Two threads may search for the same name at once; the later store then wins.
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

std::string byte_count_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds length) {
  if (length.count() % 1000 == 0) return std::to_string(length.count() / 1000) + " s";
  return std::to_string(length.count()) + " ms";
}

Bounds run_bounds(const Bounds &bounds, std::optional<std::chrono::milliseconds> limit) {
  if (!limit) return bounds;
  return {bounds.deadline.earlier(Deadline::after(*limit)), bounds.cancel};
}

std::string output_excerpt(std::string_view text) {
  if (text.size() <= kOutputExcerptBytes) return std::string(text);
  // Each half is 1000 bytes at most. The first cut moves back and the second forward while it
  // stands on a UTF-8 continuation byte (10xxxxxx), so both drop a split character rather than
  // keep part of it. For 2001 ASCII bytes the cuts are at 1000 and 1001, and one byte is left out.
  const std::size_t half = kOutputExcerptBytes / 2;
  std::size_t head = half;
  while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80) --head;
  std::size_t tail = text.size() - half;
  while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
  return std::string(text.substr(0, head)) + " ... " + std::string(text.substr(tail));
}

Result<ProcessOutput> run_command(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                                  const EnvPairs &env, const RunOptions &options) {
  const Bounds &bounds = options.bounds;
  if (auto stop = bounds.stopped()) return std::move(*stop);
  const bool feed = options.input.has_value();
  VC_TRY(Child child, spawn(exe, args, env, feed ? ChildStdio::kPipe : ChildStdio::kNull, ChildStdio::kPipe,
                            ChildStdio::kPipe, kToolStopGrace));
  UniqueFd out = std::move(child.output()), err = std::move(child.error()), in = std::move(child.input());
  // Without O_NONBLOCK, drain() would hang after a full buffer, and a large write would block
  // while the child itself waits for us to read its output.
  for (int fd : {out.get(), err.get(), in.get()}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  ProcessOutput result;
  const std::string &input = feed ? *options.input : std::string();
  std::size_t written = 0;
  if (feed && input.empty()) in.reset();
  std::optional<SteadyClock::time_point> exited_at;
  std::optional<Error> stopped;
  const int cancel_fd = bounds.cancel.fd();

  while (true) {
    // Bounds come before the exit check, so a run whose deadline has passed fails even when the
    // child ended just then.
    if ((stopped = bounds.stopped())) break;
    const auto now = SteadyClock::now();
    if (!exited_at && child.exited()) exited_at = now;
    if (exited_at && ((!out && !err) || now - *exited_at >= kExitGrace)) break;

    pollfd fds[5];
    nfds_t count = 0;
    if (out) fds[count++] = {out.get(), POLLIN, 0};
    if (err) fds[count++] = {err.get(), POLLIN, 0};
    if (in) fds[count++] = {in.get(), POLLOUT, 0};
    // Left out once the exit is known: a descriptor that stays readable would make each poll
    // return at once through the grace period.
    if (child.exit_fd() >= 0 && !exited_at) fds[count++] = {child.exit_fd(), POLLIN, 0};
    if (cancel_fd >= 0) fds[count++] = {cancel_fd, POLLIN, 0};
    int cap = -1;
    // With no descriptor to announce a cancel or an exit, the loop has to wake by itself, here
    // after 20 ms at most. After the exit it wakes within 10 ms, since no descriptor announces the
    // end of kExitGrace.
    if (cancel_fd < 0 || child.exit_fd() < 0) cap = 20;
    if (exited_at) cap = 10;
    const int ready = ::poll(fds, count, bounds.deadline.poll_timeout_ms(cap));
    if (ready < 0 && errno != EINTR) {
      stopped = Error::internal("Waiting for the child failed: " + os_error_text(errno));
      break;
    }
    for (nfds_t i = 0; i < count && ready > 0 && !stopped; ++i) {
      // Events are not told apart: a closed pipe may report POLLHUP without POLLIN, and drain()
      // then reads the end of the stream.
      if (fds[i].revents == 0) continue;
      UniqueFd *stream = fds[i].fd == out.get() ? &out : fds[i].fd == err.get() ? &err : nullptr;
      if (stream != nullptr) {
        auto open = drain(stream->get(), stream == &out ? result.out : result.err, options.output_cap);
        if (!open.ok()) {
          stopped = std::move(open).take_error();
        } else if (!*open) {
          stream->reset();
        }
      } else if (fds[i].fd == in.get()) {
        const ssize_t n = write_quietly(in.get(), input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A child that stopped reading (EPIPE) is no failure of the run: the rest of the input is
        // dropped and its output still counts.
        if ((n < 0 && errno != EAGAIN) || written == input.size()) in.reset();
      }
    }
    if (stopped) break;
  }

  in.reset();
  out.reset();
  err.reset();
  if (stopped) {
    // SIGTERM first: a tool that is stopped may want to clean up after
    // itself.
    child.terminate();
    return std::move(*stopped);
  }
  // Nothing of the child's group outlives the call: whatever the child left
  // running is killed as it is reaped.
  result.status = child.terminate(std::chrono::milliseconds(0)).code();
  return result;
}

Status spawn_detached(const ResolvedExecutable &exe, const std::vector<std::string> &args,
                      const std::optional<std::pair<std::string, std::string>> &env) {
  EnvPairs pairs;
  if (env) pairs.push_back(*env);
  auto child = spawn(exe, args, pairs, ChildStdio::kNull, ChildStdio::kNull, ChildStdio::kNull, kToolStopGrace);
  if (!child.ok()) return child.failure().with_message("Failed to launch background process: " + child.error());
  keep_in_background(std::move(child).value(), Deadline::after(kBackgroundToolLimit));
  return {};
}

Result<Child> start_child(const ResolvedExecutable &exe, const std::vector<std::string> &args, const EnvPairs &env,
                          std::chrono::milliseconds stop_grace) {
  return spawn(exe, args, env, ChildStdio::kPipe, ChildStdio::kPipe, ChildStdio::kPipe, stop_grace);
}

NodeRunner node_runner(const CancelToken &cancel) {
  // Lasts through both probes: a second caller waits for the first search, which can take about
  // two kRunnerProbeLimit, and then gets its answer. resolve_executable() takes g_cache_mutex
  // inside this lock.
  std::lock_guard<std::mutex> lock(g_runner_mutex);
  if (g_runner) return *g_runner;
  NodeRunner runner;
  const std::pair<NodeRunnerKind, std::pair<std::string_view, std::string_view>> candidates[] = {
      {NodeRunnerKind::kPnpm, {"pnpm", kPnpmBinVar}},
      {NodeRunnerKind::kNpx, {"npx", kNpxBinVar}},
  };
  for (const auto &[kind, names] : candidates) {
    ResolvedExecutable exe = resolve_executable(names.first, names.second);
    RunOptions options;
    options.bounds = {Deadline::after(kRunnerProbeLimit), cancel};
    auto run = run_command(exe, {"--version"}, {}, options);
    if (!run.ok() && run.code() == ErrorCode::kCancelled) return runner;  // not kept: it said nothing
    // A start that did not fail, whatever came of it, finds the runner.
    if (run.ok() || run.code() == ErrorCode::kDeadlineExceeded || run.code() == ErrorCode::kResourceExhausted) {
      runner = {kind, exe};
      break;
    }
  }
  // Also reached with kNone: a miss is kept too, so a runner installed later is not noticed during
  // this run.
  g_runner = runner;
  return runner;
}

// The cache lock is released before the runner lock is taken. node_runner() locks the runner first
// and the cache second, so holding both here in the opposite order could deadlock.
void reset_tool_lookups_for_tests() {
  {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    g_cache.clear();
  }
  std::lock_guard<std::mutex> lock(g_runner_mutex);
  g_runner.reset();
}

}  // namespace vc::bridge
