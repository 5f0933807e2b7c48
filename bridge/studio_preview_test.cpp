/*
 * Tests the argument reader and the prepare command at two levels. The canned fixture puts a
 * session entry into the table by hand and points it at a local HTTP server whose status and body
 * each test chooses, which reaches odd answers cheaply. The end-to-end fixture opens real sessions
 * and lets the runner script install and build with Node.js and npm inside a temporary folder,
 * then looks at the files, processes and addresses that result. Both collect status events through
 * the event sink, where the runner's own lines mix with those of the command.
 */
#include "bridge/studio_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "base/events.h"
#include "bridge/fake_tools.h"
#include "bridge/git_http_server.h"
#include "bridge/process.h"
#include "bridge/studio_session.h"
#include "testing/local_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"

namespace vc::bridge {
namespace {

namespace fs = std::filesystem;

// Serves as the event sink for as long as it lives and keeps the payloads of studio status events.
// The runner's lines arrive on another thread, so the list is guarded by the mutex. The sink
// captures `this`, so the destructor takes it out before the members go.
class EventLog {
 public:
  EventLog() {
    set_event_sink([this](const std::string &name, const OrderedJson &payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (name == kStudioStatusEvent) events_.push_back(payload);
    });
  }
  ~EventLog() { set_event_sink(nullptr); }
  // "phase progress" of every event sent by the back end itself (the
  // runner's own lines are told apart by their messages).
  std::vector<std::string> phases(const std::vector<std::string> &own_messages) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto &e : events_) {
      for (const auto &m : own_messages) {
        // dump() writes a double with its fraction, so an entry reads "resolving 6.0" and not
        // "resolving 6".
        if (e["message"] == m) out.push_back(e["phase"].get<std::string>() + " " + e["progress"].dump());
      }
    }
    return out;
  }
  // Hands out a copy, so a test can walk the events while a reader thread is still adding to the
  // list.
  std::vector<OrderedJson> all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<OrderedJson> events_;
};

// These must match the texts in studio_prepare_preview word for word. Error texts are not among
// them, so for a failed run phases() lists just the steps reached before the failure.
const std::vector<std::string> kOwnMessages = {
    "Preparing sandbox preview", "Preparing sandbox dependencies", "Installing dependencies",
    "Building sandbox preview",  "Sandbox preview ready",          "Sandbox dependencies ready"};

