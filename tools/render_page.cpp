/*
 * Renders a URL in a headless browser over its DevTools protocol and returns the page's HTML, cut
 * to a byte limit. render_page_html checks the URL, starts a BrowserSession and takes a Tab
 * through open, navigate, wait_navigated, settle and content, in that order. The Tab reads the
 * browser's messages on the calling thread, and whichever step is waiting also handles the events
 * that arrive. Requests the page makes come in paused and go to PageFetcher, whose workers fetch
 * them under the network settings and send the answers back over the shared session.
 */
#include "tools/render_page.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "base/base64.h"
#include "base/http_client.h"
#include "base/text.h"
#include "base/url.h"
#include "tools/page_requests.h"

namespace vc::tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultTimeoutMs = 15000, kMinTimeoutMs = 1000, kMaxTimeoutMs = 60000;
// The wait has no minimum, unlike the other two: 0 is accepted and skips the step.
constexpr std::uint64_t kDefaultWaitMs = 750, kMaxWaitMs = 10000;
constexpr std::uint64_t kDefaultMaxBytes = 2500000, kMinMaxBytes = 100000, kMaxMaxBytes = 8000000;
constexpr std::size_t kMaxFetchWorkers = 8;

// The document's HTML: the document type node through the page's XML
// serializer, then the document element's outer HTML.
constexpr const char *kReadContentScript =
    "(() => { let html = ''; const doc = document;"
    " if (doc.doctype) html += new XMLSerializer().serializeToString(doc.doctype);"
    " if (doc.documentElement) html += doc.documentElement.outerHTML;"
    " return html; })()";

// A missing key and a null both read as "not given". Text or a boolean is a wrong type; a number
// that is not held as unsigned, such as -1 or 2.5, is a wrong value. The JSON library marks
// non-negative integers as unsigned when it parses them, but a signed C++ int put into a Json by
// hand is refused here even if positive.
Result<std::optional<std::uint64_t>> optional_u64_field(const Json &object, const char *key, const char *expected) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::uint64_t>();
  if (!it->is_number_integer() && !it->is_number_float()) {
    return Error::invalid_argument(invalid_type(*it, expected));
  }
  if (!it->is_number_unsigned()) return Error::invalid_argument(invalid_value(*it, expected));
  return std::optional<std::uint64_t>(it->get<std::uint64_t>());
}

// Answers the page's paused requests on worker threads, so that a slow
// resource holds up neither the others nor the wait for the page. The
// fetcher owns its workers: stop() cancels the fetches in flight, drops the
// requests still waiting and joins the workers, so that none outlives the
// call.
class PageFetcher {
 public:
  // Works with a child of the caller's token, so stop() cancels this page's fetches through a
  // token of its own.
  PageFetcher(NetworkSettings settings, std::shared_ptr<BrowserSession> browser, const CancelToken &cancel)
      : settings_(std::move(settings)), browser_(std::move(browser)), cancel_(cancel.child()) {}
  ~PageFetcher() { stop(); }

  // A paused request of the target attached as `session_id`.
  void submit(Json params, std::string session_id) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    queue_.push_back({std::move(params), std::move(session_id)});
    // Threads are started on demand: only when none is idle and fewer than eight exist. A new
    // worker needs no wake-up, because it looks at the queue before it sleeps. With eight busy
    // workers the request stays queued until one of them comes round.
    if (idle_ == 0 && workers_.size() < kMaxFetchWorkers) {
      workers_.emplace_back([this] { work(); });
    } else {
      ready_.notify_one();
    }
  }

  // May be called twice, as it is when ~Tab and then the destructor run: the first call swaps the
  // threads out, so the second finds none to join. The join happens without the lock, since the
  // workers need it to see stopped_ and leave. Cancelling first lets a fetch in progress end early
  // instead of holding up the join.
  void stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      queue_.clear();
      workers.swap(workers_);
    }
    cancel_.cancel();
    ready_.notify_all();
    for (auto &w : workers) w.join();
  }

 private:
  // The lock is held except while waiting and while answering, so idle_ and the queue change only
  // under it. Fetching with the lock held would make the workers take turns and block submit().
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      ready_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      --idle_;
      // Checked before the queue is touched: stop() wakes the workers with the queue emptied, and
      // front() would have nothing to return.
      if (stopped_) return;
      Paused paused = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      answer(paused);
      lock.lock();
    }
  }

  struct Paused {
    Json params;
    std::string session_id;
  };

  void answer(const Paused &paused) {
    auto request = read_paused_request(paused.params);
    if (!request.ok()) return;  // nothing to answer without a request id
    const PageRequestAnswer reply = fetch_page_request(settings_, *request, cancel_);
    // Once cancelled, the page is being given up and its answer is dropped.
    if (cancel_.cancelled()) return;
    (void)browser_->send(reply.method, reply.params, paused.session_id);
  }

  NetworkSettings settings_;
  std::shared_ptr<BrowserSession> browser_;
  CancelToken cancel_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Paused> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopped_ = false;
};

