/*
 * Opens sandbox sessions, each backed by a child process with its own private folder, and closes
 * them again. An open makes the folders, starts the child, writes the token to its input and
 * blocks until the reader of its standard output has seen a usable READY line; only then does the
 * session enter the map in the shared state. Two reader threads per runner turn STATUS lines into
 * events for as long as the child runs. Closing moves the runner out of the map under the lock and
 * destroys it after the lock is released, because stopping a process group can take the whole
 * grace.
 */
#include "bridge/studio_session.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "base/events.h"
#include "base/exit_guard.h"
#include "base/process.h"
#include "base/text.h"
#include "bridge/process.h"

namespace vc::bridge {
namespace fs = std::filesystem;

namespace {

constexpr const char *kDefaultGitHosts = "github.com,gitlab.com";
// Cancelling does not signal the channel's condition variable, so wait_ready wakes at least this
// often to look at the cancel token and the clock. A cancel or time-out can therefore be noticed
// up to 250 ms late.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);

// A value that is not valid UTF-8 counts as unset. A variable set to nothing comes back as an
// empty string, and read_studio_settings tells the two apart.
std::optional<std::string> env_text(std::string_view name) {
  const char *value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Digits with one optional leading "+", at most 2^64 - 1.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  // Only one sign goes: "++5" then fails on its second "+", and a lone "+" leaves nothing to
  // parse.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. For 18446744073709551616 the last step has value
    // 1844674407370955161 and digit 6, above the limit (2^64 - 1 - 6) / 10 = 1844674407370955160,
    // so it is refused; with a last digit of 5 the limit is one higher and the number passes.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The port channel between the standard-output reader and the opening
// command: the reader sends ports and, when it ends, closes the channel.
struct PortChannel {
  // Guards both `port` and `closed`; each change is made under it and followed by a notify.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::uint16_t> port;
  bool closed = false;
};

// Calls `line` for every line of `fd` that is valid UTF-8 (line feed and a
// carriage return before it removed), until the stream ends or `stop` is
// cancelled.
template <class OnLine>
void read_lines(const UniqueFd &fd, const CancelToken &stop, OnLine line) {
  // Holds the unfinished end of a line between reads, since one read may stop in the middle of a
  // line or of a UTF-8 character. Validity is therefore checked per line and not per chunk.
  std::string buffer;
  char chunk[8192];
  auto deliver = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (is_valid_utf8(text)) line(text);
  };
  const int stop_fd = stop.fd();
  while (!stop.cancelled()) {
    pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // With a stop descriptor the poll can sleep without limit, as a cancel wakes it. Without one
    // it wakes every 100 ms so that the loop condition is looked at again.
    const int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, stop_fd >= 0 ? -1 : 100);
    if (ready < 0 && errno != EINTR) break;
    // Covers an interrupted poll, a time-out and a wake-up by the stop descriptor alone. A hang-up
    // also sets revents, so the end of the stream goes on to the read, which returns 0.
    if (ready <= 0 || fds[0].revents == 0) continue;
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // With "a\nb\nc" in the buffer this delivers "a" and "b"; the erase below then keeps "c" for
    // the next read.
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      deliver(std::string_view(buffer).substr(start, nl - start));
    }
    buffer.erase(0, start);
  }
  // A last line without a line feed still counts when the stream ends, but not after a cancel.
  if (!buffer.empty() && !stop.cancelled()) deliver(buffer);
}

// Lines that carry no status are dropped without a trace, so a runner may print other text freely.
void relay_status(const std::string &session_id, std::string_view line) {
  if (auto status = parse_status_line(line)) {
    emit_studio_status(session_id, status->phase, status->message, status->error_code, status->progress);
  }
}

// A folder only its owner may enter; created with its parents when missing.
Status make_private_dir(const fs::path &dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error::from_errno(ec.value(), os_error_text(ec.value()));
  // Runs for a folder that already existed too, so wider permissions from earlier are narrowed at
  // each open. Parents created on the way keep their default mode.
  if (::chmod(dir.c_str(), 0700) != 0) return Error::from_errno(errno, os_error_text(errno));
  return {};
}

}  // namespace