TEST(StudioPrepareArgsTest, ObjectOrArray) {
  // Covers three rules at once: a null optional member and an absent one take their defaults, and
  // the unknown "extra" is ignored.
  auto object = read_studio_prepare_args(Json::parse(R"({"sessionId":"s","code":"c","files":null,"extra":1})"));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->runtime_mode, "sandbox");
  EXPECT_TRUE(object->files.empty());
  // Each value has a different shape, so a mix-up of two positions would show as a type error or a
  // wrong member.
  auto array = read_studio_prepare_args(
      Json::parse(R"(["s","c",{"a.js":"x"},["d"],"live",[1],[{"m":1}],true])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->deps.dump(), "[\"d\"]");
  EXPECT_TRUE(array->install_only);
  EXPECT_EQ(array->api_mocks.dump(), "[{\"m\":1}]");
  // The expected texts are compared whole. In the first row only "code" is given, and the
  // complaint names the other required member; in the next two the value inside the container is
  // named, not the container.
  struct {
    const char *json;
    const char *error;
  } bad[] = {{R"({"code":"c"})", "missing field `sessionId`"},
             {R"({"sessionId":"s","code":"c","deps":[1]})", "invalid type: integer `1`, expected a string"},
             {R"({"sessionId":"s","code":"c","files":{"a":2}})", "invalid type: integer `2`, expected a string"},
             {R"(["s","c"])", "invalid length 2, expected struct StudioPreparePreviewArgs with 8 elements"}};
  for (const auto &b : bad) EXPECT_EQ(read_studio_prepare_args(Json::parse(b.json)).error(), b.error) << b.json;
}

// The command against canned runner answers.
class StudioPrepareCanned : public ::testing::Test {
 protected:
  // The handler reads `status` and `body` when a request comes in, so prepare can change the
  // answer between calls without a new server. The server has to start before the session is
  // entered, because the entry needs its port.
  StudioPrepareCanned() {
    server.server().Post("/prepare", [this](const httplib::Request &req, httplib::Response &res) {
      last_request = req.body;
      res.status = status;
      res.set_content(body, "application/json");
    });
    server.start();
    // The entry is made by hand with no process behind it; the command reads nothing of it but the
    // port and the token. The lock ends with the constructor, before a test calls the command,
    // which takes it again.
    auto held = state.sessions.lock();
    (**held)["ns_1"] = StudioSession{nullptr, "tok_abc", dir.path(), server.port(), -1};
  }
  // Sets the next answer and runs the command once. The log is emptied first, so what it holds
  // afterwards belongs to this call alone. The blanks around the session id check that it is
  // trimmed before the lookup.
  Result<OrderedJson> prepare(int answer_status, std::string answer, bool install_only = false) {
    status = answer_status;
    body = std::move(answer);
    log.clear();
    StudioPrepareArgs args;
    args.session_id = " ns_1 ";
    args.code = "<template/>";
    args.install_only = install_only;
    return studio_prepare_preview(state, args);
  }
  testing::TempDir dir;
  testing::LocalServer server;
  StudioRuntimeState state;
  EventLog log;
  int status = 200;
  std::string body;
  std::string last_request;
};

TEST_F(StudioPrepareCanned, SuccessAndTheRequestSent) {
  // Several fields have the wrong type on purpose: 3 is dropped from declaredDeps, 7 becomes a
  // record of empty strings, "yes" reads as false and the number 5 as an empty token. The blanks
  // around the URL stay.
  auto ok = prepare(200, R"({"ok":true,"previewUrl":" http://x/ ","declaredDeps":["a",3,"b"],
      "resolvedDeps":[{"name":"a","requested":"1","installed":"1.0.0","status":"installed"},7],
      "installCached":"yes","manager":"npm","bridgeToken":5})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->dump(),
            R"({"previewUrl":" http://x/ ","installOnly":false,"bridgeToken":"","declaredDeps":["a","b"],)"
            R"("resolvedDeps":[{"name":"a","requested":"1","installed":"1.0.0","status":"installed"},)"
            R"({"name":"","requested":"","installed":"","status":""}],"installCached":false,"manager":"npm",)"
            R"("diagnostics":""})");
  // Comparing the text, not the parsed value, pins the order of the keys as well, and shows that
  // unset arguments are sent with their defaults and not left out.
  EXPECT_EQ(last_request,
            R"({"token":"tok_abc","code":"<template/>","files":{},"deps":[],"runtimeMode":"sandbox","tables":[],)"
            R"("apiMocks":[],"installOnly":false})");
  EXPECT_EQ(log.phases(kOwnMessages),
            (std::vector<std::string>{"resolving 6.0", "installing 10.0", "building 85.0", "ready 100.0"}));

  // Install only without a URL: no building step.
  auto deps = prepare(200, R"({"ok":true})", true);
  ASSERT_TRUE(deps.ok()) << deps.error();
  EXPECT_EQ((*deps)["previewUrl"], "");
  EXPECT_EQ(log.phases(kOwnMessages), (std::vector<std::string>{"resolving 6.0", "installing 10.0", "ready 100.0"}));
  // No runner process is sending lines here, so the last event is known to be the command's own.
  EXPECT_EQ(log.all().back()["message"], "Sandbox dependencies ready");
  // The runner's word on install-only wins: it asks for a URL.
  EXPECT_EQ(prepare(200, R"({"ok":true,"installOnly":false})", true).error(),
            "[preview_url_missing] Sandbox runtime did not return preview URL");
}

