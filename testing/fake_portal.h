// A stand-in for the desktop portal on the tests' private session bus. It
// owns org.freedesktop.portal.Desktop and answers the file chooser (OpenFile,
// SaveFile) with the files the test picked, as a user choosing them in the
// dialog would; every request is recorded. GTK and GLib go through the
// portal when GTK_USE_PORTAL=1, proxy look-ups and the network monitor
// included, so it answers those as the real portal does on a desktop with a
// full network and no proxy.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vc::testing {

class FakeDesktopPortal {
 public:
  struct Request {
    std::string method;  // "OpenFile" or "SaveFile"
    std::string title;
    // "name: pattern pattern ..." per filter, in the order given.
    std::vector<std::string> filters;
    bool multiple = false;
    bool directory = false;
  };

  FakeDesktopPortal();
  ~FakeDesktopPortal();
  FakeDesktopPortal(const FakeDesktopPortal &) = delete;
  FakeDesktopPortal &operator=(const FakeDesktopPortal &) = delete;

  // Whether it owns the portal's name (false without a session bus, or when
  // another portal runs).
  bool running() const;
  // The answer to the next dialogs: these absolute paths; none means the
  // user cancels.
  void choose(std::vector<std::string> paths);
  std::vector<Request> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vc::testing
