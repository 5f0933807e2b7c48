#include "base/task_pool.h"

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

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
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      gate.wait();
      --running;
      ++done;
    });
  }
  // Let the workers start before releasing them.
  for (int i = 0; i < 200 && peak.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  release.set_value();
  pool.wait_idle();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(peak.load(), 4);
}

TEST(TaskPool, AThrowingTaskDoesNotKillTheWorker) {
  TaskPool pool("test-pool", 1);
  std::atomic<bool> ran{false};
  pool.post([] { throw std::runtime_error("boom"); });
  pool.post([&] { ran = true; });
  pool.wait_idle();
  EXPECT_TRUE(ran.load());
}

TEST(MainQueue, PostedFunctionsRunOnTheLoopingThread) {
  std::atomic<bool> ran{false};
  std::thread::id where;
  async_pool().post([&] { post_to_main([&] { where = std::this_thread::get_id(); ran = true; }); });
  while (!ran) run_main_queue(50);
  EXPECT_EQ(where, std::this_thread::get_id());
}

}  // namespace
}  // namespace vc
