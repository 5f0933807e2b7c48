/*
 * Brings the process up and takes it down again. A fatal start-up failure prints a line to
 * standard error and exits with status 101, while shutdown reports unfinished tasks through its
 * return value. stop_work reads states that prepare_process registers; without them
 * StateRegistry::get aborts.
 */
#include "app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "analyzer/analyze_state.h"
#include "app/dotenv.h"
#include "base/cancel.h"
#include "base/events.h"
#include "base/exit_guard.h"
#include "base/process.h"
#include "base/task_pool.h"
#include "base/text.h"
#include "bridge/studio_session.h"

namespace vc::app {
namespace {

struct BuildJob {
  const AssetTable *assets;
  Result<std::unique_ptr<AppContext>> result = Error::internal("not built");
};

void *build_thread(void *arg) {
  auto *job = static_cast<BuildJob *>(arg);
  // An exception leaving a thread's start function would terminate the program, so it is turned
  // into an error for the joining thread to report.
  try {
    job->result = generated_context(job->assets);
  } catch (const std::exception &e) {
    job->result = Error::internal(e.what());
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<AppContext> build_context_on_thread(const AssetTable *assets) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  // Shared with the new thread without a lock: the join below keeps this frame alive and orders
  // the write of the result before its reading.
  BuildJob job{assets};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", os_error_text(rc).c_str());
    std::exit(101);
  }
  pthread_setname_np(thread, "ctx-builder");
  pthread_join(thread, nullptr);
  if (!job.result.ok()) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 job.result.error().c_str());
    std::exit(101);
  }
  return std::move(job.result).value();
}

void prepare_process(StateRegistry &states) {
  start_exit_guard();
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (!ec) load_env_files(cwd);
  if (Status s = register_app_states(states); !s.ok()) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    std::exit(101);
  }
}

bool stop_work(StateRegistry &states, std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
  // Taken before the graceful steps so that their time counts: with the defaults, 1000 ms spent
  // there leaves the pools 500 ms.
  const Deadline deadline = Deadline::after(limit);
  program_stop_token().cancel();
  set_event_sink(nullptr);
  if (auto held = states.get<analyzer::RepoAnalyzeState>().cancels.lock(); held.ok()) {
    for (auto &[id, flag] : **held) *flag = true;
  }
  bridge::studio_close_all_sessions(states.get<bridge::StudioRuntimeState>(), grace);
  stop_background_children(grace);
  const std::vector<std::string> busy = stop_all_pools(deadline);
  for (const std::string &pool : busy) std::fprintf(stderr, "vellumcraft: %s still had work at exit\n", pool.c_str());
  return busy.empty();
}

}  // namespace vc::app
