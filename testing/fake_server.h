// The core the provider doubles share: one or more local servers whose every
// request is logged (with its raw, still percent-encoded path), a hook that
// runs before each answer, and fault injection per method and path. The
// provider's own routes answer what no fault claimed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/fake_github.h"

namespace httplib {
struct Response;
}

namespace vc::testing {

class LocalServer;

class FakeServerCore {
 public:
  using Route = std::function<void(const FakeRequest &request, httplib::Response &res)>;

  FakeServerCore();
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
  std::vector<std::unique_ptr<LocalServer>> servers_;
};

}  // namespace vc::testing