TEST_F(StudioPrepareCanned, Failures) {
  // event_code is the errorCode expected in the status event; a failure without a code must show
  // there as an empty string. The first rows fail on the status or on a body that is no object,
  // the next two differ only in whether the code is blank after trimming, and the last is a
  // success answer without a usable URL.
  struct {
    int status;
    const char *body;
    const char *message;
    const char *event_code;
  } cases[] = {
      {500, R"({"ok":true})", "Sandbox runtime prepare failed", ""},
      {500, R"({"ok":true,"error":"disk full"})", "disk full", ""},
      {200, R"([1])", "Sandbox runtime prepare failed", ""},
      {400, R"({"ok":false,"error":"bad","errorCode":"  "})", "bad", ""},
      {400, R"({"ok":false,"error":"bad","errorCode":" e1 "})", "[e1] bad", "e1"},
      {200, R"({"ok":true,"previewUrl":"   "})", "[preview_url_missing] Sandbox runtime did not return preview URL",
       "preview_url_missing"},
  };
  for (const auto &c : cases) {
    auto r = prepare(c.status, c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
    // The error event must come last: nothing may follow it with a lower progress or a "ready".
    const OrderedJson last = log.all().back();
    EXPECT_EQ(last["phase"], "error");
    EXPECT_EQ(last["errorCode"], c.event_code);
    EXPECT_EQ(last["progress"], 100.0);
  }
  EXPECT_TRUE(prepare(200, "not json").error().starts_with("Sandbox runtime returned invalid JSON: "));
  // The log now holds the "not json" run only. It got as far as sending the request, so the two
  // opening steps are there and "building" is not.
  EXPECT_EQ(log.phases(kOwnMessages), (std::vector<std::string>{"resolving 6.0", "installing 10.0"}));

  StudioPrepareArgs args;
  // Neither of these two reaches the server: a blank id is refused before the table is looked at,
  // and an unknown one right after the lookup.
  args.session_id = "  ";
  EXPECT_EQ(studio_prepare_preview(state, args).error(), "sessionId is required");
  args.session_id = "ns_2";
  EXPECT_EQ(studio_prepare_preview(state, args).error(), "Sandbox session not found");
}

TEST_F(StudioPrepareCanned, ARunnerThatIsGoneFailsTheRequest) {
  // A server that was started and destroyed again leaves a port where nothing listens any more, so
  // the connection is refused at once and the test need not wait for a time-out.
  std::uint16_t port;
  {
    testing::LocalServer gone;
    gone.start();
    port = gone.port();
  }
  (*state.sessions.lock().value())["ns_1"].port = port;
  auto r = prepare(200, "{}");
  ASSERT_FALSE(r.ok());
  // 111 is ECONNREFUSED on Linux. The part before the system's text is added by
  // studio_prepare_preview.
  EXPECT_EQ(r.error(), "Sandbox runtime prepare request failed: Connection refused (os error 111)");
  // A failed request leaves the session in the table; removing it is left to whoever closes it.
  EXPECT_EQ(state.sessions.lock().value()->size(), 1u);
}

// Our own runner, end to end, with the machine's Node.js and npm and no
// registry: projects without dependencies or with a local package tarball.
class StudioRunnerEndToEnd : public ::testing::Test {
 protected:
  // Prepares the environment before any session is opened, since the runner is started by open().
  // Tests that need another setting change it before they call open().
  void SetUp() override {
    if (!search_path("node", augmented_path()) || !search_path("npm", augmented_path())) {
      GTEST_SKIP() << "no Node.js or npm on this machine";
    }
    // Settings from the developer's own shell would change which tools run or how long they may
    // take, so they are cleared first.
    for (const char *name : {"QEL_NODE_BIN", "QEL_NPM_BIN", "QEL_SANDBOX_INSTALL_TIMEOUT_MS",
                             "QEL_SANDBOX_BUILD_TIMEOUT_MS", "QEL_SANDBOX_ALLOWED_GIT_HOSTS"}) {
      env.unset(name);
    }
    env.set("QEL_PNPM_BIN", "/nonexistent/pnpm");  // the same manager on every machine
    env.set("npm_config_offline", "true");          // nothing may reach a registry
    env.set("QEL_SANDBOX_RUNNER_SCRIPT", testing::source_dir() / "scripts/sandbox/runner-server.mjs");
    // Keeps everything a session writes inside the temporary folder. preview_dir and the checks on
    // the "qel-studio" folder build on this root.
    places.local_data_dir = [this]() -> Result<fs::path> { return fs::path(dir / "data"); };
  }
  void TearDown() override {
    // The ids are copied and the lock is given up before the first close, because
    // studio_close_session works on the same table that the loop would be walking.
    std::vector<std::string> ids;
    if (auto held = state.sessions.lock(); held.ok()) {
      for (const auto &[id, s] : **held) ids.push_back(id);
    }
    for (const auto &id : ids) (void)studio_close_session(state, id);
  }
  // Gives "" when opening failed. A helper that returns a value cannot use ASSERT, so each caller
  // checks for the empty id itself.
  std::string open() {
    auto opened = studio_open_session(state, places);
    EXPECT_TRUE(opened.ok()) << opened.error();
    return opened.ok() ? (*opened)["sessionId"].get<std::string>() : "";
  }
  // A package "tiny-dep" 1.2.3 as a tarball, exporting greet().
  std::string tarball() {
    // The install script would create the file "scripts-ran"; a test can later tell from its
    // absence that the script did not run.
    dir.write("pkg/package/package.json",
              R"({"name":"tiny-dep","version":"1.2.3","type":"module","main":"index.js",)"
              R"("scripts":{"install":"touch )" + dir / "scripts-ran" + R"("}})");
    dir.write("pkg/package/index.js", "export function greet(n) { return 'Hello ' + n; }\n");
    // npm expects the content of a tarball under one top folder, here "package", so tar changes
    // into "pkg" and packs that folder by name.
    auto tar = run_command({"tar"}, {"-czf", dir / "tiny-dep-1.2.3.tgz", "-C", dir / "pkg", "package"});
    EXPECT_TRUE(tar.ok() && tar->status == 0);
    return dir / "tiny-dep-1.2.3.tgz";
  }
  StudioPrepareArgs project(const std::string &id, const std::string &code) {
    StudioPrepareArgs a;
    a.session_id = id;
    a.code = code;
    return a;
  }
  // Follows the runner's layout: the bridge token of an answer is also the name of the folder its
  // preview was built into.
  fs::path preview_dir(const std::string &id, const OrderedJson &result) {
    return fs::path(dir / "data") / "qel-studio" / id / "preview" / result["bridgeToken"].get<std::string>();
  }
  // Joins the text of all built files, so a search finds a string without knowing which file the
  // bundler put it in. The files come in no fixed order, so a searched string must lie within one
  // file.
  std::string built_text(const fs::path &preview) {
    std::string all;
    for (const auto &e : fs::recursive_directory_iterator(preview)) {
      if (e.is_regular_file()) all += testing::read_file(e.path());
    }
    return all;
  }

  // Members are destroyed from the last to the first: the log leaves the event sink first, and the
  // environment is restored after the rest has gone. TearDown has closed the sessions by then.
  testing::ScopedEnv env;
  testing::TempDir dir;
  StudioPlaces places;
  StudioRuntimeState state;
  EventLog log;
};

// It imports nothing but 'vue', which does not count as a declared dependency, so it serves as the
// project without dependencies.
constexpr const char *kCounter =
    "<template><button class=\"count\">Count {{ n }}</button></template>\n"
    "<script setup>\nimport { ref } from 'vue'\nconst n = ref(41 + 1)\n</script>\n"
    "<style>.count { color: rebeccapurple }</style>\n";

TEST_F(StudioRunnerEndToEnd, BuildsAProjectWithoutDependencies) {
  const std::string id = open();
  ASSERT_FALSE(id.empty());
  StudioPrepareArgs a = project(id, kCounter);
  a.files = OrderedJson::object({{"util/format.js", "export const label = 'made by util'\n"}});
  // Puts the import in front of the existing one, inside the script block. The label is logged
  // because a bundler drops an import that nothing uses, and its text would then be missing from
  // the build.
  a.code = std::string(kCounter).replace(std::string(kCounter).find("import { ref }"), 0,
                                         "import { label } from './util/format.js'\nconsole.log(label)\n");
  auto result = studio_prepare_preview(state, a);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE((*result)["previewUrl"].get<std::string>().starts_with("http://127.0.0.1:"));
  // With nothing to install, the installation counts as cached already on the first run.
  EXPECT_EQ((*result)["installCached"], true);
  EXPECT_EQ((*result)["declaredDeps"].size(), 0u);
  const std::string built = built_text(preview_dir(id, *result));
  EXPECT_NE(built.find("made by util"), std::string::npos);
  // This is the minified form, without the blanks of the source. The colour is left out of the
  // search, because a minifier may write it in a shorter way.
  EXPECT_NE(built.find(".count{color:"), std::string::npos);  // the component's style
  EXPECT_EQ(log.phases(kOwnMessages),
            (std::vector<std::string>{"resolving 6.0", "installing 10.0", "building 85.0", "ready 100.0"}));
  // This message comes from the runner, not from the command, so finding it shows that the
  // runner's lines reach the same event sink.
  bool runner_building = false;
  for (const auto &e : log.all()) runner_building = runner_building || e["message"] == "Building the preview with Vite";
  EXPECT_TRUE(runner_building);

  // The built preview is served at its address, and nothing else is.
  const std::string url = (*result)["previewUrl"];
  // Readable from the studio's sandboxed frame, whose origin is opaque.
  auto page = run_command(
      {"node"},
      {"-e", "fetch(process.argv[1]).then(async r => console.log(r.status, r.headers.get('access-control-allow-origin'), await r.text()))",
       url});
  ASSERT_TRUE(page.ok());
  // The script prints the status, then the allowed origin, then the page; "200 * " checks the
  // first two in one go.
  EXPECT_TRUE(page->out.starts_with("200 * ")) << page->out;
  EXPECT_NE(page->out.find("<div id=\"app\">"), std::string::npos);
  std::string wrong = url;
  // Overwrites the first four characters of the token inside the URL. The address keeps its length
  // and form, so the 404 is due to the token alone.
  wrong.replace(wrong.find((*result)["bridgeToken"].get<std::string>()), 4, "0000");
  auto other = run_command({"node"}, {"-e", "fetch(process.argv[1]).then(r => console.log(r.status))", wrong});
  EXPECT_EQ(other->out, "404\n");

  // The preview may load from its own build only, and connect to nothing
  // but its runner.
  auto policy = run_command(
      {"node"}, {"-e", "fetch(process.argv[1]).then(r => console.log(r.headers.get('content-security-policy')))", url});
  ASSERT_TRUE(policy.ok());
  // For "<origin>/preview/<token>/index.html" the first cut gives "<origin>" without a slash. The
  // second keeps everything up to the last slash, "<origin>/preview/<token>/", which in a policy
  // covers all files below that folder.
  const std::string origin = url.substr(0, url.find("/preview/"));
  const std::string own = url.substr(0, url.rfind('/') + 1);
  // The header is compared as a whole, so a source that is added, loosened or left out in any
  // directive fails the test.
  EXPECT_EQ(policy->out, "default-src 'none'; script-src " + own + " 'unsafe-eval'; style-src " + own +
                             " 'unsafe-inline'; img-src " + own + " data: blob:; font-src " + own +
                             " data:; media-src " + own + " data: blob:; worker-src " + own +
                             " blob:; connect-src " + origin +
                             "; frame-src 'none'; object-src 'none'; manifest-src 'none'; form-action 'none'; "
                             "base-uri 'none'\n");
}

// A component reads only its own files and its installed packages: an
// import, a style sheet address or a file address that leaves the session
// fails the build, naming it, and nothing of the file reaches the preview.
TEST_F(StudioRunnerEndToEnd, RefusesImportsFromOutsideTheSession) {
  const std::string id = open();
  ASSERT_FALSE(id.empty());
  dir.write("secret.txt", "the secret text\n");
  const std::string secret = dir / "secret.txt";
  // Going up from the root stays at the root, so there may be more steps here than folders above
  // the component. The secret's path starts with a slash and joins on directly.
  const std::string up = "../../../../../../../../../../../.." + secret;
  // Four ways of reaching a file: an absolute import, a relative import, an address made with new
  // URL, and one in a style sheet. With "?raw" Vite gives the text of a file, so the first two
  // would carry the secret into the build.
  const std::string cases[] = {
      "<script setup>\nimport s from '" + secret + "?raw'\nconsole.log(s)\n</script>\n",
      "<script setup>\nimport s from '" + up + "?raw'\nconsole.log(s)\n</script>\n",
      "<script setup>\nconsole.log(new URL('" + up + "', import.meta.url).href)\n</script>\n",
      "<template><p class=\"x\">x</p></template>\n<style>.x { background: url(" + up + ") }</style>\n",
  };
  // The address expected in each message, in the order of the cases. The imports are named
  // together with their query, the other two have none.
  const std::string named[] = {secret + "?raw", up + "?raw", up, up};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = studio_prepare_preview(state, project(id, cases[i]));
    ASSERT_FALSE(r.ok()) << cases[i];
    EXPECT_TRUE(r.error().starts_with("[build_failed] Preview build failed: ")) << r.error();
    EXPECT_NE(r.error().find("Import of \"" + named[i] + "\" is outside the session folder"), std::string::npos)
        << r.error();
    // The message may name the path but must not quote the content of the file.
    EXPECT_EQ(r.error().find("the secret text"), std::string::npos);
  }
  // A file of the project itself, read the same ways, is fine.
  StudioPrepareArgs own = project(id, "<template><p>{{ text }}</p></template>\n<script setup>\nimport text from "
                                      "'./notes/own.txt?raw'\nconst url = new URL('./notes/own.txt', "
                                      "import.meta.url).href\n</script>\n");
  // The key is the path that the component uses without its leading "./".
  own.files = OrderedJson::object({{"notes/own.txt", "own words"}});
  auto built = studio_prepare_preview(state, own);
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_NE(built_text(preview_dir(id, *built)).find("own words"), std::string::npos);
}

