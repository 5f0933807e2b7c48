/*
 * Implements deadlines on the steady clock and tokens that spread a cancel. Copies of a token
 * share one State; cancelling it sets a flag once, makes the poll descriptor readable, wakes
 * sleepers and then passes the cancel to linked children. The State's mutex guards the descriptor,
 * the child list and the setting of the flag, so a cancel that races with a wait, a new child or a
 * first fd() is not missed.
 */
#include "base/cancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vc {

struct CancelToken::State {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable changed;
  int event_fd = -1;  // made on first use of fd()
  std::vector<std::weak_ptr<State>> children;
  std::size_t prune_at = 16;

  ~State() {
    if (event_fd >= 0) ::close(event_fd);
  }

  void cancel() {
    // The children are moved out and cancelled after the lock is released, so no State mutex is
    // held while a child's is taken.
    std::vector<std::weak_ptr<State>> linked;
    {
      std::lock_guard lock(mutex);
      if (cancelled.exchange(true)) return;
      if (event_fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(event_fd, &one, sizeof one);
      }
      linked.swap(children);
    }
    changed.notify_all();
    for (auto &weak : linked) {
      if (auto child = weak.lock()) child->cancel();
    }
  }
};

std::chrono::milliseconds Deadline::remaining() const {
  if (is_never()) return std::chrono::milliseconds::max();
  // Rounded up: with 0.4 ms left this gives 1, not a zero time-out that would make a poll loop
  // spin.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when_ - SteadyClock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

Deadline Deadline::after(std::chrono::milliseconds length) {
  Deadline d;
  d.length_ = length;
  const auto now = SteadyClock::now();
  if (length.count() < 0) length = std::chrono::milliseconds(0);
  // Compared before adding, because now + length could overflow.
  if (length >= std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::time_point::max() - now)) return d;
  d.when_ = now + length;
  return d;
}

int Deadline::poll_timeout_ms(int cap_ms) const {
  if (is_never()) return cap_ms;
  const auto left = remaining().count();
  const long long limit = cap_ms < 0 ? 1 << 30 : cap_ms;
  return static_cast<int>(std::min<long long>(left, limit));
}

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

CancelToken CancelToken::child() const {
  auto made = std::make_shared<State>();
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled.load()) {
    made->cancelled = true;
    return CancelToken(std::move(made));
  }
  auto &list = state_->children;
  // Dead links are dropped only when the list reaches prune_at, which keeps the cost per child
  // low: 10 live children left set the next sweep at 20.
  if (list.size() >= state_->prune_at) {
    std::erase_if(list, [](const std::weak_ptr<State> &w) { return w.expired(); });
    state_->prune_at = std::max<std::size_t>(16, list.size() * 2);
  }
  list.push_back(made);
  return CancelToken(std::move(made));
}

void CancelToken::cancel() const { state_->cancel(); }

bool CancelToken::cancelled() const { return state_->cancelled.load(); }

int CancelToken::fd() const {
  std::lock_guard lock(state_->mutex);
  if (state_->event_fd < 0) {
    // A token already cancelled starts the counter at 1, so the descriptor is readable at once.
    state_->event_fd = ::eventfd(state_->cancelled.load() ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  return state_->event_fd;
}

bool CancelToken::wait_until(SteadyClock::time_point until) const {
  std::unique_lock lock(state_->mutex);
  auto cancelled = [&] { return state_->cancelled.load(); };
  if (until == SteadyClock::time_point::max()) {
    state_->changed.wait(lock, cancelled);
    return true;
  }
  return state_->changed.wait_until(lock, until, cancelled);
}

const CancelToken &program_stop_token() {
  static const CancelToken token;
  return token;
}

std::optional<Error> Bounds::stopped() const {
  // Cancellation is reported first when both bounds have been reached.
  if (cancel.cancelled()) return Error::cancelled();
  if (deadline.expired()) return Error::deadline_exceeded(timed_out_text(deadline.length()));
  return std::nullopt;
}

std::string timed_out_text(std::chrono::milliseconds length) {
  return "timed out after " + std::to_string(length.count()) + " ms";
}

}  // namespace vc
