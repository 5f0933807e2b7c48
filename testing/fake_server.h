// The core the provider doubles share: one or more local servers whose every
// request is logged (with its raw, still percent-encoded path), a hook that
// runs before each answer, and fault injection per method and path. The
// provider's own routes answer what no fault claimed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Response;
}

namespace vc::testing {

class LocalServer;

struct FakeRequest {
  std::string server;  // the name the server was started under
  std::string method;
  std::string path;  // as sent, percent-encoding kept, without the query
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::string body;

  // The first value of a header (lower-case name), or "".
  std::string header(const std::string &name) const;
  bool has_header(const std::string &name) const;
};

struct FakeFault {
  int status = 0;                     // 0: the route's own answer
  std::optional<std::string> body;    // replaces the body (with status)
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waits before answering
  bool drop = false;                  // sends the head, then closes mid-body
  int times = -1;                     // requests it applies to; -1: all
};

// Lower-case hexadecimal digits of the bytes.
std::string hex_text(const unsigned char *bytes, std::size_t n);

// Git object SHA-1 as git computes it ("<type> <size>\0<content>").
std::string git_object_sha1(const std::string &type, const std::string &content);

// The account of that name in a provider double's `users`, added with the
// next id (and at the end of `order`) when new.
template <class User>
User &fake_account(std::map<std::string, User> &users, std::vector<std::string> &order, std::uint64_t &next_id,
                   const std::string &name) {
  User &user = users[name];
  if (user.id == 0) {
    user.id = next_id++;
    order.push_back(name);
  }
  return user;
}

class FakeServerCore {
 public:
  using Route = std::function<void(const FakeRequest &request, httplib::Response &res)>;

  // Fault answers carry `content_type`.
  explicit FakeServerCore(std::string content_type = "application/json");
  ~FakeServerCore();
  FakeServerCore(const FakeServerCore &) = delete;
  FakeServerCore &operator=(const FakeServerCore &) = delete;

  // Starts a server named `name` in the log; every method goes to `route`
  // unless a fault answers first. Returns its base address
  // ("http://127.0.0.1:<port>").
  std::string serve(const std::string &name, Route route);
  // Stops the servers (before the state their routes use goes away).
  void stop();

  void inject(const std::string &method, const std::string &path, FakeFault fault);
  void on_request(std::function<void(const FakeRequest &)> hook);
  std::vector<FakeRequest> requests() const;
  void clear_requests();

 private:
  void handle(const FakeRequest &request, httplib::Response &res, const Route &route);
  struct FaultEntry {
    std::string key;
    FakeFault fault;
  };
  mutable std::mutex mutex_;
  std::vector<FakeRequest> log_;
  std::vector<FaultEntry> faults_;
  std::function<void(const FakeRequest &)> hook_;
  std::string content_type_;
  std::vector<std::unique_ptr<LocalServer>> servers_;
};

}  // namespace vc::testing