// The tab of one call: commands and their replies, with every event met
// while waiting handled as it comes (paused requests, lifecycle events).
class Tab {
 public:
  Tab(std::shared_ptr<BrowserSession> browser, const NetworkSettings &settings, const CancelToken &cancel)
      : browser_(std::move(browser)), settings_(settings), cancel_(cancel) {}
  ~Tab() {
    if (fetcher_) fetcher_->stop();
  }

  // A command of the browser (session "") or of the tab; its result.
  Result<Json> call(std::string_view method, const Json &params, bool on_tab = true) {
    // Sends, then reads until the reply with this id turns up, passing what comes before it to
    // handle(). The page may need a paused request answered before the browser replies, so those
    // messages cannot wait. handle() itself only sends and does not use call(), which keeps two
    // waits from taking each other's replies.
    VC_TRY(const std::int64_t id, browser_->send(method, params, on_tab ? session_id_ : std::string()));
    while (true) {
      VC_TRY(DevToolsMessage message, browser_->read(Clock::time_point::max()));
      if (message.id == id) {
        if (message.error) return Error::unavailable(*message.error);
        return std::move(message.result);
      }
      VC_TRY_STATUS(handle(std::move(message)));
    }
  }

  // Commands to the browser itself come first, as there is no session to address yet. The fetcher
  // has to exist before Fetch.enable, because a paused request can arrive while that call still
  // waits for its reply.
  Status open() {
    VC_TRY(Json target, call("Target.createTarget", {{"url", "about:blank"}}, false));
    if (!target.contains("targetId") || !target["targetId"].is_string()) {
      return Error::unavailable("The browser gave no target id");
    }
    VC_TRY(Json attached, call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false));
    if (!attached.contains("sessionId") || !attached["sessionId"].is_string()) {
      return Error::unavailable("The browser gave no session id");
    }
    session_id_ = attached["sessionId"].get<std::string>();
    sessions_.insert(session_id_);
    fetcher_ = std::make_unique<PageFetcher>(settings_, browser_, cancel_);
    VC_TRY_STATUS(call("Page.enable", Json::object()));
    VC_TRY_STATUS(call("Page.setLifecycleEventsEnabled", {{"enabled", true}}));
    VC_TRY_STATUS(call("Fetch.enable", fetch_params()));
    // Frames of other sites and workers run as targets of their own: each is
    // held at its start until its requests are paused as well.
    VC_TRY_STATUS(call("Target.setAutoAttach", auto_attach_params()));
    return {};
  }

  // Returns once the browser has accepted the navigation, not when the page has loaded;
  // wait_navigated() does that part.
  Status navigate(const std::string &url) {
    VC_TRY(Json reply, call("Page.navigate", {{"url", url}}));
    if (auto error = reply.find("errorText"); error != reply.end() && error->is_string() &&
                                              !error->get<std::string>().empty()) {
      return Error::unavailable("Navigate failed: " + error->get<std::string>());
    }
    main_frame_ = reply.value("frameId", std::string());
    loader_ = reply.value("loaderId", std::string());
    // A navigation within the document loads nothing.
    navigating_ = !loader_.empty();
    navigation_started_ = true;
    // Events of the new load can overtake the reply that names its loader, so they were put aside
    // and are replayed now. If both "init" and "networkAlmostIdle" of this loader are among them,
    // navigating_ ends up false and the wait returns at once. Events of about:blank belong to
    // another loader and are skipped.
    for (const auto &[frame, loader, name] : early_lifecycle_) {
      if (loader == loader_) lifecycle(frame, loader, name);
    }
    early_lifecycle_.clear();
    return {};
  }

  // Until the page has settled ("networkAlmostIdle" of the current load).
  Status wait_navigated(std::chrono::milliseconds limit) {
    // Fixed once for the whole wait: messages that arrive do not extend it.
    const auto deadline = Clock::now() + limit;
    while (navigating_) {
      VC_TRY(DevToolsMessage message, browser_->read(deadline));
      VC_TRY_STATUS(handle(std::move(message)));
    }
    return {};
  }

  // Lets the page's scripts run on for `wait`, answering its requests.
  Status settle(std::chrono::milliseconds wait) {
    // Reaching the deadline is the normal end here, unlike in wait_navigated(); any other read
    // error is passed on. A new load that starts meanwhile is not waited for.
    const auto deadline = Clock::now() + wait;
    while (true) {
      auto message = browser_->read(deadline, false);
      if (!message.ok()) {
        if (message.code() == ErrorCode::kDeadlineExceeded) return {};
        return std::move(message).take_error();
      }
      VC_TRY_STATUS(handle(std::move(message).value()));
    }
  }

  Result<std::string> content() {
    VC_TRY(Json reply,
           call("Runtime.evaluate", {{"expression", kReadContentScript}, {"returnByValue", true}}));
    // A script that throws still gets a regular reply, with the details inside. The exception's
    // own description is preferred, then the general text, then a fixed phrase.
    if (auto details = reply.find("exceptionDetails"); details != reply.end() && details->is_object()) {
      const auto exception = details->find("exception");
      if (exception != details->end() && exception->is_object() && exception->contains("description") &&
          (*exception)["description"].is_string()) {
        return Error::unavailable((*exception)["description"].get<std::string>());
      }
      return Error::unavailable(details->value("text", std::string("The script failed")));
    }
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object() || !result->contains("value") ||
        !(*result)["value"].is_string()) {
      return Error::unavailable("The page's content did not come back as text");
    }
    return (*result)["value"].get<std::string>();
  }

 private:
  // Called for each message that is not the awaited reply. An error from here ends the step in
  // progress, so it is kept for cases in which the tab is lost or a command cannot be sent.
  Status handle(DevToolsMessage message) {
    if (message.id) return {};  // the answer to a request a worker fulfilled or failed
    // Comes before the session filter below, since the notice may arrive outside the tab's own
    // sessions and would be dropped there. Losing the tab is an error; losing a frame or worker
    // just removes its session.
    if (message.method == "Target.detachedFromTarget") {
      const std::string detached = message.params.value("sessionId", "");
      if (!session_id_.empty() && detached == session_id_) return Error::unavailable("The tab was closed");
      sessions_.erase(detached);
      return {};
    }
    // Before open() has attached there is no fetcher, so nothing may pass this line until then.
    // Messages of unknown sessions are dropped too.
    if (session_id_.empty() || !sessions_.contains(message.session_id)) return {};
    if (message.method == "Fetch.requestPaused") {
      // The session goes along because the answer has to be sent to the target that paused the
      // request, which may be a frame or worker.
      fetcher_->submit(std::move(message.params), message.session_id);
      return {};
    }
    if (message.method == "Target.attachedToTarget") {
      const auto child = message.params.find("sessionId");
      if (child == message.params.end() || !child->is_string()) return {};
      const std::string child_id = child->get<std::string>();
      // Recorded before the commands go out, so that the first paused request of the new target
      // passes the filter above.
      sessions_.insert(child_id);
      // Sent without waiting: a session runs its commands in order, so the
      // target starts only once its requests are paused.
      VC_TRY_STATUS(browser_->send("Fetch.enable", fetch_params(), child_id));
      VC_TRY_STATUS(browser_->send("Target.setAutoAttach", auto_attach_params(), child_id));
      VC_TRY_STATUS(browser_->send("Runtime.runIfWaitingForDebugger", Json::object(), child_id));
      return {};
    }
    // From here on only the tab itself counts: neither the loading state nor a crash of a frame or
    // worker ends the wait.
    if (message.session_id != session_id_) return {};
    if (message.method == "Page.lifecycleEvent") {
      const Json &p = message.params;
      std::string frame = p.value("frameId", ""), loader = p.value("loaderId", ""), name = p.value("name", "");
      // Until Page.navigate has been answered, the frame and loader to compare with are unknown.
      if (!navigation_started_) {
        early_lifecycle_.push_back({std::move(frame), std::move(loader), std::move(name)});
      } else {
        lifecycle(frame, loader, name);
      }
    } else if (message.method == "Inspector.targetCrashed") {
      return Error::unavailable("The page crashed");
    }
    return {};
  }

  // Follows the main frame from load to load. "init" marks a new one, for instance when a script
  // moves the page on, and its loader replaces the old. If loader A is followed by an "init" of B,
  // a late "networkAlmostIdle" of A is ignored and only B's ends the wait.
  void lifecycle(const std::string &frame, const std::string &loader, const std::string &name) {
    if (frame != main_frame_) return;
    if (name == "init") {
      navigating_ = true;
      loader_ = loader;
    } else if (name == "networkAlmostIdle" && loader == loader_) {
      navigating_ = false;
    }
  }

  struct Lifecycle {
    std::string frame, loader, name;
  };

  static Json fetch_params() {
    // The Request stage pauses each request before it is sent, so the browser does not contact the
    // server itself for it.
    const Json patterns = Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}});
    return {{"patterns", patterns}, {"handleAuthRequests", false}};
  }
  static Json auto_attach_params() {
    // `flatten` brings the child sessions over the same connection, told apart by their session
    // id, which is what handle() relies on.
    return {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
  }

  std::shared_ptr<BrowserSession> browser_;
  NetworkSettings settings_;
  std::string session_id_;
  std::set<std::string> sessions_;  // the tab's and those of its frames and workers
  CancelToken cancel_;
  std::unique_ptr<PageFetcher> fetcher_;
  bool navigation_started_ = false;
  bool navigating_ = false;
  std::string main_frame_, loader_;
  std::vector<Lifecycle> early_lifecycle_;
};