// A git dependency named only by its address, from a repository that `git
// http-backend` serves over HTTP, installs under its repository's name.
TEST_F(StudioRunnerEndToEnd, InstallsAGitDependencyFromAnHttpRepository) {
  if (!search_path("git", augmented_path())) GTEST_SKIP() << "no git on this machine";
  const std::string work = dir / "work";
  dir.write("work/package.json", R"({"name":"tiny-git-dep","version":"2.0.0","type":"module","main":"index.js"})");
  dir.write("work/index.js", "export function greet(n) { return 'Hello from git, ' + n; }\n");
  // The commit is made in a normal work folder and then cloned bare, which gives the server a
  // repository named "tiny.git" to hand out.
  test::git(work, {"init", "-q", "-b", "main"});
  test::git(work, {"add", "."});
  test::git(work, {"commit", "-q", "-m", "tiny"});
  fs::create_directories(dir / "repos");
  test::git(dir / "repos", {"clone", "-q", "--bare", work, "tiny.git"});
  test::GitServer server(dir / "repos", "", "");
  env.unset("npm_config_offline");  // git fetches; nothing asks a registry
  // Names the test server's host as allowed before the session is opened; a git host that is not
  // allowed fails with git_host_not_allowed.
  env.set("QEL_SANDBOX_ALLOWED_GIT_HOSTS", "127.0.0.1");
  const std::string id = open();
  ASSERT_FALSE(id.empty());
  StudioPrepareArgs a = project(id, "<template><p>{{ text }}</p></template>\n<script setup>\nimport { greet } from "
                                    "'tiny'\nconst text = greet('studio')\n</script>\n");
  // The address stands alone, without a "name@" in front, so the name of the dependency has to be
  // worked out from it.
  a.deps = OrderedJson::array({"git+" + server.base() + "/tiny.git"});
  auto result = studio_prepare_preview(state, a);
  ASSERT_TRUE(result.ok()) << result.error();
  // "tiny" comes from the repository "tiny.git", although the package calls itself "tiny-git-dep";
  // the component imports it as "tiny" too. The version below is the one in the package's own
  // package.json.
  EXPECT_EQ((*result)["declaredDeps"], OrderedJson::array({"tiny"}));
  EXPECT_EQ((*result)["resolvedDeps"][0]["installed"], "2.0.0");
  EXPECT_EQ((*result)["resolvedDeps"][0]["status"], "installed");
  EXPECT_NE(built_text(preview_dir(id, *result)).find("Hello from git, "), std::string::npos);
}

