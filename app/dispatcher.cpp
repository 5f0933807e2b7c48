#include "app/dispatcher.h"

#include <memory>
#include <mutex>
#include <new>

#include "app/command_table.h"
#include "app/contract.h"
#include "app/permissions.h"
#include "base/task_pool.h"

namespace vc::app {
namespace {

// Runs an arm so that an exception or an exhausted memory inside a body still
// ends in one reply.
void run_arm(const CommandEntry &entry, Invoke &invoke) {
  try {
    entry.arm(invoke);
  } catch (const std::bad_alloc &) {
    invoke.reply.reject("Command " + invoke.command + " ran out of memory");
  } catch (const std::exception &e) {
    invoke.reply.reject("Command " + invoke.command + " failed: " + e.what());
  } catch (...) {
    invoke.reply.reject("Command " + invoke.command + " failed");
  }
}

// The commands that wait on external tools for seconds or minutes run on the
// queue of their resource: the window stays responsive, and a chat that
// hangs holds up neither the studio nor a clone.
TaskPool &queue_of(Queue queue) {
  static TaskPool chats("vc-chats", 1);
  static TaskPool studio("vc-studio", 4);
  static TaskPool clones("vc-clones", 1);
  static TaskPool rendering("vc-rendering", 2);
  switch (queue) {
    case Queue::Chats:
      return chats;
    case Queue::Studio:
      return studio;
    case Queue::Clones:
      return clones;
    case Queue::Rendering:
    case Queue::None:
      break;
  }
  return rendering;
}

std::mutex g_deadline_mutex;
std::map<std::string, std::chrono::milliseconds, std::less<>> g_deadlines_for_tests;

std::chrono::milliseconds deadline_of(const CommandEntry &entry) {
  std::lock_guard<std::mutex> lock(g_deadline_mutex);
  auto it = g_deadlines_for_tests.find(entry.name);
  return it == g_deadlines_for_tests.end() ? entry.deadline : it->second;
}

std::mutex g_plugins_mutex;
std::map<std::string, PluginHandler> &plugins() {
  static std::map<std::string, PluginHandler> table;
  return table;
}

// With the contract checks on (the tests), the reply passes the check of
// its entry's result type on its way out.
void check_against_contract(const CommandEntry &entry, Invoke &invoke) {
  static std::once_flag started;
  std::call_once(started, start_contract_checks);
  auto inner = std::make_shared<ReplyChannel>(std::move(invoke.reply));
  invoke.reply = ReplyChannel(invoke.command, [&entry, inner](Reply reply) {
    check_reply(entry, reply);
    inner->send(std::move(reply));
  });
}

}  // namespace

bool invoke_handler(Invoke &invoke) {
  const CommandEntry *entry = find_command(invoke.command);
  if (entry == nullptr) return false;
  if (contract_checks_enabled()) check_against_contract(*entry, invoke);
  switch (entry->mode) {
    case Mode::Sync:
      run_arm(*entry, invoke);
      break;
    case Mode::Async:
    case Mode::Blocking: {
      auto owned = std::make_shared<Invoke>(std::move(invoke));
      TaskPool &pool = entry->mode == Mode::Async ? async_pool() : blocking_pool();
      pool.post([entry, owned] { run_arm(*entry, *owned); });
      break;
    }
    case Mode::Queued: {
      auto owned = std::make_shared<Invoke>(std::move(invoke));
      // Its own token, so that the program's stop ends it wherever it is.
      owned->bounds.cancel = program_stop_token().child();
      queue_of(entry->queue).post([entry, owned] {
        // The deadline counts from the start: a command waiting behind
        // another on its queue loses none of its time.
        owned->bounds.deadline = Deadline::after(deadline_of(*entry));
        if (owned->bounds.cancel.cancelled()) return owned->reply.reject(std::string(kCancelledMessage));
        run_arm(*entry, *owned);
      });
      break;
    }
  }
  return true;
}

void set_queued_deadline_for_tests(std::string_view command, std::optional<std::chrono::milliseconds> deadline) {
  std::lock_guard<std::mutex> lock(g_deadline_mutex);
  if (deadline) {
    g_deadlines_for_tests[std::string(command)] = *deadline;
  } else {
    g_deadlines_for_tests.erase(std::string(command));
  }
}

void install_plugin(const std::string &name, PluginHandler handler) {
  std::lock_guard<std::mutex> lock(g_plugins_mutex);
  plugins()[name] = std::move(handler);
}

void route_call(const PermissionData &permissions, const CallSource &source, Invoke invoke) {
  Status allowed = check_call(permissions, source.window_label, source.local_origin, invoke.command);
  if (!allowed.ok()) return invoke.reply.reject(allowed.error());

  constexpr std::string_view kPluginPrefix = "plugin:";
  if (std::string_view(invoke.command).starts_with(kPluginPrefix)) {
    const std::string rest = invoke.command.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    const std::string plugin = rest.substr(0, bar);
    const std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    PluginHandler handler;
    {
      std::lock_guard<std::mutex> lock(g_plugins_mutex);
      auto it = plugins().find(plugin);
      if (it != plugins().end()) handler = it->second;
    }
    if (!handler) return invoke.reply.reject("plugin " + plugin + " not found");
    try {
      handler(command, invoke);
    } catch (const std::exception &e) {
      invoke.reply.reject(std::string("plugin ") + plugin + " failed: " + e.what());
    }
    return;
  }
  if (!invoke_handler(invoke)) invoke.reply.reject("Command " + invoke.command + " not found");
}

}  // namespace vc::app
