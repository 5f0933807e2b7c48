/*
 * Runs posted tasks on worker threads and hands functions back to the main loop. post() queues a
 * task and adds a worker only when none is idle; worker_loop() takes tasks under the pool's mutex
 * but runs them without it. stop() and wait_idle() both wait on the running count that the workers
 * maintain. Pools register themselves in a global list so that stop_all_pools() can reach them.
 * The main-loop half has its own mutex and either forwards to the installed poster or queues.
 */
#include "base/task_pool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace vc {

namespace {

// Every pool of the program, for stop_all_pools().
std::mutex g_pools_mutex;
// The first pool's constructor creates this list, so it outlives pools with static storage, whose
// destructors still erase themselves from it.
std::vector<TaskPool *> &all_pools() {
  static std::vector<TaskPool *> pools;
  return pools;
}

}  // namespace

// A limit of 0 becomes 1, because otherwise no worker would exist to run the tasks.
TaskPool::TaskPool(std::string name, std::size_t max_workers)
    : name_(std::move(name)), max_workers_(std::max<std::size_t>(1, max_workers)) {
  std::lock_guard lock(g_pools_mutex);
  all_pools().push_back(this);
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(g_pools_mutex);
    std::erase(all_pools(), this);
  }
  stop(Deadline::never());
}

bool TaskPool::stop(Deadline deadline) {
  // Declared outside the lock's scope so that the early return below also releases the mutex
  // before the dropped tasks are destroyed.
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> joined;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    work_cv_.notify_all();
    auto idle = [this] { return running_ == 0; };
    if (deadline.is_never()) {
      idle_cv_.wait(lock, idle);
    } else if (!idle_cv_.wait_until(lock, deadline.when(), idle)) {
      // The threads stay in workers_, so a later stop() or the destructor can still join them.
      return false;
    }
    joined.swap(workers_);
  }
  // Dropped tasks go outside the lock: what they own may reply or post.
  dropped.clear();
  // Waking workers need the mutex to see stopping_, so joining while holding it would deadlock.
  for (auto &t : joined) t.join();
  return true;
}

void TaskPool::post(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) {
    lock.unlock();
    return;  // `task` goes unrun
  }
  queue_.push_back(std::move(task));
  // A new worker checks the queue before it first sleeps, so it needs no notification.
  if (idle_ == 0 && workers_.size() < max_workers_) {
    workers_.emplace_back([this] { worker_loop(); });
    // Linux limits thread names to 15 characters plus the terminator and rejects longer ones.
    const std::string thread_name = name_.substr(0, 15);
    pthread_setname_np(workers_.back().native_handle(), thread_name.c_str());
  } else {
    work_cv_.notify_one();
  }
}

void TaskPool::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_cv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::worker_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_ || queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s: task failed: %s\n", name_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: task failed\n", name_.c_str());
    }
    // Destroys what the task captured before it stops counting as running, and without the lock,
    // so those destructors may post again.
    task = nullptr;
    lock.lock();
    --running_;
    if (running_ == 0 && (queue_.empty() || stopping_)) idle_cv_.notify_all();
  }
}

TaskPool &async_pool() {
  // hardware_concurrency() may return 0; the floor of 4 covers that too.
  static TaskPool pool("vc-async", std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

TaskPool &blocking_pool() {
  static TaskPool pool("vc-blocking", 64);
  return pool;
}

std::vector<std::string> stop_all_pools(Deadline deadline) {
  std::vector<TaskPool *> pools;
  {
    std::lock_guard lock(g_pools_mutex);
    // Works on a copy so that the registry is not locked during the waits. The pools share one
    // deadline, so a slow one uses up time of those after it.
    pools = all_pools();
  }
  std::vector<std::string> busy;
  for (TaskPool *pool : pools) {
    if (!pool->stop(deadline)) busy.push_back(pool->name());
  }
  return busy;
}

namespace {
std::mutex g_main_mutex;
std::condition_variable g_main_cv;
MainPoster g_poster;
std::deque<std::function<void()>> g_main_queue;
}  // namespace

void set_main_poster(MainPoster poster) {
  std::lock_guard<std::mutex> lock(g_main_mutex);
  g_poster = std::move(poster);
}

void post_to_main(std::function<void()> fn) {
  MainPoster poster;
  {
    std::lock_guard<std::mutex> lock(g_main_mutex);
    // The poster is copied and called after unlocking, so it may itself call post_to_main().
    poster = g_poster;
    if (!poster) {
      g_main_queue.push_back(std::move(fn));
      g_main_cv.notify_all();
      return;
    }
  }
  poster(std::move(fn));
}

std::size_t run_main_queue(int timeout_ms) {
  std::deque<std::function<void()>> batch;
  {
    std::unique_lock<std::mutex> lock(g_main_mutex);
    g_main_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return !g_main_queue.empty(); });
    // Functions posted while the batch runs land in the emptied queue and wait for the next call.
    batch.swap(g_main_queue);
  }
  for (auto &fn : batch) fn();
  return batch.size();
}

}  // namespace vc
