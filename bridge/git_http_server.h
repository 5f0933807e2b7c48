// Test support of the bridge tests: git repositories served over HTTP by
// the real `git http-backend`, as a git host serves them.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/text.h"
#include "bridge/process.h"
#include "testing/local_server.h"

namespace vc::bridge::test {

// Runs a git command in `dir`, failing the test when git fails.
inline void git(const std::string &dir, const std::vector<std::string> &args) {
  std::vector<std::string> all{"-C", dir};
  all.insert(all.end(), args.begin(), args.end());
  auto run = run_command({"/usr/bin/git"}, all,
                         {{"GIT_AUTHOR_NAME", "T"}, {"GIT_AUTHOR_EMAIL", "t@example.org"}, {"GIT_COMMITTER_NAME", "T"},
                          {"GIT_COMMITTER_EMAIL", "t@example.org"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}});
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_EQ(run->status, 0u) << run->err;
}

// Bare repositories below `root`, served by `git http-backend` over HTTP on
// 127.0.0.1 to requests whose basic credentials are `user`:`token` (to every
// request when `user` is empty).
class GitServer {
 public:
  GitServer(std::string root, std::string user, std::string token) : root_(std::move(root)) {
    if (!user.empty()) expected_ = "Basic " + base64_encode(user + ":" + token);
    server_.server().set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        authorizations_.push_back(req.get_header_value("Authorization"));  // as sent
      }
      if (expected_.empty()) return httplib::Server::HandlerResponse::Unhandled;
      // The scheme's name is read without regard to case, as servers do.
      std::string given = req.get_header_value("Authorization");
      if (given.size() > 6 && ascii_lower(given.substr(0, 6)) == "basic ") given = "Basic " + given.substr(6);
      if (given != expected_) {
        res.status = req.has_header("Authorization") ? 403 : 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_content("HTTP Basic: Access denied\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // (The body is read after the pre-routing check, before these.)
    server_.server().Get(".*", [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); });
    server_.server().Post(".*", [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); });
    server_.start();
  }
  std::string base() const { return server_.url("").substr(0, server_.url("").size()); }
  std::vector<std::string> authorizations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return authorizations_;
  }

 private:
  void serve(const httplib::Request &req, httplib::Response &res) {
    EnvPairs env = {{"GIT_PROJECT_ROOT", root_}, {"GIT_HTTP_EXPORT_ALL", "1"}, {"REQUEST_METHOD", req.method},
                    {"PATH_INFO", req.path}, {"QUERY_STRING", ""}, {"REMOTE_ADDR", "127.0.0.1"},
                    {"CONTENT_TYPE", req.get_header_value("Content-Type")},
                    {"CONTENT_LENGTH", std::to_string(req.body.size())},
                    {"HTTP_GIT_PROTOCOL", req.get_header_value("Git-Protocol")}};
    std::string query;
    for (const auto &[k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
    env[4].second = query;
    if (req.body.size() >= 2 && req.body[0] == '\x1f' && req.body[1] == '\x8b') {
      env.push_back({"HTTP_CONTENT_ENCODING", "gzip"});
    }
    RunOptions options;
    options.input = req.body;
    auto run = run_command({"/usr/lib/git-core/git-http-backend"}, {}, env, options);
    if (!run.ok()) {
      res.status = 500;
      return;
    }
    const std::string &out = run->out;
    std::size_t head_end = out.find("\r\n\r\n");
    std::size_t sep = 4;
    if (head_end == std::string::npos) {
      head_end = out.find("\n\n");
      sep = 2;
    }
    std::string content_type = "application/octet-stream";
    res.status = 200;
    std::istringstream head(out.substr(0, head_end));
    for (std::string line; std::getline(head, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "Status") {
        res.status = std::stoi(value);
      } else if (name == "Content-Type") {
        content_type = value;
      } else {
        res.set_header(name, value);
      }
    }
    res.set_content(head_end == std::string::npos ? std::string() : out.substr(head_end + sep), content_type);
  }

  std::string root_;
  std::string expected_;
  std::mutex mutex_;
  std::vector<std::string> authorizations_;
  // Last, so that it goes first: its threads end before what they use does.
  testing::LocalServer server_;
};

}  // namespace vc::bridge::test
