// Test helpers of the analyser's tests: temporary folders and captured
// progress events.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "analyzer/commands.h"
#include "base/events.h"

namespace vc::analyzer::testing {

class TempDir {
 public:
  explicit TempDir(const std::string &leaf = "") {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vc-analyzer-XXXXXX").string();
    base_ = ::mkdtemp(tmpl.data());
    path_ = leaf.empty() ? base_ : base_ + "/" + leaf;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }
  // Writes a file below the folder, creating its parents.
  void write(const std::string &rel, const std::string &content = "text\n") const {
    const std::filesystem::path p = path_ + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

 private:
  std::string base_;
  std::string path_;
};

// Collects the events emitted while it lives.
class EventCapture {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  EventCapture() {
    set_event_sink([this](const std::string &name, const Json &payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({name, payload});
    });
  }
  ~EventCapture() { set_event_sink(nullptr); }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto &e : events()) out.push_back(e.payload.value("message", ""));
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Runs analyze_folder with options given as JSON text.
inline Result<RepoAnalysis> analyze(const std::string &path, const char *options_json = "{}",
                                    std::optional<std::string> request_id = std::nullopt,
                                    RepoAnalyzeState *state = nullptr) {
  RepoAnalyzeState local;
  auto options = read_analyze_folder_options(Json::parse(options_json));
  if (!options.ok()) return options.failure().with_message("bad options in test: " + options.error());
  return analyze_folder(state ? *state : local, path, *options, request_id);
}

}  // namespace vc::analyzer::testing
