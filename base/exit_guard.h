// The exit guard: a small process, forked from the program before its first
// thread, that outlives the program by a moment to clean up after it. The
// program tells it which process groups it has started and which private
// folders it has made; when the program is gone (whatever ended it, SIGKILL
// included) and left some of them behind, the guard ends those groups
// (SIGTERM, a short grace, SIGKILL) and removes those folders, then exits.
// It sees the program's end as the end of a socket that only the program
// holds.
//
// Without a guard (a program that never started one, such as a test
// program), the notes below do nothing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "base/result.h"

namespace vc {

// Starts the guard. Call it first thing in main, while the program has one
// thread; later calls do nothing. A failure to start leaves the program
// without a guard (and says so on standard error).
void start_exit_guard();
bool exit_guard_running();

// Notes for the guard. A group is forgotten before its leader is reaped, so
// that the guard never signals a number the system has given to another.
void exit_guard_watch_group(pid_t group);
void exit_guard_forget_group(pid_t group);
void exit_guard_watch_folder(const std::string &path);
void exit_guard_forget_folder(const std::string &path);

// A folder only its owner may enter (mode 0700), removed with everything in
// it when the object goes, and by the exit guard should the program die
// first.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  // A new folder "<prefix>XXXXXX" in the temporary folder ($TMPDIR, else
  // /tmp). Fails with the system's text.
  static Result<PrivateFolder> make_temporary(const std::string &prefix);
  // The folder at `path`, made with its missing parents; it must not exist
  // yet. Fails with the system's text.
  static Result<PrivateFolder> make_at(const std::filesystem::path &path);

  PrivateFolder(PrivateFolder &&other) noexcept;
  PrivateFolder &operator=(PrivateFolder &&other) noexcept;
  PrivateFolder(const PrivateFolder &) = delete;
  PrivateFolder &operator=(const PrivateFolder &) = delete;
  ~PrivateFolder() { remove(); }

  const std::filesystem::path &path() const { return path_; }
  bool valid() const { return !path_.empty(); }
  // Removes the folder now (failures ignored).
  void remove();

 private:
  explicit PrivateFolder(std::filesystem::path path);
  std::filesystem::path path_;
};

}  // namespace vc
