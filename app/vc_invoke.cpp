// vc-invoke: sends one command through the window grant check and the
// dispatcher exactly as a page's call goes, waits for its one reply and
// prints one line of JSON: {"ok":<value>} or {"error":"<message>"}.
//
//   vc-invoke [--window main|game-dev-map] [--events] <command> '<json arguments>'
//
// Exit code 0 whatever the reply; 2 for a usage error of the tool itself.
// With --events, application events are written to standard error, one JSON
// line each: {"event":"<name>","payload":<payload>}.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/assets.h"
#include "app/dispatcher.h"
#include "app/startup.h"
#include "base/events.h"
#include "base/task_pool.h"

namespace {

int usage(const char *message) {
  std::fprintf(stderr, "vc-invoke: %s\nusage: vc-invoke [--window main|game-dev-map] [--events] <command> '<json arguments>'\n",
               message);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string window = "main";
  bool events = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) {
      if (i + 1 >= argc) return usage("--window needs a label");
      window = argv[++i];
    } else if (std::strcmp(argv[i], "--events") == 0) {
      events = true;
    } else {
      break;
    }
  }
  if (argc - i < 1 || argc - i > 2) return usage("expected a command and its JSON arguments");
  const std::string command = argv[i];
  const std::string arg_text = argc - i == 2 ? argv[i + 1] : "{}";
  auto parsed = vc::parse_json(arg_text);
  if (!parsed.ok()) return usage(("arguments are not JSON: " + parsed.error()).c_str());

  vc::app::StateRegistry states;
  vc::app::prepare_process(states);
  auto context = vc::app::build_context_on_thread(&vc::app::embedded_assets());

  if (events) {
    vc::set_event_sink([](const std::string &name, const vc::OrderedJson &payload) {
      static std::mutex m;
      std::lock_guard<std::mutex> lock(m);
      vc::OrderedJson line{{"event", name}, {"payload", payload}};
      std::fprintf(stderr, "%s\n", vc::dump_json(line).c_str());
      std::fflush(stderr);
    });
  }

  std::atomic<bool> done{false};
  vc::app::Reply reply;
  vc::app::Invoke invoke;
  invoke.command = command;
  invoke.args = std::move(parsed).value();
  invoke.args_text = arg_text;
  invoke.window_label = window;
  invoke.states = &states;
  // Replies reach the main loop, as they do in the program.
  invoke.reply = vc::app::ReplyChannel(command, [&](vc::app::Reply r) {
    vc::post_to_main([&, r = std::move(r)]() mutable {
      reply = std::move(r);
      done = true;
    });
  });
  vc::app::route_call(context->permissions, vc::app::CallSource{window, true}, std::move(invoke));
  while (!done) vc::run_main_queue(100);

  std::printf("%s\n", vc::app::reply_line(reply).c_str());
  std::fflush(stdout);
  // Tasks that outlive the reply (none should) are not waited for.
  std::_Exit(0);
}