TEST_F(StudioRunnerEndToEnd, InstallsALocalTarballWithoutItsScriptsAndCachesIt) {
  const std::string id = open();
  ASSERT_FALSE(id.empty());
  StudioPrepareArgs a = project(id,
                                "<template><p>{{ text }}</p></template>\n<script setup>\nimport { greet } from "
                                "'tiny-dep'\nconst text = greet('studio')\n</script>\n");
  // The part before "@file:" gives the name, the rest the path of the tarball on this machine, so
  // the installation works with npm set to offline.
  a.deps = OrderedJson::array({"tiny-dep@file:" + tarball()});
  auto first = studio_prepare_preview(state, a);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)["declaredDeps"], OrderedJson::array({"tiny-dep"}));
  EXPECT_EQ((*first)["resolvedDeps"][0]["installed"], "1.2.3");
  EXPECT_EQ((*first)["resolvedDeps"][0]["status"], "installed");
  EXPECT_EQ((*first)["installCached"], false);
  EXPECT_EQ((*first)["manager"], "npm");
  EXPECT_NE(built_text(preview_dir(id, *first)).find("Hello "), std::string::npos);
  // The marker that the package's install script would have made.
  EXPECT_FALSE(fs::exists(dir / "scripts-ran"));
  EXPECT_TRUE(fs::exists(fs::path(dir / "data") / "qel-studio" / id / "deps" / "package-lock.json"));

  // The same arguments again: the installation is reused but the preview is built anew, so the URL
  // differs and the folder of the first build is gone.
  auto second = studio_prepare_preview(state, a);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ((*second)["installCached"], true);
  EXPECT_NE((*second)["previewUrl"], (*first)["previewUrl"]);
  EXPECT_FALSE(fs::exists(preview_dir(id, *first)));  // only the newest preview is kept

  // The dependencies are in place from the runs before. Without a build there is no URL, and this
  // is a success because the answer says installOnly.
  a.install_only = true;
  auto deps_only = studio_prepare_preview(state, a);
  ASSERT_TRUE(deps_only.ok()) << deps_only.error();
  EXPECT_EQ((*deps_only)["installOnly"], true);
  EXPECT_EQ((*deps_only)["previewUrl"], "");
}

