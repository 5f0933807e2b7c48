// Shared support of the page tests: the program under test, a fresh per-user
// world for it, the fixture every page test uses, and helpers that drive its
// pages through WebKitWebDriver. Page tests live in several files of this
// folder; whatever two of them need stands here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/result.h"
#include "config/settings.h"
#include "testing/fake_github.h"
#include "testing/local_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"
#include "testing/webdriver.h"

extern char **environ;

namespace vc::testing {

namespace page_fs = std::filesystem;

// The program a user runs, and the page tests' host of it: the same program
// with the --automation switch that lets WebKitWebDriver drive it.
inline std::string program_path() {
  const char *dir = std::getenv("VC_BINARY_DIR");
  return dir ? std::string(dir) + "/app/vellumcraft" : std::string();
}
inline std::string host_path() {
  const char *dir = std::getenv("VC_BINARY_DIR");
  return dir ? std::string(dir) + "/app/vellumcraft-test-host" : std::string();
}

inline bool on_path(const char *tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A fresh per-user world for the program: HOME and the XDG folders, for
// as long as the object lives.
struct TempHome {
  TempDir dir;
  page_fs::path root{dir.path()};
  ScopedEnv env;
  TempHome() {
    env.set("HOME", root.string());
    env.set("XDG_DATA_HOME", (root / "data").string());
    env.set("XDG_CONFIG_HOME", (root / "config").string());
    env.set("XDG_CACHE_HOME", (root / "cache").string());
  }
};

// Runs a program to its end (or kills it after `timeout_s`); returns its
// exit status, or -1 when it had to be killed. With `stderr_path` its
// standard error goes to that file.
inline int run_program(const std::vector<std::string> &args, int timeout_s, const std::string &stderr_path = "") {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -2;
  for (int i = 0; i < timeout_s * 10; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Whether an instance of the program owns its name on the session bus.
inline bool instance_running() {
  const std::string cmd =
      "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.NameHasOwner " + config::build_settings().app_identifier +
      " 2>/dev/null | grep -q true";
  return std::system(cmd.c_str()) == 0;
}

// Waits until no instance of the program runs, so that each test starts the
// primary instance; false when one still runs after `tries` × 100 ms.
inline bool wait_for_no_instance(int tries = 100) {
  for (int i = 0; i < tries; ++i) {
    if (!instance_running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !instance_running();
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver not installed";
    if (host_path().empty() || !page_fs::exists(host_path())) GTEST_SKIP() << "program not built";
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    wait_for_no_instance();
  }
  void TearDown() override { wait_for_no_instance(); }
};

inline Result<std::unique_ptr<WebDriverSession>> open_program(const std::string &program = host_path()) {
  VC_TRY(auto session, WebDriverSession::start(program, {"--automation"}));
  // Wait until the page has loaded.
  for (int i = 0; i < 100; ++i) {
    auto state = session->execute("return document.readyState");
    if (state.ok() && *state == "complete") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return session;
}

// Polls `script` (a function body returning a value) until it returns
// something other than null, false or "", for at most `tries` × 100 ms.
inline Json poll_page(WebDriverSession &page, const std::string &script, int tries = 100, const Json &args = Json::array()) {
  Json last;
  for (int i = 0; i < tries; ++i) {
    auto value = page.execute(script, args);
    if (value.ok()) {
      last = *value;
      if (!last.is_null() && last != false && last != "") return last;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

inline bool click(WebDriverSession &page, const std::string &selector) {
  auto clicked = page.execute("const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;",
                              Json::array({selector}));
  return clicked.ok() && *clicked == true;
}

// Clicks a button as soon as it exists and is enabled.
inline bool click_when_enabled(WebDriverSession &page, const std::string &selector) {
  return poll_page(page, "const button = document.querySelector(" + Json(selector).dump() +
                             "); if (!button || button.disabled) return false; button.click(); return true;") == true;
}

// Follows a header link to another page: clicks it until `ready` (a
// selector) is on the page, since a click before the page has come alive is
// lost.
inline bool follow_link(WebDriverSession &page, const std::string &href, const std::string &ready) {
  return poll_page(page, "if (document.querySelector(" + Json(ready).dump() +
                             ")) return true; const link = document.querySelector(" +
                             Json("a[href='" + href + "']").dump() + "); if (link) link.click(); return false;") == true;
}

// Sets a field's value as typing would: the page hears an input event.
inline Result<Json> type_into(WebDriverSession &page, const std::string &selector, const std::string &text) {
  return page.execute(R"JS(
    const field = document.querySelector(arguments[0]);
    field.value = arguments[1];
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  )JS", Json::array({selector, text}));
}

// The editor is a CodeMirror view; scripts reach it through its element
// (`.editor-input`, whose `editorView` is the view). This selector is on the
// page once the editor has loaded its workspace and takes text.
inline constexpr const char *kEditorReady = ".editor-input[data-editor-disabled='false'] .cm-content";

// Script returning the editor's text (null while there is no editor).
inline constexpr const char *kEditorText = R"JS(
  const host = document.querySelector(".editor-input");
  return host && host.editorView ? host.editorView.state.doc.toString() : null;
)JS";

// Replaces the editor's text through the view's own API, as one edit (the
// page hears it like typing), once the editor has loaded its workspace.
inline bool type_into_editor(WebDriverSession &page, const std::string &text) {
  if (poll_page(page, "return !!document.querySelector(" + Json(kEditorReady).dump() + ")") != true) return false;
  auto typed = page.execute(R"JS(
    const view = document.querySelector(".editor-input").editorView;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] }, userEvent: "input.type" });
    return view.state.doc.toString() === arguments[0];
  )JS", Json::array({text}));
  return typed.ok() && *typed == true;
}

// The editor's text once it equals `expected`; else the text last seen.
inline Json wait_for_editor_text(WebDriverSession &page, const std::string &expected, int tries = 100) {
  Json last;
  for (int i = 0; i < tries; ++i) {
    auto now = page.execute(kEditorText);
    if (now.ok()) {
      last = *now;
      if (last == expected) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

// Points the program started by this test at `fake` for GitHub's API and web
// addresses, for as long as `env` lives.
inline void send_github_to(ScopedEnv &env, const FakeGithub &fake) {
  env.set("VC_TEST_SETTING_github_api_base", fake.api_base());
  env.set("VC_TEST_SETTING_github_web_base", fake.web_base());
}

// A fake GitHub holding the user "octo" (signed in with `token`) and the
// empty repository octo/notes, with the program pointed at it.
struct OctoNotesOnGithub {
  explicit OctoNotesOnGithub(const std::string &token) {
    fake.add_user("octo", "Octo Cat", token);
    fake.add_repo("octo", "notes");
    send_github_to(env, fake);
  }
  FakeGithub fake;
  ScopedEnv env;
};

// The program with a note in the editor and `provider`'s ("github",
// "gitlab") token stored, on that provider's section of the Sync Center.
inline Result<std::unique_ptr<WebDriverSession>> open_sync_center(
    const std::string &provider, const std::string &token,
    const std::string &note = "# Field notes\n\nThe river rose today.") {
  VC_TRY(auto page, open_program());
  if (!type_into_editor(*page, note)) {
    return Error::internal("the editor took no text");
  }
  if (auto stored = page->invoke(provider + "_auth_set_pat", Json{{"token", token}}); !stored.ok()) {
    return std::move(stored).take_error();
  }
  if (!follow_link(*page, "/sync/", "[data-provider='" + provider + "']")) {
    return Error::internal("the Sync Center's " + provider + " section did not open");
  }
  return page;
}

// Clicks the header's game button, as a user would, and waits for the
// outcome it reports.
inline std::string click_game_button(WebDriverSession &page) {
  auto outcome = page.execute_async(R"JS(
    const done = arguments[0];
    const button = document.querySelector("[data-game-window]");
    if (!button) return done("no button");
    button.removeAttribute("data-outcome");
    button.click();
    const started = Date.now();
    const poll = () => {
      const o = button.getAttribute("data-outcome");
      if (o && o !== "opening") return done(o);
      if (Date.now() - started > 15000) return done("no outcome");
      setTimeout(poll, 50);
    };
    poll();
  )JS");
  return outcome.ok() && outcome->is_string() ? outcome->get<std::string>() : "script failed: " + outcome.error();
}

inline Json window_reply(WebDriverSession &page, const std::string &cmd, const std::string &label) {
  auto reply = page.invoke(cmd, {{"label", label}});
  if (!reply.ok()) return reply.error();
  return reply->contains("ok") ? (*reply)["ok"] : *reply;
}

inline bool switch_to_game_window(WebDriverSession &page) {
  for (int i = 0; i < 50; ++i) {
    auto handles = page.window_handles();
    if (handles.ok()) {
      for (const auto &h : *handles) {
        if (!page.switch_to_window(h).ok()) continue;
        auto path = page.execute("return window.location.pathname");
        if (path.ok() && path->is_string() && path->get<std::string>().starts_with("/game")) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// From a fresh main window: opens the game window with the header's button
// and switches the session to it.
inline bool open_game_window(WebDriverSession &page) {
  return poll_page(page, "return !!document.querySelector('.window-controls')") == true &&
         click_game_button(page) == "created" && switch_to_game_window(page);
}

// Keeps a screenshot of the session's current window beside the build, as a
// test artefact.
inline void keep_screenshot(WebDriverSession &page, const std::string &name) {
  const char *bin = std::getenv("VC_BINARY_DIR");
  EXPECT_TRUE(page.save_screenshot(std::string(bin) + "/" + name).ok()) << name;
}

// A default handler for web, mail and phone addresses in the test's XDG
// folders that writes each address it is given to a file, as a browser
// stand-in. Returns that file.
inline page_fs::path install_fake_opener(const TempHome &home) {
  const page_fs::path opened = home.root / "opened.txt";
  const page_fs::path script = home.root / "opener.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  page_fs::permissions(script, page_fs::perms::owner_all);
  page_fs::create_directories(home.root / "data" / "applications");
  page_fs::create_directories(home.root / "config");
  std::ofstream(home.root / "data" / "applications" / "vc-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
  std::ofstream list(home.root / "config" / "mimeapps.list");
  list << "[Default Applications]\n";
  for (const char *scheme : {"http", "https", "mailto", "tel"}) {
    list << "x-scheme-handler/" << scheme << "=vc-test-opener.desktop\n";
  }
  return opened;
}

// A default handler for folders in the test's XDG folders that writes each
// folder it is asked to open to a file, as a file manager stand-in (the
// test's session bus has no file manager). Returns that file.
inline page_fs::path install_fake_folder_opener(const TempHome &home) {
  const page_fs::path opened = home.root / "folders-opened.txt";
  const page_fs::path script = home.root / "folder-opener.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  page_fs::permissions(script, page_fs::perms::owner_all);
  page_fs::create_directories(home.root / "data" / "applications");
  page_fs::create_directories(home.root / "config");
  std::ofstream(home.root / "data" / "applications" / "vc-test-folders.desktop")
      << "[Desktop Entry]\nType=Application\nName=Folders\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=inode/directory;\n";
  std::ofstream(home.root / "config" / "mimeapps.list")
      << "[Default Applications]\ninode/directory=vc-test-folders.desktop\n";
  return opened;
}

// Waits until the element's text is `expected`; returns the text last seen.
inline Json wait_for_text(WebDriverSession &page, const std::string &selector, const std::string &expected) {
  const Json seen = poll_page(page, R"JS(
    const el = document.querySelector(arguments[0]);
    const text = el ? el.textContent.trim() : null;
    return text === arguments[1] ? text : null;
  )JS", 100, Json::array({selector, expected}));
  if (seen == expected) return seen;
  auto now = page.execute("const el = document.querySelector(arguments[0]); return el ? el.textContent.trim() : null;",
                          Json::array({selector}));
  return now.ok() ? *now : Json(now.error());
}

// The studio's runner of the source tree, with npm and no registry: the same
// package manager on every machine, and nothing reaches the network.
struct SourceTreeStudioRunner {
  ScopedEnv env;
  SourceTreeStudioRunner() {
    env.set("QEL_SANDBOX_RUNNER_SCRIPT", (source_dir() / "scripts/sandbox/runner-server.mjs").string());
    env.set("QEL_PNPM_BIN", "/nonexistent/pnpm");
    env.set("npm_config_offline", "true");
  }
};

// A page of the local machine that counts the requests reaching it.
class CountingPage {
 public:
  CountingPage() {
    server_.server().Get(".*", [this](const httplib::Request &, httplib::Response &res) {
      ++requests_;
      res.set_content("<p id=\"other\">another local page</p>", "text/html");
    });
    server_.start();
  }
  std::string url(const std::string &path = "/") const { return server_.url(path); }
  int requests() const { return requests_.load(); }

 private:
  LocalServer server_;
  std::atomic<int> requests_{0};
};

}  // namespace vc::testing