Error prefixed(std::string_view prefix, const Error &error) {
  return error.with_message(std::string(prefix) + error.message);
}

}  // namespace

// Checks types only; effective_render_settings() brings the numbers into range. Unknown fields are
// ignored, and a null userAgent counts as absent.
Result<RenderPageHtmlOptions> read_render_page_html_options(const Json &value) {
  if (!value.is_object()) return Error::invalid_argument(invalid_type(value, "struct RenderPageHtmlOptions"));
  RenderPageHtmlOptions options;
  VC_TRY(options.timeout_ms, optional_u64_field(value, "timeoutMs", "u64"));
  VC_TRY(options.post_load_wait_ms, optional_u64_field(value, "postLoadWaitMs", "u64"));
  VC_TRY(options.max_bytes, optional_u64_field(value, "maxBytes", "usize"));
  if (auto it = value.find("userAgent"); it != value.end() && !it->is_null()) {
    VC_TRY(std::string agent, read_string(*it));
    options.user_agent = std::move(agent);
  }
  return options;
}

// Values out of range are moved to the nearest bound and not refused: a time-out of 500 becomes
// 1000, 90000 becomes 60000, and a wait of 20000 becomes 10000. A user agent of spaces trims to an
// empty string, which render_page_html() treats as not given.
RenderSettings effective_render_settings(const std::optional<RenderPageHtmlOptions> &options) {
  RenderSettings settings;
  const RenderPageHtmlOptions given = options.value_or(RenderPageHtmlOptions{});
  settings.idle_timeout = std::chrono::milliseconds(
      given.timeout_ms ? std::clamp(*given.timeout_ms, kMinTimeoutMs, kMaxTimeoutMs) : kDefaultTimeoutMs);
  settings.post_load_wait =
      std::chrono::milliseconds(given.post_load_wait_ms ? std::min(*given.post_load_wait_ms, kMaxWaitMs) : kDefaultWaitMs);
  settings.max_bytes = static_cast<std::size_t>(
      given.max_bytes ? std::clamp(*given.max_bytes, kMinMaxBytes, kMaxMaxBytes) : kDefaultMaxBytes);
  if (given.user_agent) settings.user_agent = std::string(trim_unicode(*given.user_agent));
  return settings;
}