// Owns one running child, its folder, the write end of its input and the two threads that read its
// output. Destroying it is how a runner is stopped, so whoever drops the last shared_ptr waits for
// the stop and must not hold the sessions' lock.
class StudioRunner {
 public:
  // Takes the three pipe ends out of the child: the input stays in a member, the other two move
  // into the closures of their readers, which close them when they go.
  StudioRunner(PrivateFolder folder, Child child, const std::string &session_id)
      : folder_(std::move(folder)), child_(std::move(child)), input_(std::move(child_.input())) {
    // Has to exist before the first thread starts, since the output reader uses it without a
    // check.
    channel_ = std::make_shared<PortChannel>();
    out_reader_ = std::thread([this, id = session_id, out = std::move(child_.output())] {
      read_lines(out, stop_readers_, [&](std::string_view raw) {
        const std::string_view line = trim_unicode(raw);
        // A READY line is used up here even when its port is unusable: "READY 0x" sets nothing,
        // and the wait goes on for a later one.
        if (line.size() >= 6 && line.starts_with("READY ")) {
          if (auto port = parse_ready_line(line)) {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            // The first usable port stays; later READY lines cannot change what wait_ready
            // returns.
            if (!channel_->port) channel_->port = port;
            channel_->changed.notify_all();
          }
          return;
        }
        relay_status(id, line);
      });
      // Reached when the output ends or the readers are cancelled. It lets wait_ready fail at once
      // for a child that died early, without sitting out the time-out.
      std::lock_guard<std::mutex> lock(channel_->mutex);
      channel_->closed = true;
      channel_->changed.notify_all();
    });
    // Standard error carries status lines only; a READY line there is no port.
    err_reader_ = std::thread([this, id = session_id, err = std::move(child_.error())] {
      read_lines(err, stop_readers_, [&](std::string_view line) { relay_status(id, line); });
    });
  }
  // The reader threads hold `this`, so the object must stay at one address.
  StudioRunner(const StudioRunner &) = delete;
  StudioRunner &operator=(const StudioRunner &) = delete;

  ~StudioRunner() {
    // The order matters: the closed input asks the runner to end by itself, terminate then deals
    // with the group, and finish() comes last because it removes the folder the runner works in.
    input_.reset();  // a runner ends when its standard input does
    child_.terminate(kRunnerStopGrace);
    finish();
  }

