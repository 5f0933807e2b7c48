#include "base/events.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vc {
namespace {

std::mutex g_sink_mutex;
std::condition_variable g_sink_idle;
std::shared_ptr<const EventSink> g_sink;
// Calls of a sink now running, on any thread, and on this one.
int g_calls = 0;
thread_local int t_calls = 0;

}  // namespace

void set_event_sink(EventSink sink) {
  auto installed = sink ? std::make_shared<const EventSink>(std::move(sink)) : nullptr;
  std::shared_ptr<const EventSink> old;
  std::unique_lock lock(g_sink_mutex);
  old = std::exchange(g_sink, std::move(installed));
  g_sink_idle.wait(lock, [] { return g_calls == t_calls; });
  // The old sink goes here, after its last call, outside the lock.
  lock.unlock();
  old.reset();
}

void emit_event(const std::string &name, const OrderedJson &payload) {
  std::shared_ptr<const EventSink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    if (!g_sink) return;
    sink = g_sink;
    ++g_calls;
  }
  ++t_calls;
  // The call ends (and this copy of the sink goes) before the count drops,
  // even when the sink throws.
  struct Done {
    std::shared_ptr<const EventSink> &sink;
    ~Done() {
      sink.reset();
      --t_calls;
      {
        std::lock_guard lock(g_sink_mutex);
        --g_calls;
      }
      g_sink_idle.notify_all();
    }
  } done{sink};
  (*sink)(name, payload);
}

}  // namespace vc
