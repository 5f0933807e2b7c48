// render_page_html: loads a page in a headless browser of its own and returns
// the HTML the document holds after the page's scripts have run.
//
// The browser never opens a connection itself: every request the page makes
// (the page, its sub-resources, every redirect hop) is paused over the
// DevTools pipe, passes the URL gate, is fetched by our HTTP client (which
// checks every address it connects to) and is answered with that response,
// or failed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/cancel.h"
#include "base/json.h"
#include "base/result.h"
#include "tools/devtools.h"
#include "tools/url_gate.h"

namespace vc::tools {

inline constexpr const char *kHeadlessSandboxVariable = "QEL_HEADLESS_SANDBOX";

// The `options` argument of render_page_html.
struct RenderPageHtmlOptions {
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::uint64_t> post_load_wait_ms;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::string> user_agent;
};

// Reads RenderPageHtmlOptions; the error is the reason of an argument error.
Result<RenderPageHtmlOptions> read_render_page_html_options(const Json &value);

// The settings a call works with.
struct RenderSettings {
  std::chrono::milliseconds idle_timeout{15000};
  std::chrono::milliseconds post_load_wait{750};
  std::size_t max_bytes = 2500000;
  std::string user_agent;  // empty: the browser's own
};
RenderSettings effective_render_settings(const std::optional<RenderPageHtmlOptions> &options);

// Whether the browser's sandbox is on: QEL_HEADLESS_SANDBOX, trimmed and
// lower-cased, is not one of "0", "no", "off", "false".
bool headless_sandbox_enabled();

// The longest whole-character beginning of `html` of at most `limit` bytes.
std::string cut_utf8(std::string html, std::size_t limit);

// How long the navigation may take to settle.
inline constexpr std::chrono::milliseconds kNavigationLimit{20000};
// Time-out and byte cap of one request fetched for the page.
inline constexpr std::chrono::milliseconds kPageRequestTimeout{30000};
inline constexpr std::uint64_t kPageRequestMaxBytes = 64u * 1024 * 1024;

// For tests: sees the browser's process id, and shortens the navigation limit.
struct RenderHooks {
  std::function<void(pid_t browser, const std::string &folder)> on_browser_started;
  std::chrono::milliseconds navigation_limit = kNavigationLimit;
};

// The whole call ends within `bounds`: past its deadline or once cancelled,
// the browser is ended and the call fails at the step it had reached.
Result<std::string> render_page_html(const NetworkSettings &settings, const std::string &url,
                                     const std::optional<RenderPageHtmlOptions> &options,
                                     const RenderHooks &hooks = {}, const Bounds &bounds = {});

}  // namespace vc::tools
