// Deadlines and cancel tokens: what bounds every piece of slow work (a child
// process, a request to a local server, a browser, a queued command).
//
// A token is cancelled once and stays so. A token made with child() is
// cancelled with its parent (and may be cancelled alone); every token of the
// program's work descends from program_stop_token(), which the program
// cancels when it begins to shut down.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace vc {

using SteadyClock = std::chrono::steady_clock;

// A point in time by which work must end, or none ("never").
class Deadline {
 public:
  Deadline() = default;  // never
  static Deadline never() { return {}; }
  // `length` from now (a length too long to represent is never).
  static Deadline after(std::chrono::milliseconds length);

  bool is_never() const { return when_ == SteadyClock::time_point::max(); }
  bool expired() const { return !is_never() && SteadyClock::now() >= when_; }
  SteadyClock::time_point when() const { return when_; }
  // The length it was made with (after()); zero for never.
  std::chrono::milliseconds length() const { return length_; }
  // Time left, at least zero; a very long time for never.
  std::chrono::milliseconds remaining() const;
  // The earlier of the two.
  Deadline earlier(const Deadline &other) const { return other.when_ < when_ ? other : *this; }
  // A poll() time-out in milliseconds for waiting until this deadline, at
  // most `cap_ms` (-1: no cap, which waits for ever when the deadline is
  // never).
  int poll_timeout_ms(int cap_ms = -1) const;

 private:
  SteadyClock::time_point when_ = SteadyClock::time_point::max();
  std::chrono::milliseconds length_{0};
};

class CancelToken {
 public:
  // A new token, not cancelled, linked to nothing.
  CancelToken();

  // A new token that is cancelled when this one is (at once when this one
  // already is). Cancelling it leaves this one alone.
  CancelToken child() const;

  void cancel() const;
  bool cancelled() const;

  // A descriptor that becomes readable once the token is cancelled, for
  // poll() beside other descriptors; -1 when the system gives none (then
  // wait in short slices and test cancelled()). Owned by the token.
  int fd() const;

  // Sleeps until the token is cancelled or `until`; true when cancelled.
  bool wait_until(SteadyClock::time_point until) const;
  bool wait_for(std::chrono::milliseconds length) const { return wait_until(SteadyClock::now() + length); }

 private:
  struct State;
  explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Cancelled once, when the program begins to shut down.
const CancelToken &program_stop_token();

// The bounds of one piece of work.
struct Bounds {
  Deadline deadline;
  CancelToken cancel = program_stop_token();

  // What stops the work now: cancelled (kCancelled) or past the deadline
  // (kDeadlineExceeded, "timed out after <n> ms"); none while it may go on.
  std::optional<Error> stopped() const;
};

// "timed out after <n> ms", the text of a deadline that passed.
std::string timed_out_text(std::chrono::milliseconds length);

}  // namespace vc