// The sandbox stays on unless the variable clearly says otherwise: " OFF " turns it off, while an
// empty value, an unknown word or invalid UTF-8 leaves it on.
bool headless_sandbox_enabled() {
  const char *value = std::getenv(kHeadlessSandboxVariable);
  if (value == nullptr || !is_valid_utf8(value)) return true;
  const std::string text = ascii_lower(trim_unicode(value));
  return text != "0" && text != "no" && text != "off" && text != "false";
}

// The result may be a few bytes shorter than `limit` but does not end inside a character. For
// "aé", the bytes 61 C3 A9, and a limit of 2, the byte at index 2 is a continuation, so the cut
// moves back to 1 and "a" remains. Reading html[limit] is within bounds because the string is
// known to be longer.
std::string cut_utf8(std::string html, std::size_t limit) {
  if (html.size() <= limit) return html;
  std::size_t cut = limit;
  // Back off continuation bytes to the start of the character cut in two.
  while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80) --cut;
  html.resize(cut);
  return html;
}

Result<std::string> render_page_html(const NetworkSettings &settings, const std::string &url,
                                     const std::optional<RenderPageHtmlOptions> &options, const RenderHooks &hooks,
                                     const Bounds &bounds) {
  const RenderSettings effective = effective_render_settings(options);
  const std::string_view trimmed = trim_unicode(url);
  if (trimmed.empty()) return Error::invalid_argument("URL is empty");
  // Judged before a browser is started, so a refused URL costs no launch.
  VC_TRY(Url target, check_outbound_url(trimmed, settings));

  BrowserLaunch launch;
  launch.sandbox = headless_sandbox_enabled();
  launch.idle_timeout = effective.idle_timeout;
  launch.bounds = bounds;
  // Looked for now, reported when the browser is launched.
  auto executable = find_browser_executable();
  if (executable.ok()) launch.executable = *executable;
  auto prepared = BrowserSession::prepare(launch);
  // A failure to prepare is reported ahead of a missing executable, even though the search for the
  // executable ran first.
  if (!prepared.ok()) return prefixed("Failed to build launch options: ", prepared.failure());
  std::shared_ptr<BrowserSession> browser = std::move(prepared).value();
  if (!executable.ok()) return prefixed("Failed to launch browser: ", executable.failure());
  if (Status started = browser->start(); !started.ok()) {
    return prefixed("Failed to launch browser: ", started.failure());
  }
  if (hooks.on_browser_started) hooks.on_browser_started(browser->pid(), browser->folder());

  // Wrapped in a lambda so that an early return on any failed step still reaches close() below.
  auto run = [&]() -> Result<std::string> {
    Tab tab(browser, settings, bounds.cancel);
    if (Status s = tab.open(); !s.ok()) return prefixed("Failed to open tab: ", s.failure());
    // A failed override is not fatal: the page is then rendered with the browser's own user agent.
    if (!effective.user_agent.empty()) {
      (void)tab.call("Network.setUserAgentOverride", {{"userAgent", effective.user_agent}});
    }
    // Navigates to the URL as the gate parsed it, not to the caller's text, so what was checked is
    // what is opened.
    if (Status s = tab.navigate(target.href()); !s.ok()) return prefixed("Failed to navigate: ", s.failure());
    if (Status s = tab.wait_navigated(hooks.navigation_limit); !s.ok()) {
      return prefixed("Navigation did not complete: ", s.failure());
    }
    if (effective.post_load_wait.count() > 0) {
      if (Status s = tab.settle(effective.post_load_wait); !s.ok()) {
        return prefixed("Failed to read DOM content: ", s.failure());
      }
    }
    auto html = tab.content();
    if (!html.ok()) return prefixed("Failed to read DOM content: ", html.failure());
    return cut_utf8(std::move(html).value(), effective.max_bytes);
  };
  // The Tab is destroyed when run() returns, which joins the fetch workers before the session they
  // send through is closed.
  auto result = run();
  browser->close();
  return result;
}

}  // namespace vc::tools
