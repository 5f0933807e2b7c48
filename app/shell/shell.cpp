#include "app/shell/shell.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/assets.h"
#include "app/shell/event_delivery.h"
#include "app/shell/gobject_ptr.h"
#include "app/shell/plugins.h"
#include "app/shell/signals.h"
#include "app/shell/url_scheme.h"
#include "app/shell/windows.h"
#include "app/startup.h"
#include "base/events.h"
#include "base/task_pool.h"
#include "config/settings.h"

namespace vc::app::shell {
namespace {

struct Running {
  std::unique_ptr<StateRegistry> states;
  std::unique_ptr<AppContext> context;
  bool set_up = false;
  bool work_stopped = true;
};

Running &running() {
  static Running r;
  return r;
}

// The windows the configuration creates at start, then the setup hook.
void ensure_started() {
  Running &r = running();
  if (r.set_up) return;
  r.set_up = true;
  if (Status created = create_start_windows(); !created.ok()) {
    std::fprintf(stderr, "error while running vellumcraft application: %s\n", created.error().c_str());
    std::exit(101);
  }
  Status hook = register_url_schemes(configured_schemes(), current_executable());
  if (!hook.ok()) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", hook.error().c_str());
    std::exit(101);
  }
}

void on_activate(GApplication *, gpointer) {
  if (running().set_up) {
    if (ShellWindow *main = find_window("main")) gtk_window_present(main->window);
    return;
  }
  ensure_started();
}

// The program's work ends with its windows: commands are cancelled, child
// processes ended, the studio's runners stopped and their folders removed.
void on_shutdown(GApplication *, gpointer) {
  if (Running &r = running(); r.states) r.work_stopped = stop_work(*r.states);
}

// Links of our schemes, from the command line of this or a second start.
void on_open(GApplication *, GFile **files, gint n_files, const gchar *, gpointer) {
  ensure_started();
  const auto schemes = configured_schemes();
  Json urls = Json::array();
  for (gint i = 0; i < n_files; ++i) {
    const GCharPtr uri(g_file_get_uri(files[i]));
    if (auto link = our_link(uri ? uri.get() : "", schemes); link.ok()) {
      urls.push_back(*link);
    } else if (!link.error().empty()) {
      std::fprintf(stderr, "vellumcraft: %s\n", link.error().c_str());
    }
  }
  if (!urls.empty()) deliver_event("deep-link://new-url", urls);
}

gint on_local_options(GApplication *, GVariantDict *options, gpointer) {
  if (g_variant_dict_contains(options, "automation")) {
    set_automation_mode(true);
  }
  return -1;
}

// Arguments that are not UTF-8 text: none can be a link of ours, and GLib
// would refuse them with a critical warning when it hands them to the running
// instance. They are left out with a message.
std::vector<char *> utf8_arguments(int argc, char **argv) {
  std::vector<char *> out;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && !g_utf8_validate(argv[i], -1, nullptr)) {
      std::fprintf(stderr, "vellumcraft: an argument that is not UTF-8 text was ignored\n");
      continue;
    }
    out.push_back(argv[i]);
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace

int run_application(std::unique_ptr<StateRegistry> states, int argc, char **argv, RunOptions options) {
  Running &r = running();
  r.states = std::move(states);

  const auto app =
      adopt_object(gtk_application_new(config::build_settings().app_identifier.c_str(), G_APPLICATION_HANDLES_OPEN));
  install_plugins();
  r.context = build_context_on_thread(&embedded_assets());
  init_windows(app.get(), r.context.get(), r.states.get());

  // Work from other threads reaches the GTK main loop in posting order.
  install_main_poster();
  set_event_sink([](const std::string &name, const OrderedJson &payload) {
    post_to_main([name, payload] { deliver_event(name, payload); });
  });

  if (options.offer_automation) {
    g_application_add_main_option(G_APPLICATION(app.get()), "automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Let a WebDriver control the windows (testing)", nullptr);
    connect_signal(G_APPLICATION(app.get()), signals::kHandleLocalOptions, on_local_options);
  }
  connect_signal(G_APPLICATION(app.get()), signals::kActivate, on_activate);
  connect_signal(G_APPLICATION(app.get()), signals::kOpen, on_open);
  connect_signal(G_APPLICATION(app.get()), signals::kShutdown, on_shutdown);
  std::vector<char *> args = utf8_arguments(argc, argv);
  const int status = g_application_run(G_APPLICATION(app.get()), static_cast<int>(args.size()) - 1, args.data());
  if (!r.work_stopped) {
    // A task still runs: leave now rather than destroy what it uses.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace vc::app::shell
