#include "testing/local_server.h"

#include <brotli/encode.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/http_test_hooks.h"

namespace vc::testing {
namespace {

struct OverrideEntry {
  std::uint64_t id;
  http_test::ConnectOverride override_;
};

std::mutex g_overrides_mutex;
std::vector<OverrideEntry> g_overrides;
std::uint64_t g_next_override_id = 1;
// Names whose resolution never answers (ScopedSilentName), under the same
// mutex; the condition wakes the waiting resolvers when one is removed.
std::vector<std::string> g_silent_names;
std::condition_variable g_silent_changed;

}  // namespace

LocalServer::LocalServer() {
  const int port = server_.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("LocalServer: cannot bind 127.0.0.1");
  port_ = static_cast<std::uint16_t>(port);
}

LocalServer::~LocalServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void LocalServer::start() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LocalServer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

RawServer::RawServer(Responder respond) : respond_(std::move(respond)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("RawServer: socket failed");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("RawServer: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { loop(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

bool RawServer::send_all(int fd, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void RawServer::loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    respond_(fd, head);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

ScopedConnectOverride::ScopedConnectOverride(std::string host, std::uint16_t port, std::uint16_t to_port,
                                             bool check_address, std::string resolves_to) {
  std::lock_guard<std::mutex> lock(g_overrides_mutex);
  id_ = g_next_override_id++;
  g_overrides.push_back(
      OverrideEntry{id_, {std::move(host), port, "127.0.0.1", to_port, check_address, std::move(resolves_to)}});
}

ScopedConnectOverride::~ScopedConnectOverride() {
  std::lock_guard<std::mutex> lock(g_overrides_mutex);
  std::erase_if(g_overrides, [&](const OverrideEntry &e) { return e.id == id_; });
}

ScopedSilentName::ScopedSilentName(std::string host) : host_(std::move(host)) {
  std::lock_guard<std::mutex> lock(g_overrides_mutex);
  g_silent_names.push_back(host_);
}

ScopedSilentName::~ScopedSilentName() {
  {
    std::lock_guard<std::mutex> lock(g_overrides_mutex);
    auto it = std::find(g_silent_names.begin(), g_silent_names.end(), host_);
    if (it != g_silent_names.end()) g_silent_names.erase(it);
  }
  g_silent_changed.notify_all();
}

std::string brotli_compress(const std::string &bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t *>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t *>(out.data()))) {
    throw std::runtime_error("brotli_compress failed");
  }
  out.resize(size);
  return out;
}

std::string closed_address() {
  std::uint16_t port = 0;
  {
    LocalServer server;
    port = server.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace vc::testing

namespace vc::http_test {

// The one definition of the client's weak hook (see base/http_test_hooks.h).
std::vector<ConnectOverride> connect_overrides() {
  std::lock_guard<std::mutex> lock(vc::testing::g_overrides_mutex);
  std::vector<ConnectOverride> out;
  for (const auto &e : vc::testing::g_overrides) out.push_back(e.override_);
  return out;
}

// The client's resolver hook: silent names block until released and then
// fail; names of address-checked overrides resolve to their address.
std::optional<std::vector<std::string>> resolve_override(const std::string &name) {
  using namespace vc::testing;
  // "name." is the same name as "name".
  const std::string host = name.size() > 1 && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
  std::unique_lock<std::mutex> lock(g_overrides_mutex);
  auto silent = [&] { return std::find(g_silent_names.begin(), g_silent_names.end(), host) != g_silent_names.end(); };
  if (silent()) {
    g_silent_changed.wait(lock, [&] { return !silent(); });
    return std::vector<std::string>();
  }
  for (const auto &e : g_overrides) {
    const auto &o = e.override_;
    if (o.check_address && o.host == host) return std::vector<std::string>{o.resolves_to.empty() ? o.address : o.resolves_to};
  }
  return std::nullopt;
}

}  // namespace vc::http_test