TEST_F(StudioRunnerEndToEnd, RefusesWhatItMustRefuse) {
  const std::string id = open();
  ASSERT_FALSE(id.empty());
  // error_start is the bracketed code the error must begin with. The first three rows try a path
  // that climbs out, an absolute path and one with a "." part in the middle. The fourth names a
  // git host that is not allowed, the last has a component that cannot be compiled.
  struct {
    OrderedJson files;
    OrderedJson deps;
    std::string code;
    std::string error_start;
  } cases[] = {
      {{{"../escape.js", "x"}}, OrderedJson::array(), kCounter, "[invalid_path] "},
      {{{"/etc/escape.js", "x"}}, OrderedJson::array(), kCounter, "[invalid_path] "},
      {{{"a/./b.js", "x"}}, OrderedJson::array(), kCounter, "[invalid_path] "},
      {OrderedJson::object(), OrderedJson::array({"lib@git+https://evil.example/x/lib.git"}), kCounter,
       "[git_host_not_allowed] "},
      {OrderedJson::object(), OrderedJson::array(), "<template><p>{{ broken </template>\n<script setup>\nconst = ;\n</script>\n",
       "[build_failed] Preview build failed: "},
  };
  for (auto &c : cases) {
    StudioPrepareArgs a = project(id, c.code);
    a.files = c.files;
    a.deps = c.deps;
    // Without this, an error event left by an earlier row with the same code would satisfy the
    // search below.
    log.clear();
    auto r = studio_prepare_preview(state, a);
    ASSERT_FALSE(r.ok()) << c.files.dump() << c.deps.dump();
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    // The runner's own status lines arrive on a reader thread and may land
    // after the back end's answer, so look for the error event rather than
    // expecting it last.
    const std::string code = c.error_start.substr(1, c.error_start.find(']') - 1);
    // The code is the text between the brackets: in "[invalid_path] " the closing one is at index
    // 13, so 12 characters are taken from index 1.
    bool error_sent = false;
    for (const auto &e : log.all()) error_sent = error_sent || (e["phase"] == "error" && e["errorCode"] == code);
    EXPECT_TRUE(error_sent) << code;
  }
  // The first row's "../escape.js" must not have turned up in the session's folder.
  EXPECT_FALSE(fs::exists(fs::path(dir / "data") / "qel-studio" / id / "escape.js"));

  // A request without the session's token is refused before anything runs.
  std::uint16_t port = (*state.sessions.lock().value()).at(id).port;
  // Talks to the runner directly, because studio_prepare_preview fills in the session's token by
  // itself and cannot send a wrong one.
  auto bad = post_local_json(port, "/prepare", R"({"token":"tok_wrong","code":"x"})", std::chrono::seconds(10));
  // An answer with status 401 is still a completed exchange: post_local_json fails only when it
  // gets no valid response and leaves the status to its caller.
  ASSERT_TRUE(bad.ok()) << bad.error();
  EXPECT_EQ(bad->status, 401);
  EXPECT_EQ(Json::parse(bad->body)["errorCode"], "unauthorized");
  auto none = post_local_json(port, "/prepare", R"({"code":"x"})", std::chrono::seconds(10));
  EXPECT_EQ(none->status, 401);
}

