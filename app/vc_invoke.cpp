// vc-invoke: sends commands through the window grant check and the
// dispatcher exactly as a page's call goes, waits for each one's reply and
// prints one line of JSON per reply: {"ok":<value>} or {"error":"<message>"}.
//
//   vc-invoke [--window main|game-dev-map] [--events] <command> '<json arguments>'
//   vc-invoke [--window main|game-dev-map] [--events] --script <file | ->
//
// With --script, every non-blank line of the file (or of standard input for
// "-") is one call: the command name, blanks, then its JSON arguments to the
// end of the line ({} when absent). The calls run one after the other in
// this one process, so state such as a game world carries from line to
// line. A line that cannot be read gets an {"error":...} line of its own.
//
// Exit code 0 whatever the replies; 2 for a usage error of the tool itself.
// With --events, application events are written to standard error, one JSON
// line each: {"event":"<name>","payload":<payload>}.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "app/assets.h"
#include "app/dispatcher.h"
#include "app/startup.h"
#include "base/events.h"
#include "base/task_pool.h"

namespace {

constexpr const char *kUsage =
    "usage: vc-invoke [--window main|game-dev-map] [--events] <command> '<json arguments>'\n"
    "       vc-invoke [--window main|game-dev-map] [--events] --script <file | ->\n";

int usage(const char *message) {
  std::fprintf(stderr, "vc-invoke: %s\n%s", message, kUsage);
  return 2;
}

struct Session {
  vc::app::StateRegistry states;
  std::unique_ptr<vc::app::AppContext> context;
  std::string window;
};

// Routes one call (its arguments already read) and waits on the main loop
// for its reply.
vc::app::Reply call(Session &session, const std::string &command, vc::app::Invoke invoke) {
  std::atomic<bool> done{false};
  vc::app::Reply reply;
  invoke.command = command;
  invoke.window_label = session.window;
  invoke.states = &session.states;
  // Replies reach the main loop, as they do in the program.
  invoke.reply = vc::app::ReplyChannel(command, [&](vc::app::Reply r) {
    vc::post_to_main([&, r = std::move(r)]() mutable {
      reply = std::move(r);
      done = true;
    });
  });
  vc::app::route_call(session.context->permissions, vc::app::CallSource{session.window, true}, std::move(invoke));
  while (!done) vc::run_main_queue(100);
  return reply;
}

void print_line(const std::string &line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string error_line(const std::string &message) {
  return vc::dump_json(vc::OrderedJson{{"error", message}});
}

// One script line: "<command> <json>" with the JSON running to the end.
void run_script_line(Session &session, const std::string &line, std::size_t number) {
  const std::size_t start = line.find_first_not_of(" \t\r");
  const std::size_t name_end = line.find_first_of(" \t\r", start);
  const std::string command = line.substr(start, name_end == std::string::npos ? std::string::npos : name_end - start);
  std::string arg_text = name_end == std::string::npos ? std::string() : line.substr(name_end);
  const std::size_t json_start = arg_text.find_first_not_of(" \t\r");
  const std::size_t json_end = arg_text.find_last_not_of(" \t\r");
  arg_text = json_start == std::string::npos ? "{}" : arg_text.substr(json_start, json_end - json_start + 1);
  vc::app::Invoke invoke;
  if (const vc::Status read = vc::app::read_args(invoke, arg_text); !read.ok()) {
    print_line(error_line("vc-invoke: line " + std::to_string(number) +
                          ": arguments are not JSON: " + read.error()));
    return;
  }
  print_line(vc::app::reply_line(call(session, command, std::move(invoke))));
}

int run_script(Session &session, std::istream &in) {
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    run_script_line(session, line, number);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Session session;
  session.window = "main";
  bool events = false;
  const char *script = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) {
      if (i + 1 >= argc) return usage("--window needs a label");
      session.window = argv[++i];
    } else if (std::strcmp(argv[i], "--events") == 0) {
      events = true;
    } else if (std::strcmp(argv[i], "--script") == 0) {
      if (i + 1 >= argc) return usage("--script needs a file, or - for standard input");
      script = argv[++i];
    } else {
      break;
    }
  }
  std::string command;
  std::string arg_text = "{}";
  vc::app::Invoke invoke;
  std::ifstream file;
  if (script != nullptr) {
    if (argc - i != 0) return usage("--script takes no command of its own");
    if (std::strcmp(script, "-") != 0) {
      file.open(script);
      if (!file) return usage((std::string("cannot read the script ") + script).c_str());
    }
  } else {
    if (argc - i < 1 || argc - i > 2) return usage("expected a command and its JSON arguments");
    command = argv[i];
    if (argc - i == 2) arg_text = argv[i + 1];
    if (const vc::Status read = vc::app::read_args(invoke, arg_text); !read.ok()) {
      return usage(("arguments are not JSON: " + read.error()).c_str());
    }
  }

  vc::app::prepare_process(session.states);
  session.context = vc::app::build_context_on_thread(&vc::app::embedded_assets());

  if (events) {
    vc::set_event_sink([](const std::string &name, const vc::OrderedJson &payload) {
      static std::mutex m;
      std::lock_guard<std::mutex> lock(m);
      vc::OrderedJson line{{"event", name}, {"payload", payload}};
      std::fprintf(stderr, "%s\n", vc::dump_json(line).c_str());
      std::fflush(stderr);
    });
  }

  if (script != nullptr) {
    run_script(session, std::strcmp(script, "-") == 0 ? std::cin : file);
  } else {
    print_line(vc::app::reply_line(call(session, command, std::move(invoke))));
  }
  // Tasks that outlive the replies (none should) are not waited for.
  std::_Exit(0);
}