  pid_t pid() const { return child_.pid(); }
  Status send_line(const std::string &text) {
    // The runner reads its token as one line, so the line feed is what completes that read.
    const std::string line = text + "\n";
    if (::write(input_.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return Error::from_errno(errno, os_error_text(errno));
    }
    return {};
  }

  // Waits for the port of the runner's READY line: fails when its output
  // ends first, when `ready_timeout` passes and when `cancel` is cancelled.
  Result<std::uint16_t> wait_ready(std::chrono::milliseconds ready_timeout, const CancelToken &cancel) {
    const auto start = SteadyClock::now();
    std::unique_lock<std::mutex> lock(channel_->mutex);
    while (true) {
      // The predicate makes this return at once if the port or the close came before the wait
      // began, so no notification is lost.
      channel_->changed.wait_for(lock, kWaitSlice, [&] { return channel_->port || channel_->closed; });
      // Looked at before `closed`, so a child that reports its port and then ends still counts as
      // ready. The test is for a present value, which makes port 0 a valid answer.
      if (channel_->port) return *channel_->port;
      if (channel_->closed) return Error::unavailable("Sandbox runner terminated before reporting readiness");
      if (cancel.cancelled()) return Error::cancelled();
      if (SteadyClock::now() - start >= ready_timeout) {
        return Error::deadline_exceeded("Timed out waiting for sandbox runner readiness");
      }
    }
  }

  // Ends several runners at once: their standard input closes and their
  // groups get one grace together. Each is then finished as it goes.
  static void stop_together(std::span<StudioRunner *const> runners, std::chrono::milliseconds grace) {
    std::vector<Child *> children;
    for (StudioRunner *r : runners) {
      // Every input is closed before the first group is terminated, so all runners begin to end
      // together and n of them share one grace.
      r->input_.reset();  // a runner ends when its standard input does
      children.push_back(&r->child_);
    }
    terminate_all(children, grace);
  }

 private:
  // Once the group has ended: the readers are joined, then the folder goes.
  void finish() {
    input_.reset();
    // Wakes readers still in poll, for instance when a process outside the group holds the pipe
    // open. Without it the joins below could wait for as long as that process lives.
    stop_readers_.cancel();
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    // Last, when the group has been stopped and no reader is left.
    folder_.remove();
  }

  PrivateFolder folder_;
  Child child_;
  UniqueFd input_;
  CancelToken stop_readers_;
  std::shared_ptr<PortChannel> channel_;
  // finish() joins both before any member is destroyed. They use the channel and the stop token,
  // and destroying a std::thread that is still joinable ends the program.
  std::thread out_reader_, err_reader_;
};

namespace {

// Takes the vector by value: callers move their references in, so that clear() drops the last ones
// and runs the destructors here.
void stop_runners(std::vector<std::shared_ptr<StudioRunner>> runners, std::chrono::milliseconds grace) {
  std::vector<StudioRunner *> raw;
  for (auto &r : runners) raw.push_back(r.get());
  StudioRunner::stop_together(raw, grace);
  runners.clear();  // each joins its readers and removes its folder
}

}  // namespace

// No value means "not a status line" or broken JSON. Valid JSON that is no object, such as "STATUS
// 3", still gives a status, made of the defaults.
std::optional<StudioStatus> parse_status_line(std::string_view raw) {
  const std::string_view line = trim_unicode(raw);
  // Trimming comes first, so "STATUS " shrinks to six characters and is refused here.
  if (line.size() < 7 || !line.starts_with("STATUS ")) return std::nullopt;
  auto parsed = parse_json(line.substr(7));
  if (!parsed.ok()) return std::nullopt;
  StudioStatus status;
  const Json &value = *parsed;
  if (!value.is_object()) return status;
  auto text = [&](const char *key) -> std::optional<std::string> {
    // A field of the wrong type is passed over and not an error: {"phase":1} keeps the phase
    // "resolving".
    auto it = value.find(key);
    if (it != value.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  };
  if (auto v = text("phase")) status.phase = *v;
  if (auto v = text("message")) status.message = *v;
  if (auto v = text("errorCode")) status.error_code = *v;
  // Whole numbers count too, 7 becoming 7.0. The value is taken as it stands;
  // studio_status_payload brings it into range.
  if (auto it = value.find("progress"); it != value.end() && it->is_number()) status.progress = it->get<double>();
  return status;
}

std::optional<std::uint16_t> parse_ready_line(std::string_view line) {
  if (line.size() < 6 || !line.starts_with("READY ")) return std::nullopt;
  // The number is trimmed again, so "READY   81" gives 81, while "READY 80 x" fails on the inner
  // space.
  auto value = parse_u64(trim_unicode(line.substr(6)));
  // The bound is what makes the narrowing below exact. Port 0 passes here and is skipped by
  // studio_serves_preview.
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

OrderedJson studio_status_payload(const std::string &session_id, const std::string &phase,
                                  const std::optional<std::string> &message,
                                  const std::optional<std::string> &error_code, std::optional<double> progress) {
  OrderedJson payload;
  payload["sessionId"] = session_id;
  payload["phase"] = phase;
  payload["message"] = message.value_or("");
  payload["errorCode"] = error_code.value_or("");
  std::optional<double> clamped;
  if (progress) {
    // Clamped first, then rounded with halves away from zero: 150 gives 100, -3 gives 0, 42.5
    // gives 43. An infinity is caught by the clamp, but NaN fails both comparisons and reaches the
    // isfinite test, which turns it into null.
    double p = *progress;
    if (p < 0.0) p = 0.0;
    if (p > 100.0) p = 100.0;
    p = std::round(p);
    if (std::isfinite(p)) clamped = p;
  }
  if (clamped) {
    payload["progress"] = *clamped;
  } else {
    payload["progress"] = nullptr;
  }
  return payload;
}

void emit_studio_status(const std::string &session_id, const std::string &phase,
                        const std::optional<std::string> &message, const std::optional<std::string> &error_code,
                        std::optional<double> progress) {
  emit_event(kStudioStatusEvent, studio_status_payload(session_id, phase, message, error_code, progress));
}

std::string make_studio_id(std::string_view prefix) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is written as 0 so that the id has no
  // minus sign. The process id keeps two programs apart that read the same time.
  return std::string(prefix) + "_" + std::to_string(ns < 0 ? 0 : ns) + "_" + std::to_string(::getpid());
}

std::string make_bridge_token() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string token = "tok_";
  // 44 is the four characters of "tok_" plus 40 random ones. About 41 bytes are needed on average
  // because a few are thrown away, so one round of 64 normally does.
  while (token.size() < 44) {
    unsigned char bytes[64];
    ssize_t n;
    do {
      n = ::getrandom(bytes, sizeof bytes, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) std::abort();  // no secure randomness: nothing safe to hand out
    for (ssize_t i = 0; i < n && token.size() < 44; ++i) {
      // Byte 247 maps to 61, the last character. Bytes 248 to 255 would map to 0 to 7 once more
      // and make "A" to "H" more frequent, so they are skipped.
      if (bytes[i] < 248) token += kAlphabet[bytes[i] % 62];  // 248 = 4 * 62: no bias
    }
  }
  return token;
}

StudioSettings read_studio_settings() {
  StudioSettings settings;
  // Text that parse_u64 refuses, such as "-5" or " 5", falls back to the default. "0" is a number
  // and is passed on as 0.
  if (auto v = env_text(kInstallTimeoutVar)) settings.install_timeout_ms = parse_u64(*v).value_or(90000);
  if (auto v = env_text(kBuildTimeoutVar)) settings.build_timeout_ms = parse_u64(*v).value_or(60000);
  const auto hosts = env_text(kAllowedGitHostsVar);
  // Only an unset variable brings the default hosts. One that is set but has no items, such as ""
  // or ",,", gives an empty list.
  if (!hosts) {
    settings.allowed_git_hosts = kDefaultGitHosts;
    return settings;
  }
  std::size_t start = 0;
  // `start` may equal the length, as after the comma that ends "a,": the item is then empty, no
  // further comma is found and the loop ends.
  while (start <= hosts->size()) {
    const std::size_t comma = hosts->find(',', start);
    const std::string item =
        ascii_lower(trim_unicode(std::string_view(*hosts).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    // " GitHub.com ,, git.Example.org " becomes "github.com,git.example.org": items are trimmed
    // and lower-cased, and the blank one adds no comma.
    if (!item.empty()) settings.allowed_git_hosts += (settings.allowed_git_hosts.empty() ? "" : ",") + item;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return settings;
}

// Each step hands its cleanup to an owner: first `folder`, then `runner`, at last the map. An
// early return at any point therefore undoes what was done, except for the sessions and cache
// folders, which are shared and stay.
Result<OrderedJson> studio_open_session(StudioRuntimeState &state, const StudioPlaces &places, const Bounds &bounds) {
  const std::string id = make_studio_id("ns");
  const std::string token = make_bridge_token();

  auto data_dir = places.local_data_dir();
  if (!data_dir.ok()) return data_dir.failure().with_message("Failed to resolve app local data dir: " + data_dir.error());
  const fs::path sessions_dir = *data_dir / "qel-studio";
  const fs::path cache_dir = *data_dir / "qel-studio-cache";
  if (Status s = make_private_dir(sessions_dir); !s.ok()) {
    return s.failure().with_message("Failed to create sandbox session dir: " + s.error());
  }
  // Removed again by every failure below.
  auto folder = PrivateFolder::make_at(sessions_dir / id);
  if (!folder.ok()) return folder.failure().with_message("Failed to create sandbox session dir: " + folder.error());
  // Copied now, because `folder` is moved into the runner further down.
  const fs::path session_dir = folder->path();
  if (Status s = make_private_dir(cache_dir); !s.ok()) {
    return s.failure().with_message("Failed to create sandbox cache dir: " + s.error());
  }
  // Sent before the child exists, so it comes before all events that the child's own lines cause.
  emit_studio_status(id, "resolving", "Starting sandbox runner", std::nullopt, 0.0);

  const NodeTools tools = resolve_node_tools();
  const StudioSettings settings = read_studio_settings();
  VC_TRY(const fs::path script, find_runner_script(places.runner_search));
  // A stop that came during the look-ups ends the open here, before a process is started.
  if (bounds.cancel.cancelled()) return Error::cancelled();

  const std::vector<std::string> args = {
      script.string(),
      "--node-bin", tools.node_bin,
      "--session-id", id,
      "--root", session_dir.string(),
      "--cache-root", cache_dir.string(),
      "--token", "",  // the token goes through standard input
      "--allowed-git-hosts", settings.allowed_git_hosts,
      "--install-timeout-ms", std::to_string(settings.install_timeout_ms),
      "--build-timeout-ms", std::to_string(settings.build_timeout_ms),
      "--pnpm-bin", tools.pnpm_bin,
      "--npm-bin", tools.npm_bin,
  };
  auto started = start_child({tools.node_bin}, args, {}, kRunnerStopGrace);
  if (!started.ok()) return started.failure().with_message("Failed to start sandbox runner: " + started.error());
  // Read before `started` is moved from; the session records it.
  const pid_t pid = started->pid();
  // From here on the runner owns the folder: whatever fails stops it and
  // removes the folder.
  auto runner = std::make_shared<StudioRunner>(std::move(folder).value(), std::move(started).value(), id);
  // A runner that ends at once makes this fail; its output tells the rest.
  (void)runner->send_line(token);

  // On failure the return drops the only reference to the runner, which stops the child and
  // removes the folder.
  VC_TRY(const std::uint16_t port, runner->wait_ready(places.ready_timeout, bounds.cancel));
  emit_studio_status(id, "ready", "Sandbox runner ready", std::nullopt, 2.0);

  // Declared outside the block so that a runner taken out of the slot is destroyed after the lock
  // is released.
  std::shared_ptr<StudioRunner> replaced;
  {
    // If the lock fails, `runner` has not been moved yet, so it is stopped on return like after
    // any other failure.
    VC_TRY(auto sessions, state.sessions.lock());
    auto &slot = (*sessions)[id];
    replaced = std::move(slot.runner);
    // The session becomes visible only now, with its port known, so no other thread finds one that
    // is half open.
    slot = StudioSession{std::move(runner), token, session_dir, port, pid};
  }
  replaced.reset();  // stopped outside the lock
  OrderedJson reply;
  reply["sessionId"] = id;
  return reply;
}

Result<OrderedJson> studio_close_session(StudioRuntimeState &state, std::string_view session_id) {
  const OrderedJson ok = {{"ok", true}};
  const std::string id(trim_unicode(session_id));
  if (id.empty()) return ok;
  std::shared_ptr<StudioRunner> runner;
  {
    VC_TRY(auto held, state.sessions.lock());
    auto it = held->find(id);
    // An unknown id is a success, so closing twice or closing after studio_close_all_sessions does
    // no harm.
    if (it == held->end()) return ok;
    // Moved out before the erase, which would otherwise run the runner's destructor, grace
    // included, under the lock.
    runner = std::move(it->second.runner);
    held->erase(it);
  }
  // The lock is free again: the runner stops and its folder goes while the
  // windows go on asking which previews are open.
  runner.reset();
  return ok;
}

void studio_close_all_sessions(StudioRuntimeState &state, std::chrono::milliseconds grace) {
  std::vector<std::shared_ptr<StudioRunner>> runners;
  {
    auto held = state.sessions.lock();
    if (!held.ok()) return;
    for (auto &[id, session] : **held) {
      // Entries without a runner are passed over, since stop_together follows each pointer without
      // a check.
      if (session.runner) runners.push_back(std::move(session.runner));
    }
    (*held)->clear();
  }
  // Outside the block above, so the lock is free while the groups end.
  stop_runners(std::move(runners), grace);
}

bool studio_serves_preview(StudioRuntimeState &state, std::string_view address) {
  // The comparison is by plain text, so "localhost", "https" or a user name before the host does
  // not match.
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!address.starts_with(kLoopback)) return false;
  auto held = state.sessions.lock();
  if (!held.ok()) return false;
  for (const auto &[id, session] : **held) {
    // Port 0 means that the session has no address to serve from.
    if (session.port == 0) continue;
    // The slash right after the port ends the number: a session on port 4012 does not match an
    // address on 40123.
    const std::string prefix = std::string(kLoopback) + std::to_string(session.port) + "/preview/";
    if (address.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace vc::bridge
