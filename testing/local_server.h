// Local servers for tests: an HTTP server (cpp-httplib) and a raw TCP server
// for hand-written responses, both on 127.0.0.1 with a port of the system's
// choosing, plus the connect override that sends a request for a public host
// name to one of them.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vc::testing {

// An HTTP server on 127.0.0.1. Register handlers on server(), then start().
// Stops and joins its thread when destroyed.
class LocalServer {
 public:
  LocalServer();
  ~LocalServer();
  LocalServer(const LocalServer &) = delete;
  LocalServer &operator=(const LocalServer &) = delete;

  httplib::Server &server() { return server_; }
  void start();
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string &path = "/") const;

 private:
  httplib::Server server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// "http://127.0.0.1:<port>" where nothing listens: a port the system handed
// out to a server that has gone again.
std::string closed_address();

// A TCP server on 127.0.0.1 that reads each request's head (up to the blank
// line) and hands the connection to `respond`, which writes whatever bytes
// it likes with send_all(); the connection is closed after it returns.
class RawServer {
 public:
  using Responder = std::function<void(int fd, const std::string &request_head)>;
  explicit RawServer(Responder respond);
  ~RawServer();
  RawServer(const RawServer &) = delete;
  RawServer &operator=(const RawServer &) = delete;

  std::uint16_t port() const { return port_; }
  // Writes all bytes; false once the peer has gone.
  static bool send_all(int fd, const std::string &bytes);

 private:
  void loop();
  Responder respond_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// While alive, the HTTP client connects to 127.0.0.1:`to_port` whenever a
// request goes to `host`:`port`. With check_address false the local server
// stands in for a public host (the client's address check is skipped); with
// true the host merely resolves to 127.0.0.1 and the address check applies.
// With `resolves_to` (a numeric address) the host resolves to that address
// instead, the address check judges it, and a connection it admits still
// reaches 127.0.0.1:`to_port`: a server "on" any address.
class ScopedConnectOverride {
 public:
  ScopedConnectOverride(std::string host, std::uint16_t port, std::uint16_t to_port, bool check_address = false,
                        std::string resolves_to = "");
  ~ScopedConnectOverride();
  ScopedConnectOverride(const ScopedConnectOverride &) = delete;
  ScopedConnectOverride &operator=(const ScopedConnectOverride &) = delete;

 private:
  std::uint64_t id_;
};

// While alive, resolving `host` never answers, as when the name server has
// gone silent: the client's resolver waits until the object goes away, and
// the name then fails to resolve.
class ScopedSilentName {
 public:
  explicit ScopedSilentName(std::string host);
  ~ScopedSilentName();
  ScopedSilentName(const ScopedSilentName &) = delete;
  ScopedSilentName &operator=(const ScopedSilentName &) = delete;

 private:
  std::string host_;
};

// Brotli-compresses bytes (for content-encoded test responses).
std::string brotli_compress(const std::string &bytes);

}  // namespace vc::testing
