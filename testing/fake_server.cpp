#include "testing/fake_server.h"

#include <openssl/sha.h>

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "testing/local_server.h"

namespace vc::testing {

std::string FakeRequest::header(const std::string &name) const {
  for (const auto &[k, v] : headers) {
    if (k == name) return v;
  }
  return "";
}

bool FakeRequest::has_header(const std::string &name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == name; });
}

std::string hex_text(const unsigned char *bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

std::string git_object_sha1(const std::string &type, const std::string &content) {
  std::string data = type + " " + std::to_string(content.size());
  data.push_back('\0');
  data += content;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
  return hex_text(digest, SHA_DIGEST_LENGTH);
}

FakeServerCore::FakeServerCore(std::string content_type) : content_type_(std::move(content_type)) {}

FakeServerCore::~FakeServerCore() { stop(); }

void FakeServerCore::stop() { servers_.clear(); }

std::string FakeServerCore::serve(const std::string &name, Route route) {
  auto server = std::make_unique<LocalServer>();
  auto handler = [this, name, route = std::move(route)](const httplib::Request &req, httplib::Response &res) {
    FakeRequest r;
    r.server = name;
    r.method = req.method;
    // The raw target keeps the percent-encoding the client sent.
    const std::string target = req.target.empty() ? req.path : req.target;
    const std::size_t q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    for (const auto &[k, v] : req.headers) r.headers.emplace_back(ascii_lower(k), v);
    r.body = req.body;
    handle(r, res, route);
  };
  auto &s = server->server();
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Patch(".*", handler);
  s.Delete(".*", handler);
  server->start();
  std::string base = server->url("");
  servers_.push_back(std::move(server));
  return base;
}

void FakeServerCore::handle(const FakeRequest &request, httplib::Response &res, const Route &route) {
  std::function<void(const FakeRequest &)> hook;
  std::optional<FakeFault> fault;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(request);
    hook = hook_;
    const std::string key = request.method + " " + request.path;
    for (auto &entry : faults_) {
      if (entry.key != key || entry.fault.times == 0) continue;
      fault = entry.fault;
      if (entry.fault.times > 0) --entry.fault.times;
      break;
    }
  }
  if (hook) hook(request);
  if (fault) {
    if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
    for (const auto &[k, v] : fault->headers) res.set_header(k, v);
    if (fault->drop) {
      res.status = fault->status != 0 ? fault->status : 200;
      // The head announces a body that never comes: the connection closes.
      res.set_content_provider(1024, content_type_,
                               [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
      return;
    }
    if (fault->status != 0 || fault->body) {
      res.status = fault->status != 0 ? fault->status : 200;
      res.set_content(fault->body.value_or(""), content_type_);
      return;
    }
  }
  route(request, res);
}

void FakeServerCore::inject(const std::string &method, const std::string &path, FakeFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back({method + " " + path, std::move(fault)});
}

void FakeServerCore::on_request(std::function<void(const FakeRequest &)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<FakeRequest> FakeServerCore::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void FakeServerCore::clear_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

}  // namespace vc::testing
