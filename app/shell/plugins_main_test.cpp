// Entry of the plugin tests: private XDG folders for the whole run (set
// before GLib reads them), GTK on the display when there is one, the
// application context, the main-loop poster and the plugins.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/context.h"
#include "app/dispatcher.h"
#include "app/shell/event_delivery.h"
#include "app/shell/plugin_test_support.h"
#include "app/shell/plugins.h"
#include "app/shell/windows.h"
#include "base/task_pool.h"
#include "testing/temp_dir.h"

namespace vc::app::shell::plugin_test {
namespace {
bool g_display = false;
std::string g_root;
}  // namespace

bool have_display() { return g_display; }
const std::string &test_root() { return g_root; }

bool pump_until(const std::function<bool()> &done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

namespace {
void route(const std::string &command, const Json &args, const std::string &window, bool grant,
           std::function<void(CallResult)> done) {
  Invoke inv;
  inv.command = command;
  // As text, the way a page's arguments arrive.
  inv.args = Json::parse(args.dump());
  inv.window_label = window;
  inv.reply = ReplyChannel(command, [done = std::move(done)](Reply r) {
    done(CallResult{r.ok, std::move(r.value), true});
  });
  if (!grant) return route_call(app_context().permissions, CallSource{window, true}, std::move(inv));
  PermissionData permissions = app_context().permissions;
  permissions.granted[command].push_back(GrantEntry{true, {window}, {}, {}});
  route_call(permissions, CallSource{window, true}, std::move(inv));
}
}  // namespace

void call_async(const std::string &command, const Json &args, std::function<void(CallResult)> done,
                const std::string &window) {
  route(command, args, window, false, std::move(done));
}

CallResult call(const std::string &command, const Json &args, const std::string &window, bool grant,
                int timeout_ms) {
  auto state = std::make_shared<std::pair<std::mutex, CallResult>>();
  route(command, args, window, grant, [state](CallResult r) {
    std::lock_guard<std::mutex> lock(state->first);
    state->second = std::move(r);
  });
  pump_until(
      [&] {
        std::lock_guard<std::mutex> lock(state->first);
        return state->second.answered;
      },
      timeout_ms);
  std::lock_guard<std::mutex> lock(state->first);
  return state->second;
}

}  // namespace vc::app::shell::plugin_test

// Under the leak checker: allocations that GTK's font stack (fontconfig,
// Pango, cairo), WebKitGTK and GLib's quark table make once per process and
// never free. Full stacks on every allocation, so that these can be told
// apart from the program's own.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:_dl_init\n";
}
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vc::app::shell;
  namespace fs = std::filesystem;

  const vc::testing::TempDir folder;
  const std::string &root = folder.path();
  plugin_test::g_root = root;
  for (const char *sub : {"data", "config", "cache", "home"}) fs::create_directories(fs::path(root) / sub);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("GTK_USE_PORTAL", "0", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);

  plugin_test::g_display = getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);

  auto context = vc::app::generated_context(nullptr);
  if (!context.ok()) return 2;
  init_windows(nullptr, context->get(), nullptr);
  install_main_poster();
  install_plugins();

  return RUN_ALL_TESTS();
}