// A package manager that hangs: the install time-out stops it, and closing a
// session in the middle of a preparation stops everything of that session.
TEST_F(StudioRunnerEndToEnd, InstallTimeOutAndCloseWhilePreparing) {
  const std::string pid_file = dir / "npm.pids";
  const std::string npm = dir / "bin/npm";
  dir.write("bin/npm", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 10.0.0; exit 0; fi\necho $$ >> '" + pid_file +
                           "'\nexec /bin/sleep 600\n");
  fs::permissions(npm, fs::perms::owner_all);
  env.set("QEL_NPM_BIN", npm);
  env.set("QEL_SANDBOX_INSTALL_TIMEOUT_MS", "700");
  const std::string id = open();
  ASSERT_FALSE(id.empty());
  StudioPrepareArgs a = project(id, kCounter);
  a.deps = OrderedJson::array({"left-pad@1.3.0"});
  auto r = studio_prepare_preview(state, a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "[install_timeout] Dependency install timed out after 700 ms");
  // stol stops at the line end, so this is the first process recorded even if the file holds more
  // than one.
  const long first_npm = std::stol(testing::read_file(pid_file));
  EXPECT_TRUE(test::process_gone(first_npm));

  // A second session with a long time-out, closed while its install hangs.
  env.set("QEL_SANDBOX_INSTALL_TIMEOUT_MS", "60000");
  // Opened after the variable was changed. The first session stays open, and the end of the test
  // checks that closing the second one leaves it alone.
  const std::string other = open();
  ASSERT_FALSE(other.empty());
  // The file still holds the process of the first session; without removing it, the wait below
  // would end at once with the wrong number.
  fs::remove(pid_file);
  a.session_id = other;
  // The call blocks until the runner answers or goes away, so it runs on a thread of its own. It
  // reads `a` by reference, which must therefore not change before get() returns.
  auto pending = std::async(std::launch::async, [&] { return studio_prepare_preview(state, a); });
  // Waits up to 500 * 20 ms = 10 seconds for the install to have started, so that the session is
  // closed in the middle of it and not before.
  for (int i = 0; i < 500 && testing::read_file(pid_file).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string pids = testing::read_file(pid_file);
  ASSERT_FALSE(pids.empty());
  // Read while the session is still in the table, before it is closed.
  const int runner = (*state.sessions.lock().value()).at(other).runner_pid;
  ASSERT_TRUE(studio_close_session(state, other).ok());
  auto closed = pending.get();
  ASSERT_FALSE(closed.ok());
  // The runner goes away in the middle of the exchange, so the error is that of a broken request
  // and not a failure reported by the runner.
  EXPECT_TRUE(closed.error().starts_with("Sandbox runtime prepare request failed: ")) << closed.error();
  EXPECT_TRUE(test::process_gone(runner));
  EXPECT_TRUE(test::process_gone(std::stol(pids)));
  EXPECT_FALSE(fs::exists(fs::path(dir / "data") / "qel-studio" / other));
  // The first session is untouched.
  EXPECT_EQ(state.sessions.lock().value()->count(id), 1u);
}

TEST_F(StudioRunnerEndToEnd, TwoSessionsAtOnce) {
  const std::string a = open(), b = open();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  ASSERT_NE(a, b);
  // One preparation runs on another thread and one on this one, so the two overlap. Each holds the
  // session table only while it copies its port and token, which lets both exchanges run side by
  // side.
  auto first = std::async(std::launch::async, [&] { return studio_prepare_preview(state, project(a, kCounter)); });
  auto second = studio_prepare_preview(state, project(b, "<template><p>second</p></template>\n"));
  auto one = first.get();
  ASSERT_TRUE(one.ok()) << one.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE((*one)["previewUrl"], (*second)["previewUrl"]);
  // Looks into the second session's folder for the text of its own component, which would be
  // missing if the two builds had been mixed up.
  EXPECT_NE(built_text(preview_dir(b, *second)).find("second"), std::string::npos);
}

// A runner ends when the program that started it is gone, however it ended:
// the program's end closes the runner's standard input.
TEST_F(StudioRunnerEndToEnd, NoRunnerOutlivesTheProgram) {
  const std::string script = testing::source_dir() / "scripts/sandbox/runner-server.mjs";
  // Started directly and not through a session, so that the test itself holds the writing end of
  // the runner's standard input and can close it.
  auto started = start_child({"node"},
                             {script, "--node-bin", "node", "--session-id", "s", "--root", dir / "root", "--cache-root",
                              dir / "cache", "--token", "", "--allowed-git-hosts", "", "--install-timeout-ms", "1",
                              "--build-timeout-ms", "1", "--pnpm-bin", "x", "--npm-bin", "y"},
                             {}, std::chrono::milliseconds(0));
  ASSERT_TRUE(started.ok()) << started.error();
  Child &runner = *started;
  // The runner takes the token as a line on its standard input, so the line end belongs to what is
  // written.
  const std::string token = "tok_abcdefghijklmnopqrstuvwxyz\n";
  ASSERT_EQ(::write(runner.input().get(), token.data(), token.size()), static_cast<ssize_t>(token.size()));
  // Reads byte by byte up to the line end, so nothing behind the first line is swallowed. The loop
  // also ends when the output is closed, and the check below then fails instead of hanging.
  std::string ready;
  char c;
  while (::read(runner.output().get(), &c, 1) == 1 && c != '\n') ready += c;
  EXPECT_TRUE(ready.starts_with("READY ")) << ready;
  // Shows that the runner stays up while its input is open, so its end further down is caused by
  // closing that input.
  EXPECT_FALSE(runner.exited());
  runner.input().reset();  // what the program's end does
  // Nothing asks the runner to stop. It has five seconds to notice the closed input by itself;
  // otherwise wait fails.
  auto ended = runner.wait({Deadline::after(std::chrono::seconds(5))});
  ASSERT_TRUE(ended.ok()) << ended.error();
}

}  // namespace
}  // namespace vc::bridge
