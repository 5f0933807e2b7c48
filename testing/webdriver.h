// A small WebDriver client for page tests: starts WebKitWebDriver on a free
// loopback port, opens a session on the real program (started with
// --automation) and runs scripts in its pages.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vc::testing {

// Starts a program (looked up on PATH) in a process group of its own, so that
// kill(-pid, ...) ends it with everything it started. -1 when it cannot start.
pid_t spawn_in_own_group(const std::vector<std::string> &argv);

class WebDriverSession {
 public:
  // Starts the driver and a session on `program` with `args` (the
  // environment of this process is inherited by both).
  static Result<std::unique_ptr<WebDriverSession>> start(const std::string &program,
                                                         const std::vector<std::string> &args);
  ~WebDriverSession();

  // Runs an asynchronous script (its last argument is the callback).
  Result<Json> execute_async(const std::string &script, const Json &args = Json::array());
  Result<Json> execute(const std::string &script, const Json &args = Json::array());
  Result<std::vector<std::string>> window_handles();
  Status switch_to_window(const std::string &handle);
  Status switch_to_frame(const Json &id);  // null: the top frame
  Result<std::string> title();
  // Writes a PNG screenshot of the current window.
  Status save_screenshot(const std::string &path);

  // Sends `cmd` through the page bridge and returns the bridge's reply
  // object: {"id":..,"ok":value} or {"id":..,"error":message}.
  Result<Json> invoke(const std::string &cmd, const Json &args = Json::object());

  // The WebKitWebDriver process; the program it drives is its child.
  pid_t driver_pid() const { return driver_pid_; }

 private:
  WebDriverSession() = default;
  Result<Json> request(const char *method, const std::string &path, const Json *body);
  pid_t driver_pid_ = -1;
  int port_ = 0;
  std::string session_;
};

}  // namespace vc::testing
