/*
 * Tests the task pool, the event sink, cancel tokens, deadlines and the main queue, all of which
 * are about threads waiting for each other. Most of the timing is controlled by a gate: a task or
 * sink blocks on a shared future, the test checks the state while it is held, and then sets the
 * promise to let it go on. Flags and counters touched by several threads are atomic.
 */
#include "base/task_pool.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "base/cancel.h"
#include "base/events.h"

namespace vc {
namespace {

TEST(TaskPool, RunsTasksConcurrentlyUpToItsLimit) {
  TaskPool pool("test-pool", 4);
  std::atomic<int> running{0}, peak{0}, done{0};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  for (int i = 0; i < 8; ++i) {
    pool.post([&] {
      const int now = ++running;
      int seen = peak.load();
      // Raises peak to the highest count seen; a failed exchange reloads seen, so the loop ends
      // once another thread has stored a value at least as high.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      gate.wait();
      --running;
      ++done;
    });
  }
  // Let the workers start before releasing them.
  for (int i = 0; i < 200 && peak.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above gives up after about 200 × 5 ms, so a pool that starts too few workers fails
  // the peak check instead of hanging.
  release.set_value();
  pool.wait_idle();
  EXPECT_EQ(done.load(), 8);
  // Eight tasks were posted, but four block every worker at the gate, so the others cannot raise
  // the peak.
  EXPECT_EQ(peak.load(), 4);
}

TEST(TaskPool, AThrowingTaskDoesNotKillTheWorker) {
  TaskPool pool("test-pool", 1);
  std::atomic<bool> ran{false};
  pool.post([] { throw std::runtime_error("boom"); });
  // With a single worker, this task runs on the same thread that caught the exception.
  pool.post([&] { ran = true; });
  pool.wait_idle();
  EXPECT_TRUE(ran.load());
}

// Stopping drops what is still queued, waits for what runs, and refuses what
// comes later; a task still running at the deadline keeps its worker.
TEST(TaskPool, StopDropsQueuedTasksAndWaitsForRunningOnes) {
  TaskPool pool("test-pool", 1);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  pool.post([&] {
    started = true;
    gate.wait();
    ++ran;
  });
  // The only worker is held at the gate, so these three are still queued when stop() is called.
  for (int i = 0; i < 3; ++i) pool.post([&] { ++ran; });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Times out because the gate is closed, yet the queued tasks are already dropped by then.
  EXPECT_FALSE(pool.stop(Deadline::after(std::chrono::milliseconds(50))));
  release.set_value();
  // A second stop() picks up the worker that the first one had to leave behind.
  EXPECT_TRUE(pool.stop(Deadline::after(std::chrono::seconds(5))));
  pool.post([&] { ++ran; });
  // Only the gated task counted: three were dropped from the queue and one was refused.
  EXPECT_EQ(ran.load(), 1);
}

// Replacing or clearing the sink returns only once no call of the old one
// still runs, so that what the old sink used may go.
TEST(EventSink, ClearingWaitsForCallsInFlight) {
  std::atomic<bool> inside{false}, finished{false};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  set_event_sink([&](const std::string &, const OrderedJson &) {
    inside = true;
    gate.wait();
    finished = true;
  });
  std::thread emitter([] { emit_event("x", OrderedJson::object()); });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread clearer([] { set_event_sink(nullptr); });
  // Gives the clearing thread time to enter set_event_sink() while the sink is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(finished.load());
  release.set_value();
  clearer.join();
  // Must be checked before the emitter is joined; after that join it would hold even if clearing
  // had not waited.
  EXPECT_TRUE(finished.load());
  emitter.join();
  // A sink may clear itself without waiting for its own call.
  set_event_sink([](const std::string &, const OrderedJson &) { set_event_sink(nullptr); });
  // The sink removes itself during this call, which would hang if clearing also waited for the
  // caller's own call.
  emit_event("y", OrderedJson::object());
  emit_event("z", OrderedJson::object());  // dropped
}

TEST(CancelToken, ChildrenFollowTheirParentAndTheDescriptorWakesPoll) {
  CancelToken parent;
  CancelToken child = parent.child();
  CancelToken grandchild = child.child();
  CancelToken alone = parent.child();
  // Cancelling travels down only: neither the parent nor its other child is affected.
  alone.cancel();
  EXPECT_FALSE(parent.cancelled());
  EXPECT_FALSE(child.cancelled());
  const int fd = grandchild.fd();
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  // A zero timeout just looks: the descriptor is not readable before the cancel.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    parent.cancel();
  });
  // The cancel comes from another thread and two levels up, and must still wake this poll well
  // before its 5 seconds are over.
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  later.join();
  EXPECT_TRUE(child.cancelled());
  EXPECT_TRUE(grandchild.wait_for(std::chrono::milliseconds(0)));
  EXPECT_TRUE(parent.child().cancelled());  // made after the cancel
  EXPECT_FALSE(CancelToken().wait_for(std::chrono::milliseconds(10)));
}

TEST(Deadline, NeverAfterAndBounds) {
  EXPECT_TRUE(Deadline::never().is_never());
  EXPECT_FALSE(Deadline::never().expired());
  // poll() takes -1 as "no time limit"; with a cap given, as on the next line, the cap is used
  // instead.
  EXPECT_EQ(Deadline::never().poll_timeout_ms(), -1);
  EXPECT_EQ(Deadline::never().poll_timeout_ms(20), 20);
  // Adding the largest duration to the current time would overflow, so it has to count as no
  // deadline.
  EXPECT_TRUE(Deadline::after(std::chrono::milliseconds::max()).is_never());
  const Deadline soon = Deadline::after(std::chrono::milliseconds(0));
  EXPECT_TRUE(soon.expired());
  EXPECT_EQ(soon.poll_timeout_ms(), 0);
  EXPECT_EQ(Deadline::never().earlier(soon).when(), soon.when());
  Bounds bounds{Deadline::after(std::chrono::milliseconds(5)), CancelToken()};
  EXPECT_FALSE(bounds.stopped());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The message names the limit that was set, 5 ms, not the 10 ms or more that really passed.
  EXPECT_EQ(bounds.stopped()->message, "timed out after 5 ms");
  bounds.cancel.cancel();
  // The deadline has passed as well, so this shows that a cancel takes precedence over a timeout.
  EXPECT_EQ(bounds.stopped()->code, ErrorCode::kCancelled);
}

TEST(MainQueue, PostedFunctionsRunOnTheLoopingThread) {
  std::atomic<bool> ran{false};
  std::thread::id where;
  // Takes the whole round trip: a pool worker posts the inner function, and the loop below runs it
  // on the test's thread.
  async_pool().post([&] { post_to_main([&] { where = std::this_thread::get_id(); ran = true; }); });
  while (!ran) run_main_queue(50);
  EXPECT_EQ(where, std::this_thread::get_id());
}

}  // namespace
}  // namespace vc
