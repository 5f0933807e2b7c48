#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/exit_guard.h"
#include "base/text.h"

extern char **environ;

namespace vc {
namespace {

Error os_error(int error_number) { return Error::from_errno(error_number, os_error_text(error_number)); }

std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> out;
  out.reserve(strings.size() + 1);
  for (auto &s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Everything the child needs, made before the fork: after it, the child may
// only make system calls.
struct Plan {
  std::string program;
  std::vector<std::string> arg_strings, env_strings;
  std::vector<char *> argv, envp;
  std::string working_dir;
  // {our descriptor, the child's number}, standard streams included.
  std::vector<std::pair<int, int>> fds;
};

// The child's side of the fork, from the fork to exec. Only async-signal-
// safe calls: the other threads of the program may hold any lock.
[[noreturn]] void exec_child(const Plan &plan, pid_t parent, int report_fd) {
  auto fail = [&](int error_number) {
    (void)!::write(report_fd, &error_number, sizeof error_number);
    ::_exit(127);
  };
  // Default handling of every signal; the mask (all blocked on the starting
  // thread) is cleared just before exec.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
  }
  // A session of its own: its own process group, and no terminal to prompt
  // on.
  if (::setsid() < 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127);  // the program is already gone

  // Move every source above the highest target first, so that placing one
  // descriptor never overwrites a source still to be placed.
  int highest = 2;
  for (const auto &[from, to] : plan.fds) highest = std::max(highest, to);
  int moved[64];
  const std::size_t count = std::min<std::size_t>(plan.fds.size(), 64);
  for (std::size_t i = 0; i < count; ++i) {
    moved[i] = ::fcntl(plan.fds[i].first, F_DUPFD_CLOEXEC, highest + 1);
    if (moved[i] < 0) fail(errno);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (::dup2(moved[i], plan.fds[i].second) < 0) fail(errno);
  }
  // Nothing else of ours reaches the program: every other descriptor is
  // closed on exec (libraries do not all open theirs so).
  for (int fd = 3; fd <= highest; ++fd) {
    bool mapped = false;
    for (std::size_t i = 0; i < count; ++i) mapped = mapped || plan.fds[i].second == fd;
    if (!mapped) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (::syscall(SYS_close_range, static_cast<unsigned>(highest + 1), ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
    for (int fd = highest + 1; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (!plan.working_dir.empty() && ::chdir(plan.working_dir.c_str()) != 0) fail(errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  fail(errno);
  ::_exit(127);
}

// The one thread that starts children: a child's parent-death signal
// follows the thread that forked it, so that thread must live as long as
// the program. All signals are blocked on it, so that none is handled in a
// child between fork and exec.
class Launcher {
 public:
  static Launcher &get() {
    static Launcher launcher;
    return launcher;
  }

  // Runs `job` on the launcher's thread and waits for it.
  void run(const std::function<void()> &job) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { loop(); });
      pthread_setname_np(thread_.native_handle(), "vc-launcher");
    }
    bool done = false;
    jobs_.push_back({&job, &done});
    wake_.notify_one();
    finished_.wait(lock, [&] { return done; });
  }

 private:
  struct Job {
    const std::function<void()> *job;
    bool *done;
  };
  ~Launcher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void loop() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      Job job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      (*job.job)();
      lock.lock();
      *job.done = true;
      finished_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<Job> jobs_;
  std::thread thread_;
  bool stopping_ = false;
};

Result<UniqueFd> open_null(int flags) {
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  return UniqueFd(fd);
}

struct PipePair {
  UniqueFd read, write;
};
Result<PipePair> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return PipePair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

int wait_status_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool leader_exited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

std::uint32_t ExitStatus::code() const {
  if (WIFEXITED(wait_status)) return static_cast<std::uint32_t>(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(wait_status));
  return 1;
}

Result<Child> launch(LaunchOptions options) {
  Plan plan;
  plan.program = std::move(options.program);
  if (plan.program.empty()) return os_error(ENOENT);
  plan.arg_strings = std::move(options.args);
  if (plan.arg_strings.empty()) plan.arg_strings.push_back(plan.program);
  if (options.environment) {
    plan.env_strings = std::move(*options.environment);
  } else {
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) plan.env_strings.emplace_back(*e);
  }
  plan.argv = pointers(plan.arg_strings);
  plan.envp = pointers(plan.env_strings);
  plan.working_dir = std::move(options.working_dir);

  // Our ends and the child's ends of its standard streams.
  Child child;
  std::vector<UniqueFd> child_ends;
  auto stream = [&](ChildStdio how, int number, bool child_reads, UniqueFd &ours) -> Status {
    if (how == ChildStdio::kInherit) {
      plan.fds.emplace_back(number, number);
      return {};
    }
    if (how == ChildStdio::kNull) {
      VC_TRY(UniqueFd null, open_null(child_reads ? O_RDONLY : O_WRONLY));
      plan.fds.emplace_back(null.get(), number);
      child_ends.push_back(std::move(null));
      return {};
    }
    VC_TRY(PipePair pipe, make_pipe());
    plan.fds.emplace_back(child_reads ? pipe.read.get() : pipe.write.get(), number);
    child_ends.push_back(std::move(child_reads ? pipe.read : pipe.write));
    ours = std::move(child_reads ? pipe.write : pipe.read);
    return {};
  };
  VC_TRY_STATUS(stream(options.input, 0, true, child.input_));
  VC_TRY_STATUS(stream(options.output, 1, false, child.output_));
  if (!options.error_file.empty()) {
    const int fd = ::open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return os_error(errno);
    plan.fds.emplace_back(fd, 2);
    child_ends.emplace_back(fd);
  } else {
    VC_TRY_STATUS(stream(options.error, 2, false, child.error_));
  }
  for (const auto &mapping : options.extra_fds) plan.fds.push_back(mapping);
  if (plan.fds.size() > 64) return Error::invalid_argument("Too many descriptors for a child");

  VC_TRY(PipePair report, make_pipe());
  pid_t pid = -1;
  int start_error = 0;
  Launcher::get().run([&] {
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) exec_child(plan, parent, report.write.get());
    if (pid < 0) start_error = errno;
  });
  if (pid < 0) return os_error(start_error);
  exit_guard_watch_group(pid);
  child.pid_ = pid;
  child.stop_grace_ = options.stop_grace;
  child.pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (child.pidfd_.valid()) ::fcntl(child.pidfd_.get(), F_SETFD, FD_CLOEXEC);

  // The report pipe closes at exec (after the child has made its session and
  // group); before that, a failing child writes its errno into it.
  report.write.reset();
  child_ends.clear();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report.read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    child.reap();
    child.pid_ = -1;
    return os_error(child_errno);
  }
  return child;
}

Child::Child(Child &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      stop_grace_(other.stop_grace_),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child &Child::operator=(Child &&other) noexcept {
  if (this != &other) {
    if (valid() && !status_) terminate();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
    stop_grace_ = other.stop_grace_;
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() {
  if (valid() && !status_) terminate();
}

bool Child::exited() const {
  if (status_) return true;
  if (!valid()) return true;
  return leader_exited(pid_);
}

ExitStatus Child::reap() {
  if (status_) return *status_;
  // The leader is not reaped yet, so its group's number is still ours.
  ::kill(-pid_, SIGKILL);
  exit_guard_forget_group(pid_);
  status_ = ExitStatus{wait_status_of(pid_)};
  pidfd_.reset();
  return *status_;
}

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  if (!valid() || !leader_exited(pid_)) return std::nullopt;
  return reap();
}

Result<ExitStatus> Child::wait(const Bounds &bounds) {
  while (true) {
    if (auto status = try_wait()) return *status;
    if (auto stop = bounds.stopped()) return std::move(*stop);
    pollfd fds[2];
    nfds_t count = 0;
    if (pidfd_.valid()) fds[count++] = {pidfd_.get(), POLLIN, 0};
    const int cancel_fd = bounds.cancel.fd();
    if (cancel_fd >= 0) fds[count++] = {cancel_fd, POLLIN, 0};
    // Without a pidfd or a cancel descriptor, look again every few ms.
    const int cap = pidfd_.valid() && cancel_fd >= 0 ? -1 : 20;
    (void)::poll(fds, count, bounds.deadline.poll_timeout_ms(cap));
  }
}

void Child::signal_group(int signal) const {
  if (valid() && !status_) ::kill(-pid_, signal);
}

ExitStatus Child::terminate(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  if (!valid()) return ExitStatus{};
  Child *self = this;
  terminate_all(std::span<Child *const>(&self, 1), grace);
  return *status_;
}

void terminate_all(std::span<Child *const> children, std::chrono::milliseconds grace) {
  std::vector<Child *> running;
  for (Child *c : children) {
    if (c != nullptr && c->valid() && !c->status_) running.push_back(c);
  }
  for (Child *c : running) {
    if (!leader_exited(c->pid_)) ::kill(-c->pid_, SIGTERM);
  }
  const auto until = SteadyClock::now() + grace;
  while (SteadyClock::now() < until) {
    bool all = true;
    for (Child *c : running) all = all && leader_exited(c->pid_);
    if (all) break;
    std::vector<pollfd> fds;
    for (Child *c : running) {
      if (c->pidfd_.valid() && !leader_exited(c->pid_)) fds.push_back({c->pidfd_.get(), POLLIN, 0});
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    const int slice = static_cast<int>(std::clamp<long long>(left, 0, fds.size() == running.size() ? 1000 : 10));
    (void)::poll(fds.data(), fds.size(), slice);
  }
  // Whatever is left of each group is killed as its leader is reaped.
  for (Child *c : running) c->reap();
}

std::optional<std::string> find_program(std::string_view name, std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (start <= path_value.size()) {
    const std::size_t colon = std::min(path_value.find(':', start), path_value.size());
    const std::string_view entry = path_value.substr(start, colon - start);
    const std::string candidate = (entry.empty() ? std::string(".") : std::string(entry)) + "/" + std::string(name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = colon + 1;
  }
  return std::nullopt;
}

namespace {

// The children kept in the background and the thread that watches them.
class Background {
 public:
  static Background &get() {
    static Background keeper;
    return keeper;
  }

  void keep(Child child, Deadline deadline) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;  // stopping: the Child ends as it goes
    kept_.push_back({std::move(child), deadline});
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { watch(); });
      pthread_setname_np(thread_.native_handle(), "vc-background");
    }
    wake_.cancel();
    wake_ = CancelToken();
  }

  void stop(std::chrono::milliseconds grace) {
    std::vector<Kept> left;
    std::thread watcher;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      left.swap(kept_);
      watcher = std::move(thread_);
      wake_.cancel();
    }
    if (watcher.joinable()) watcher.join();
    std::vector<Child *> children;
    for (Kept &k : left) children.push_back(&k.child);
    terminate_all(children, grace);
    // Children kept from now on (by work that outlived the stop) get a
    // watcher again; the program's end ends them.
    std::lock_guard lock(mutex_);
    stopped_ = false;
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }

  ~Background() { stop(std::chrono::milliseconds(0)); }

 private:
  struct Kept {
    Child child;
    Deadline deadline;
  };

  void watch() {
    while (true) {
      std::vector<pollfd> fds;
      std::vector<Kept> expired;
      Deadline next;
      CancelToken wake;
      {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // Reap what has exited; take out what has run out of time.
        for (auto it = kept_.begin(); it != kept_.end();) {
          if (it->child.try_wait()) {
            it = kept_.erase(it);
          } else if (it->deadline.expired()) {
            expired.push_back(std::move(*it));
            it = kept_.erase(it);
          } else {
            next = next.earlier(it->deadline);
            if (it->child.exit_fd() >= 0) fds.push_back({it->child.exit_fd(), POLLIN, 0});
            ++it;
          }
        }
        wake = wake_;
      }
      if (!expired.empty()) {
        for (Kept &k : expired) k.child.terminate();
        continue;
      }
      if (wake.fd() >= 0) fds.push_back({wake.fd(), POLLIN, 0});
      (void)::poll(fds.data(), fds.size(), next.poll_timeout_ms(1000));
    }
  }

  std::mutex mutex_;
  std::vector<Kept> kept_;
  std::thread thread_;
  CancelToken wake_;
  bool stopped_ = false;
};

}  // namespace

void keep_in_background(Child child, Deadline deadline) { Background::get().keep(std::move(child), deadline); }

void stop_background_children(std::chrono::milliseconds grace) { Background::get().stop(grace); }

std::size_t background_children() { return Background::get().size(); }

}  // namespace vc
