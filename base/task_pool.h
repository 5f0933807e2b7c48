// The two task pools of the back end and the road back to the main loop.
//  - async_pool(): asynchronous commands and their network I/O.
//  - blocking_pool(): long blocking work (folder analysis) that must not hold
//    up the main thread or the asynchronous workers.
// Workers start on first use and grow up to the pool's limit while every
// worker is busy; idle workers wait for the next task. A pool joins its
// workers when it stops or goes; no worker is ever detached.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cancel.h"

namespace vc {

class TaskPool {
 public:
  TaskPool(std::string name, std::size_t max_workers);
  ~TaskPool();
  TaskPool(const TaskPool &) = delete;
  TaskPool &operator=(const TaskPool &) = delete;

  // Queues a task. Once the pool has stopped, the task is dropped unrun.
  void post(std::function<void()> task);
  // Waits until the queue is empty and every worker is idle.
  void wait_idle();
  // Stops the pool: takes no more tasks, drops those still queued (unrun),
  // waits until `deadline` for the running ones to end and joins the
  // workers. True when every worker was joined; otherwise the workers still
  // busy are joined when the pool goes.
  bool stop(Deadline deadline);
  const std::string &name() const { return name_; }

 private:
  void worker_loop();

  std::string name_;
  std::size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

TaskPool &async_pool();
TaskPool &blocking_pool();

// Stops every pool of the program (TaskPool::stop); the names of those that
// still had work running at the deadline.
std::vector<std::string> stop_all_pools(Deadline deadline);

// The main loop: where replies of synchronous work and every page-facing
// effect run. The desktop shell installs a poster that hands the function to
// the GTK main loop; without one, functions queue until run_main_queue().
using MainPoster = std::function<void(std::function<void()>)>;
void set_main_poster(MainPoster poster);
void post_to_main(std::function<void()> fn);
// Runs queued main-loop functions (headless use): waits up to `timeout_ms`
// for the first one, then runs all that are queued. Returns how many ran.
std::size_t run_main_queue(int timeout_ms);

}  // namespace vc
