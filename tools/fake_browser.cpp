// A stand-in for the browser in the rendering tests: speaks the DevTools
// protocol on descriptors 3 and 4 as far as render_page_html uses it, and
// misbehaves as FAKE_BROWSER_MODE says:
//   no-tab          refuses to open the tab
//   garbage         answers the tab's opening with text that is not JSON
//   silent          never answers the tab's opening
//   no-agent        refuses the user agent override
//   navigate-error  reports the navigation as failed
//   exit-navigate   ends when asked to navigate
//   crash           reports the page as crashed after navigating
//   bad-dom         the content script throws
//   (else)          renders "<html><body>fake</body></html>"
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

void write_message(const Json &message) {
  std::string bytes = message.dump();
  bytes.push_back('\0');
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(4, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::exit(1);
    at += static_cast<std::size_t>(n);
  }
}

void reply(const Json &request, Json result) { write_message({{"id", request["id"]}, {"result", std::move(result)}}); }

void event(const std::string &method, Json params) {
  write_message({{"method", method}, {"sessionId", "S"}, {"params", std::move(params)}});
}

void answer(const Json &request, const std::string &mode) {
  const std::string method = request.value("method", "");
  if (method == "Target.createTarget") {
    if (mode == "no-tab") {
      write_message({{"id", request["id"]}, {"error", {{"code", -32000}, {"message", "Failed to open a new tab"}}}});
    } else if (mode == "garbage") {
      const char text[] = "not json";
      (void)::write(4, text, sizeof text);
    } else if (mode != "silent") {
      reply(request, {{"targetId", "T"}});
    }
  } else if (method == "Target.attachToTarget") {
    reply(request, {{"sessionId", "S"}});
  } else if (method == "Network.setUserAgentOverride" && mode == "no-agent") {
    write_message({{"id", request["id"]}, {"error", {{"code", -32000}, {"message", "Not allowed"}}}});
  } else if (method == "Page.navigate") {
    if (mode == "exit-navigate") std::exit(0);
    if (mode == "navigate-error") {
      reply(request, {{"frameId", "F"}, {"errorText", "net::ERR_NAME_NOT_RESOLVED"}});
      return;
    }
    reply(request, {{"frameId", "F"}, {"loaderId", "L"}});
    if (mode == "crash") {
      event("Inspector.targetCrashed", Json::object());
      return;
    }
    event("Page.lifecycleEvent", {{"frameId", "F"}, {"loaderId", "L"}, {"name", "init"}});
    event("Page.lifecycleEvent", {{"frameId", "F"}, {"loaderId", "L"}, {"name", "networkAlmostIdle"}});
  } else if (method == "Runtime.evaluate") {
    if (mode == "bad-dom") {
      reply(request, {{"result", {{"type", "object"}, {"subtype", "error"}}},
                      {"exceptionDetails",
                       {{"text", "Uncaught"}, {"exception", {{"description", "TypeError: document is gone"}}}}}});
    } else {
      reply(request, {{"result", {{"type", "string"}, {"value", "<html><body>fake</body></html>"}}}});
    }
  } else {
    reply(request, Json::object());
  }
}

}  // namespace

int main() {
  const char *mode_env = std::getenv("FAKE_BROWSER_MODE");
  const std::string mode = mode_env != nullptr ? mode_env : "";
  std::string pending;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(3, buffer, sizeof buffer);
    if (n <= 0) return 0;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t nul;
    while ((nul = pending.find('\0')) != std::string::npos) {
      const Json request = Json::parse(pending.substr(0, nul), nullptr, false);
      pending.erase(0, nul + 1);
      if (request.is_object()) answer(request, mode);
    }
  }
}
