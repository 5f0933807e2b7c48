// Test support of the bridge tests: fake command-line tools, small shell
// scripts written into a private folder that becomes the whole of `PATH`,
// which record how they were started and answer as their script says.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bridge/process.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vc::bridge::test {

namespace fs = std::filesystem;

// Recording lines for a fake's script: its arguments (NUL-separated), its
// environment and its working folder go to <record>/<name>.args, .env, .cwd
// (the arguments last, in one step, so that they mark a complete record).
inline std::string recorder(const std::string &record_dir, const std::string &name) {
  const std::string base = record_dir + "/" + name;
  return "/usr/bin/env -0 > '" + base + ".env'\npwd > '" + base + ".cwd'\nprintf '%s\\0' \"$@\" > '" + base +
         ".args.tmp' && /bin/mv '" + base + ".args.tmp' '" + base + ".args'\n";
}

class FakeTools {
 public:
  FakeTools() {
    fs::create_directories(bin());
    fs::create_directories(home());
    fs::create_directories(records());
    env_.set("PATH", bin());
    env_.set("HOME", home());
    for (const char *name : {"QEL_CODEX_BIN", "QEL_PNPM_BIN", "QEL_NPX_BIN", "QEL_GIT_BIN", "NVM_BIN", "NVM_DIR"}) {
      env_.unset(name);
    }
    reset_tool_lookups_for_tests();
  }
  ~FakeTools() { reset_tool_lookups_for_tests(); }

  std::string bin() const { return dir_ / "bin"; }
  std::string home() const { return dir_ / "home"; }
  std::string records() const { return dir_ / "records"; }
  const testing::TempDir &dir() const { return dir_; }
  testing::ScopedEnv &env() { return env_; }

  // Writes an executable script `name` in the bin folder (or at `path`)
  // that first records its start, then runs `body`.
  std::string tool(const std::string &name, const std::string &body, const std::string &path = "") {
    const std::string file = path.empty() ? bin() + "/" + name : path;
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "#!/bin/sh\n" << recorder(records(), name) << body << "\n";
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return file;
  }

  // The arguments a fake was last started with; empty when it never ran.
  std::vector<std::string> args(const std::string &name) const { return split0(testing::read_file(records() + "/" + name + ".args")); }
  bool ran(const std::string &name) const { return fs::exists(records() + "/" + name + ".args"); }
  std::map<std::string, std::string> environment(const std::string &name) const {
    std::map<std::string, std::string> out;
    for (const std::string &entry : split0(testing::read_file(records() + "/" + name + ".env"))) {
      const auto eq = entry.find('=');
      if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return out;
  }
  void forget(const std::string &name) const {
    for (const char *ext : {".args", ".env", ".cwd"}) fs::remove(records() + "/" + name + ext);
  }
  // Waits up to `seconds` for a fake started in the background to record.
  bool wait_ran(const std::string &name, int seconds = 5) const {
    for (int i = 0; i < seconds * 50; ++i) {
      if (ran(name) && fs::exists(records() + "/" + name + ".cwd")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static std::vector<std::string> split0(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\0', start);
      out.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }

 private:
  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

// Whether process `pid` is gone (or only a zombie waiting for its parent),
// polled for up to `seconds`.
inline bool process_gone(long pid, int seconds = 5) {
  for (int i = 0; i < seconds * 50; ++i) {
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const auto paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace vc::bridge::test
