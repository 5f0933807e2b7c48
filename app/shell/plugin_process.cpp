// The "process" plugin: ending and restarting the program.
//
// Commands and their arguments:
//   exit {code?}   ends the program with the exit code (default 0) once the
//                  reply is on its way; resolves null
//   restart {}     starts the program again in place of this process, with
//                  the same executable and command line; resolves null. The
//                  new process is the program's primary instance.
// Both act on the main loop's next turn, after the reply is sent.
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/args.h"
#include "app/startup.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/plugins.h"
#include "app/shell/signals.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

int g_exit_code = 0;

void exit_after_loop(GApplication *, gpointer) {
  std::fflush(nullptr);
  std::exit(g_exit_code);
}

gboolean do_exit(gpointer) {
  GtkApplication *app = gtk_app();
  if (app == nullptr) {
    std::fflush(nullptr);
    std::exit(g_exit_code);
  }
  // The loop ends as on a normal close; a code other than 0 is then the
  // process's exit code.
  if (g_exit_code != 0) {
    connect_signal(G_APPLICATION(app), signals::kShutdown, exit_after_loop, nullptr, {.after = true});
  }
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_REMOVE;
}

// The command line this process was started with.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    args.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

// Gives up the application's name on the session bus and waits until the
// bus confirms it, so that the new process becomes the primary instance
// instead of handing its start to this one as it goes away.
void release_bus_name() {
  GtkApplication *app = gtk_app();
  if (app == nullptr || !g_application_get_is_registered(G_APPLICATION(app)) ||
      g_application_get_is_remote(G_APPLICATION(app))) {
    return;
  }
  GDBusConnection *bus = g_application_get_dbus_connection(G_APPLICATION(app));
  const char *id = g_application_get_application_id(G_APPLICATION(app));
  if (bus == nullptr || id == nullptr) return;
  const GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                     nullptr));
}

gboolean do_restart(gpointer) {
  release_bus_name();
  // The program's work ends as on a close: its children and private folders
  // must not outlive it into the new process.
  if (StateRegistry *states = app_states()) (void)stop_work(*states);
  std::vector<std::string> args = own_command_line();
  if (args.empty()) args.push_back("vellumcraft");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv("/proc/self/exe", argv.data());
  std::perror("vellumcraft: restart failed");
  return G_SOURCE_REMOVE;
}

void exit_program(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const auto code, inv, args.optional_record<std::int64_t>("code", read_i64));
  if (code && (*code < INT_MIN || *code > INT_MAX)) {
    return inv.reply.reject(args.error("code", "the exit code must be a 32-bit integer").message);
  }
  g_exit_code = static_cast<int>(code.value_or(0));
  inv.reply.resolve(OrderedJson());
  g_idle_add(do_exit, nullptr);
}

void restart_program(Invoke &inv) {
  inv.reply.resolve(OrderedJson());
  g_idle_add(do_restart, nullptr);
}

constexpr PluginCommand kCommands[] = {
    {"exit", exit_program},
    {"restart", restart_program},
};

}  // namespace

std::span<const PluginCommand> process_commands() { return kCommands; }

}  // namespace vc::app::shell
