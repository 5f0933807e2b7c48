// Child processes: one launcher, launch(), that returns an owning Child.
//
// Every child
//  - leads a session and a process group of its own, so that it and whatever
//    it starts are signalled together, and it has no terminal to prompt on;
//  - gets SIGKILL when the program dies (a parent-death signal; children are
//    started by one thread of this library that lives as long as the
//    program, since the signal follows the thread that started a child);
//  - starts with default signal handling, nothing blocked, and no descriptor
//    of ours but the ones it is given;
//  - is watched by the exit guard (exit_guard.h), which ends its group
//    should the program die without doing so itself;
//  - is ended with its group and reaped when its Child goes: SIGTERM, a
//    short grace for the child to exit, then SIGKILL. When the leader has
//    exited, what is left of its group is killed before the leader is
//    reaped, so no process of a group outlives its Child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace vc {

// How a child ended.
struct ExitStatus {
  int wait_status = 0;  // as waitpid() reports it
  // The exit code, or 128 + the signal number for a child ended by a signal.
  std::uint32_t code() const;
};

enum class ChildStdio {
  kNull,     // /dev/null
  kPipe,     // a pipe whose other end the Child holds
  kInherit,  // ours
};

struct LaunchOptions {
  // The file to run: a path (nothing searches PATH here; see find_program).
  std::string program;
  // The whole argument vector, the program's own name first.
  std::vector<std::string> args;
  // "NAME=value" entries; none: this process's environment.
  std::optional<std::vector<std::string>> environment;
  // Where the child starts; empty: our working folder.
  std::string working_dir;
  ChildStdio input = ChildStdio::kNull;
  ChildStdio output = ChildStdio::kNull;
  ChildStdio error = ChildStdio::kNull;
  // When set, standard error goes to this file (created with mode 0600 and
  // truncated) instead.
  std::string error_file;
  // Further descriptors: {ours, the number the child sees}.
  std::vector<std::pair<int, int>> extra_fds;
  // The grace between SIGTERM and SIGKILL when the Child is destroyed.
  std::chrono::milliseconds stop_grace{500};
};

class Child {
 public:
  Child() = default;
  Child(Child &&other) noexcept;
  Child &operator=(Child &&other) noexcept;
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  // Ends the child's group (SIGTERM, the stop grace, SIGKILL) and reaps it.
  ~Child();

  bool valid() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Our ends of its pipes (invalid for streams that are no pipe); the owner
  // may take them.
  UniqueFd &input() { return input_; }
  UniqueFd &output() { return output_; }
  UniqueFd &error() { return error_; }

  // A descriptor that becomes readable when the child exits, for poll();
  // -1 when the system gives none.
  int exit_fd() const { return pidfd_.get(); }
  // Whether the child has exited (without reaping it).
  bool exited() const;

  // The exit status once the child has exited: what is left of its group is
  // killed and the child reaped. None while it runs.
  std::optional<ExitStatus> try_wait();
  // Waits for the child's exit until the bounds stop the wait: then fails
  // with Bounds::stopped()'s error and the child keeps running.
  Result<ExitStatus> wait(const Bounds &bounds);

  // Sends `signal` to the child's whole group (nothing once reaped).
  void signal_group(int signal) const;
  // Ends the group: SIGTERM, up to `grace` for the child to exit, then
  // SIGKILL; reaps the child. Returns its exit status (also when it had
  // ended before).
  ExitStatus terminate(std::chrono::milliseconds grace);
  ExitStatus terminate() { return terminate(stop_grace_); }

 private:
  friend Result<Child> launch(LaunchOptions options);
  friend void terminate_all(std::span<Child *const> children, std::chrono::milliseconds grace);
  ExitStatus reap();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd input_, output_, error_;
  std::chrono::milliseconds stop_grace_{500};
  std::optional<ExitStatus> status_;
};

// Starts a child. A failure to start (the program is missing or cannot be
// run, a working folder that does not exist) is the system's error, of the
// kind its errno gives: "No such file or directory (os error 2)".
Result<Child> launch(LaunchOptions options);

// Ends several children together: SIGTERM to every group, one grace shared
// by all, SIGKILL to the groups whose leader has not exited, and every child
// reaped.
void terminate_all(std::span<Child *const> children, std::chrono::milliseconds grace);

// The first entry of a PATH value that holds an executable file of that name
// (an empty entry is the working folder, as for execvp); none for a name
// with a slash.
std::optional<std::string> find_program(std::string_view name, std::string_view path_value);

// Children that run on after the call that started them (a sign-in that
// waits for the person to finish in the browser). One thread watches them:
// each is reaped as soon as it exits and ended when its deadline passes.
void keep_in_background(Child child, Deadline deadline);
// Ends every child kept in the background (SIGTERM, the grace, SIGKILL) and
// joins the thread that watches them; the program calls it when it stops. A
// child kept while this runs is ended at once.
void stop_background_children(std::chrono::milliseconds grace);
// How many children are kept in the background now.
std::size_t background_children();

}  // namespace vc
