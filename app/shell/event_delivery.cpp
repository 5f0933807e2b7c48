#include "app/shell/event_delivery.h"

#include <algorithm>
#include <deque>
#include <map>

#include "app/shell/bridge_script.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/windows.h"
#include "base/task_pool.h"

namespace vc::app::shell {
namespace {

// Events emitted while no page listened for them (deep links), by name.
std::map<std::string, std::deque<OrderedJson>> &held() {
  static std::map<std::string, std::deque<OrderedJson>> events;
  return events;
}

// How many events of one name wait at most: a page that never listens must
// not make them pile up. The oldest give way.
constexpr std::size_t kMaxHeld = 16;

// Events that wait for a listener instead of being dropped.
bool is_held_event(const std::string &name) { return name == "deep-link://new-url"; }

bool listens(const ShellWindow &win, const std::string &event) {
  return std::find(win.listening.begin(), win.listening.end(), event) != win.listening.end();
}

void send_to(ShellWindow *win, const std::string &name, const OrderedJson &payload) {
  const std::string text = dump_json(OrderedJson{{"event", name}, {"payload", payload}});
  // The text goes in as a JSON string literal, never as code.
  const std::string script = "globalThis.__vcBridgeEvent && globalThis.__vcBridgeEvent(" + dump_json(Json(text)) + ")";
  webkit_web_view_evaluate_javascript(win->view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

void install_main_poster() {
  set_main_poster([](std::function<void()> fn) { run_on_idle(std::move(fn)); });
}

void deliver_event(const std::string &name, const OrderedJson &payload, const std::string *target) {
  bool delivered = false;
  for (ShellWindow *win : all_windows()) {
    if (target != nullptr && win->label != *target) continue;
    if (!listens(*win, name)) continue;
    if (!shows_own_page(*win)) continue;
    send_to(win, name, payload);
    delivered = true;
  }
  if (!delivered && is_held_event(name)) {
    auto &waiting = held()[name];
    waiting.push_back(payload);
    while (waiting.size() > kMaxHeld) waiting.pop_front();
  }
}

std::size_t held_events(const std::string &name) {
  auto it = held().find(name);
  return it == held().end() ? 0 : it->second.size();
}

void page_listens(const std::string &label, const std::string &event) {
  ShellWindow *win = find_window(label);
  if (win == nullptr) return;
  if (!listens(*win, event)) win->listening.push_back(event);
  auto it = held().find(event);
  if (it == held().end()) return;
  std::deque<OrderedJson> waiting = std::move(it->second);
  held().erase(it);
  for (const OrderedJson &payload : waiting) send_to(win, event, payload);
}

void page_unlistens(const std::string &label, const std::string &event) {
  ShellWindow *win = find_window(label);
  if (win == nullptr) return;
  win->listening.erase(std::remove(win->listening.begin(), win->listening.end(), event), win->listening.end());
}

}  // namespace vc::app::shell
