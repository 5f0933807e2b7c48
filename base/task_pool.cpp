#include "base/task_pool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace vc {

TaskPool::TaskPool(std::string name, std::size_t max_workers)
    : name_(std::move(name)), max_workers_(std::max<std::size_t>(1, max_workers)) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (auto &t : workers_) t.join();
}

void TaskPool::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ == 0 && workers_.size() < max_workers_) {
    workers_.emplace_back([this] { worker_loop(); });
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
    if (queue_.empty()) return;  // stopping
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
    task = nullptr;
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
}

TaskPool &async_pool() {
  static TaskPool pool("vc-async", std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

TaskPool &blocking_pool() {
  static TaskPool pool("vc-blocking", 64);
  return pool;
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
    batch.swap(g_main_queue);
  }
  for (auto &fn : batch) fn();
  return batch.size();
}

}  // namespace vc
