/*
 * Drives the upload plugin end to end: each call passes the grant check, transfers to or from a
 * local HTTP server, and the reply is compared together with what is on disk. The fixture gives
 * every test a folder named after it and a server whose routes succeed or fail in a fixed way.
 * Server handlers run on other threads, so what they record is shared under a mutex.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/shell/plugin_test_support.h"
#include "testing/local_server.h"
#include "testing/temp_dir.h"

namespace vc::app::shell {
namespace {

using ::testing::StartsWith;

namespace fs = std::filesystem;
using plugin_test::call;
using testing::read_file;
using testing::write_file;

// Sorted because directory iteration has no defined order. Comparing the whole listing also
// exposes a leftover temporary file.
std::vector<std::string> entries(const fs::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class UploadPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(plugin_test::test_root()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    // The explicit length 7 keeps the bytes from the NUL onwards; without it the string would end
    // after "head". The payload is 300007 bytes in all.
    payload_ = std::string("head\0\x01\xff", 7) + std::string(300000, 'x');
    auto &s = server_.server();
    s.Get("/file", [this](const httplib::Request &req, httplib::Response &res) {
      if (req.get_header_value("X-Token") != "abc") {
        res.status = 403;
        return;
      }
      res.set_content(payload_, "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    s.Post("/up", [this](const httplib::Request &req, httplib::Response &res) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_ = req.body;
      token_ = req.get_header_value("X-Token");
      res.set_content("stored " + std::to_string(req.body.size()) + " bytes", "text/plain");
    });
    s.Post("/broken", [](const httplib::Request &, httplib::Response &res) {
      res.status = 500;
      res.set_content("disk full", "text/plain");
    });
    // Routes are registered before this, since the server's threads read the route table once it
    // runs.
    server_.start();
  }

  fs::path dir_;
  std::string payload_;
  vc::testing::LocalServer server_;
  // Guards received_ and token_, which the /up handler writes. payload_ needs no lock: it is set
  // before the server starts and only read afterwards.
  std::mutex mutex_;
  std::string received_, token_;
};

TEST_F(UploadPlugin, DownloadSavesTheWholeBodyWithTheGivenHeaders) {
  const fs::path target = dir_ / "saved.bin";
  auto r = call("plugin:upload|download",
                {{"url", server_.url("/file")}, {"path", target.string()}, {"headers", {{"X-Token", "abc"}}}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(read_file(target), payload_);
  // The temporary file was renamed to the target, so nothing else remains.
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"saved.bin"});
}

TEST_F(UploadPlugin, AFailedDownloadLeavesTheExistingFileAndNoPartialFile) {
  const fs::path target = dir_ / "keep.md";
  write_file(target, "my notes");
  struct Case {
    std::string path_on_server;
    const char *message;
  };
  const Case cases[] = {
      {"/missing", "Download failed with status code 404 Not Found"},
      {"/file", "Download failed with status code 403 Forbidden"},  // no token header
  };
  // Both cases aim at the same file. The status is refused when the response head arrives, so the
  // server's text "not here" does not appear in the message.
  for (const Case &c : cases) {
    auto r = call("plugin:upload|download", {{"url", server_.url(c.path_on_server)}, {"path", target.string()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.message);
  }
  EXPECT_EQ(read_file(target), "my notes");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"keep.md"});
}

TEST_F(UploadPlugin, UploadPostsTheFileAndAnswersWithTheResponse) {
  const fs::path source = dir_ / "export.json";
  write_file(source, payload_);
  auto r = call("plugin:upload|upload",
                {{"url", server_.url("/up")}, {"path", source.string()}, {"headers", {{"X-Token", "t1"}}}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, "stored " + std::to_string(payload_.size()) + " bytes");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(received_, payload_);
    EXPECT_EQ(token_, "t1");
  }
  // A failed upload does quote the response body after the status. At 9 bytes it is under the 1024
  // shown, so no "..." follows.
  EXPECT_EQ(call("plugin:upload|upload", {{"url", server_.url("/broken")}, {"path", source.string()}}).value,
            "Upload failed with status code 500 Internal Server Error: disk full");
}

TEST_F(UploadPlugin, RefusesOtherSchemesRelativePathsAndMissingFiles) {
  // This file must never be created: the last case relies on it being absent.
  const std::string file = (dir_ / "x").string();
  struct Case {
    const char *command;
    Json args;
    std::string message;
  };
  // All but the last case fail while the arguments are read, before a request is sent or a file
  // opened. The long address has 19 + 70000 = 70019 bytes and is refused by length before it is
  // parsed.
  const Case cases[] = {
      {"download", {{"url", "file:///etc/passwd"}, {"path", file}},
       "Only http and https addresses can be used; refused `file:///etc/passwd`"},
      {"upload", {{"url", "ftp://127.0.0.1/x"}, {"path", file}},
       "Only http and https addresses can be used; refused `ftp://127.0.0.1/x`"},
      {"download", {{"url", "http://example.org/" + std::string(70000, 'a')}, {"path", file}},
       "URL is too long (70019 bytes; the limit is 65536 bytes)"},
      {"download", {{"url", server_.url("/file")}, {"path", "saved.bin"}}, "The file path must be absolute: `saved.bin`"},
      {"upload", {{"url", server_.url("/up")}, {"path", ""}}, "The file path must be absolute: ``"},
      {"upload", {{"url", server_.url("/up")}, {"path", file}},
       "Failed to read the file `" + file + "`: No such file or directory (os error 2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto r = call(std::string("plugin:upload|") + c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.message);
  }
  // The temporary file is created next to the target, so a missing parent folder fails before any
  // request.
  auto no_folder = call("plugin:upload|download",
                        {{"url", server_.url("/file")}, {"path", (dir_ / "no" / "such" / "x").string()},
                         {"headers", {{"X-Token", "abc"}}}});
  EXPECT_THAT(no_folder.value.get<std::string>(), StartsWith("Failed to create the file"));
  // Header values must be strings; the number 1 is refused while the arguments are read.
  auto bad_header = call("plugin:upload|download", {{"url", server_.url("/file")}, {"path", file}, {"headers", {{"X", 1}}}});
  EXPECT_THAT(bad_header.value.get<std::string>(), StartsWith("invalid args `headers`"));
}

}  // namespace
}  // namespace vc::app::shell
