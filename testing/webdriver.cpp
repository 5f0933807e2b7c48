/*
 * Drives a browser program through WebKitWebDriver over HTTP on the loopback address. Starting a
 * session spawns the driver in its own process group, polls it until it answers and then asks it
 * to launch the program; the session id from that reply goes into the path of the later commands.
 * Those commands all pass through one request function, which unwraps the "value" field or turns
 * the failure into an error. Destruction ends the session first and then the process group.
 */
#include "testing/webdriver.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "base/base64.h"

extern char **environ;

namespace vc::testing {
namespace {

size_t collect(char *data, size_t size, size_t n, void *out) {
  // libcurl may deliver a response in several pieces, so they are appended; returning a count
  // other than the one offered would abort the transfer.
  static_cast<std::string *>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

pid_t spawn_in_own_group(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  // The array borrows the strings' own buffers, which live until the spawn call has returned.
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which is why callers can signal the
  // negated pid.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp reports failure through its return value, not through -1 and errno.
  return spawned == 0 ? pid : -1;
}

// Sends one command and blocks for its reply. A transport failure, a body that is not JSON and a
// status other than 200 each become an error; the last carries the driver's own "value" as its
// text.
Result<Json> WebDriverSession::request(const char *method, const std::string &path, const Json *body) {
  CURL *curl = curl_easy_init();
  std::string response;
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  const std::string payload = body ? body->dump() : std::string();
  curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Proxy variables in the test's environment would otherwise apply to these loopback requests
  // too.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // libcurl does not copy this buffer, so the payload has to outlive the transfer below.
  if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return Error::unavailable(std::string("webdriver request failed: ") + curl_easy_strerror(rc));
  auto parsed = parse_json(response);
  if (!parsed.ok()) return Error::internal("webdriver answered no JSON: " + response);
  const Json &value = (*parsed)["value"];
  if (status != 200) return Error::internal("webdriver error: " + value.dump());
  return value;
}

Result<std::unique_ptr<WebDriverSession>> WebDriverSession::start(const std::string &program,
                                                                  const std::vector<std::string> &args) {
  std::unique_ptr<WebDriverSession> s(new WebDriverSession());
  // Mixing the pid with the clock makes test processes running side by side likely to try
  // different ports.
  std::mt19937 rng(static_cast<unsigned>(::getpid()) ^
                   static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 5 && s->driver_pid_ < 0; ++attempt) {
    // The range is 20000 to 39999. Nothing reserves the port beforehand, so a clash shows as the
    // driver exiting early, and the outer loop tries up to five ports.
    s->port_ = 20000 + static_cast<int>(rng() % 20000);
    const std::string port_arg = "--port=" + std::to_string(s->port_);
    const std::string host_arg = "--host=127.0.0.1";
    // The driver and the program it starts share a process group of their
    // own, so that ending the session ends both.
    const pid_t pid = spawn_in_own_group({"WebKitWebDriver", port_arg, host_arg});
    if (pid < 0) return Error::unavailable("cannot start WebKitWebDriver");
    // Wait until it answers.
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // port taken: try another
      // The pid is kept only if the probe succeeds; resetting it to -1 otherwise is what keeps the
      // outer loop going.
      s->driver_pid_ = pid;
      if (s->request("GET", "/status", nullptr).ok()) break;
      s->driver_pid_ = -1;
    }
    if (s->driver_pid_ < 0) {
      ::kill(-pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  if (s->driver_pid_ < 0) return Error::unavailable("WebKitWebDriver did not start");
  Json caps = {{"capabilities",
                {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", args}}}}}}}};
  // If this fails, the early return destroys the session object, whose destructor stops the driver
  // and skips the DELETE because there is no session id yet.
  VC_TRY(Json created, s->request("POST", "/session", &caps));
  s->session_ = created.value("sessionId", "");
  if (s->session_.empty()) return Error::internal("no session: " + created.dump());
  return s;
}

WebDriverSession::~WebDriverSession() {
  // This has to come before the signal, while the driver is still there to answer and can close
  // the program in an orderly way.
  if (!session_.empty()) (void)request("DELETE", "/session/" + session_, nullptr);
  if (driver_pid_ > 0) {
    ::kill(-driver_pid_, SIGTERM);
    ::waitpid(driver_pid_, nullptr, 0);
    // The program may outlive the driver for a moment; it must not outlive
    // the test, which would hold the test's output open.
    for (int i = 0; i < 50 && ::kill(-driver_pid_, 0) == 0; ++i) {
      // Signal 0 only tests whether the group still has members, so this waits up to about 5
      // seconds before the kill below.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(-driver_pid_, SIGKILL);
  }
}

Result<Json> WebDriverSession::execute_async(const std::string &script, const Json &args) {
  Json body = {{"script", script}, {"args", args}};
  return request("POST", "/session/" + session_ + "/execute/async", &body);
}

Result<Json> WebDriverSession::execute(const std::string &script, const Json &args) {
  Json body = {{"script", script}, {"args", args}};
  return request("POST", "/session/" + session_ + "/execute/sync", &body);
}

Result<std::vector<std::string>> WebDriverSession::window_handles() {
  VC_TRY(Json v, request("GET", "/session/" + session_ + "/window/handles", nullptr));
  return v.get<std::vector<std::string>>();
}

Status WebDriverSession::switch_to_window(const std::string &handle) {
  Json body = {{"handle", handle}};
  // The reply carries nothing of use here; the macro is needed to pass on an error.
  VC_TRY(Json v, request("POST", "/session/" + session_ + "/window", &body));
  (void)v;
  return {};
}

Status WebDriverSession::switch_to_frame(const Json &id) {
  Json body = {{"id", id}};
  VC_TRY(Json v, request("POST", "/session/" + session_ + "/frame", &body));
  (void)v;
  return {};
}

Result<std::string> WebDriverSession::title() {
  VC_TRY(Json v, request("GET", "/session/" + session_ + "/title", nullptr));
  return v.get<std::string>();
}

Status WebDriverSession::save_screenshot(const std::string &path) {
  VC_TRY(Json v, request("GET", "/session/" + session_ + "/screenshot", nullptr));
  // WebDriver sends the image as base64 text inside the JSON reply.
  VC_TRY(std::string png, base64_decode(v.get<std::string>()));
  std::ofstream(path, std::ios::binary) << png;
  return {};
}

Result<Json> WebDriverSession::invoke(const std::string &cmd, const Json &args) {
  // The counter is shared by all sessions of the process, so a reply can be matched to its own
  // call by number.
  static int next_id = 1000;
  const int id = next_id++;
  // The listener goes in before the event is dispatched, so a reply sent during the dispatch is
  // not lost. It ignores replies with other ids and removes itself once its own arrives.
  const std::string script = R"JS(
    const [cmd, args, id, done] = arguments;
    const onReply = (e) => {
      const reply = JSON.parse(e.detail);
      if (reply.id !== id) return;
      window.removeEventListener("vc-reply", onReply);
      done(reply);
    };
    window.addEventListener("vc-reply", onReply);
    window.dispatchEvent(new CustomEvent("vc-invoke", { detail: JSON.stringify({ id, cmd, args }) }));
  )JS";
  // The driver appends its callback after these three arguments, which is where the script picks
  // up "done".
  return execute_async(script, Json::array({cmd, args, id}));
}

}  // namespace vc::testing
