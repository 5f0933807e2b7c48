// Shared by the app tests: calls through the grant check and the dispatcher
// in this process, and runs of the vc-invoke tool.
#pragma once

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/permissions.h"
#include "app/state_registry.h"
#include "base/task_pool.h"

namespace vc::app::test {

// Every entry of the command table, group by group.
inline std::vector<const CommandEntry *> served_entries() {
  std::vector<const CommandEntry *> entries;
  for (auto group : command_groups()) {
    for (const CommandEntry &entry : group) entries.push_back(&entry);
  }
  return entries;
}

// The names of the commands the dispatcher serves.
inline std::vector<std::string> served_commands() {
  std::vector<std::string> names;
  for (const CommandEntry *entry : served_entries()) names.emplace_back(entry->name);
  return names;
}

// Fresh managed states and the embedded permission data.
struct CallHarness {
  StateRegistry states;
  PermissionData permissions = build_permission_data();
  CallHarness() { EXPECT_TRUE(register_app_states(states).ok()); }

  // Routes one call as a page of `window` makes it and waits for its one reply.
  Reply call(const std::string &window, const std::string &command, const std::string &args_json,
             bool local = true) {
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto reply = std::make_shared<Reply>();
    Invoke inv;
    inv.command = command;
    EXPECT_TRUE(read_args(inv, args_json).ok()) << args_json;
    inv.window_label = window;
    inv.states = &states;
    inv.reply = ReplyChannel(command, [replies, reply](Reply r) {
      *reply = std::move(r);
      ++*replies;
    });
    route_call(permissions, CallSource{window, local}, std::move(inv));
    for (int i = 0; i < 500 && replies->load() == 0; ++i) run_main_queue(10);
    EXPECT_EQ(replies->load(), 1);
    return *reply;
  }
};

struct ToolRun {
  std::string out;
  int status = -1;  // exit code
};

// Runs "vc-invoke <args>" (the arguments as shell words) and returns its
// standard output and exit code; skips when ctest did not name the tool.
inline ToolRun run_vc_invoke(const std::string &args) {
  const char *tool = std::getenv("VC_INVOKE");
  ToolRun run;
  if (tool == nullptr) return run;
  FILE *p = popen((std::string(tool) + " " + args).c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) run.out += buf;
  const int status = pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

#define VC_REQUIRE_VC_INVOKE() \
  if (std::getenv("VC_INVOKE") == nullptr) GTEST_SKIP() << "VC_INVOKE not set (run through ctest)"

}  // namespace vc::app::test
