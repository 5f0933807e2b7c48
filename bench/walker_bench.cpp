// The ignore-aware walker on a large tree, beside ripgrep's file listing.
//
//   bench/corpus.sh                      # once: unpacks the Linux source tree
//   build/bench/walker_bench             # VC_BENCH_CORPUS overrides the tree
//
// BM_Walk/threads:N          the walk alone (every file counted)
// BM_WalkInOrder/threads:N   the walk in the one-thread order, folders listed
//                            ahead on N workers
// BM_RipgrepFiles/threads:N  `rg --files --hidden -jN <tree>` to /dev/null
// BM_CancelLatency           time from setting the cancel flag to the walk's
//                            return, 8 workers (counter cancel_ms, the worst)
#include <benchmark/benchmark.h>

#include "bench/bench_corpus.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/walker.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that rg runs with
// this process's own environment.
extern char **environ;

namespace {

// Walks the corpus once and returns how many files it met. walk_tree is given a factory, not a
// visitor: the outer lambda makes the visitors, and since they share one `files`, that counter is
// atomic.
std::uint64_t walk_count(std::size_t threads, const std::shared_ptr<std::atomic<bool>> &cancel = nullptr,
                         std::atomic<std::uint64_t> *seen = nullptr) {
  vc::WalkOptions options;
  options.threads = threads;
  options.cancel = cancel;
  std::atomic<std::uint64_t> files{0};
  vc::walk_tree(corpus(), options, [&] {
    return [&files, seen](const vc::WalkEntry &e) {
      if (e.kind == vc::WalkKind::File) {
        files.fetch_add(1, std::memory_order_relaxed);
        // Lets another thread follow the count while the walk is still running.
        if (seen != nullptr) seen->fetch_add(1, std::memory_order_relaxed);
      }
      return vc::WalkAction::Continue;
    };
  });
  return files.load();
}

void BM_Walk(benchmark::State &state) {
  if (!corpus_ready(state)) return;
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::uint64_t files = 0;
  // Overwritten, not summed, so the counter reports the files of a single walk.
  for (auto _ : state) files = walk_count(threads);
  state.counters["files"] = static_cast<double>(files);
}
// By default the library goes by the CPU time of the calling thread, which would miss work done on
// other threads; real time covers the whole walk.
BENCHMARK(BM_Walk)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one-thread order with folders listed ahead on N workers (N = 1: the
// plain one-thread walk).
void BM_WalkInOrder(benchmark::State &state) {
  if (!corpus_ready(state)) return;
  vc::WalkOptions options;
  options.threads = static_cast<std::size_t>(state.range(0));
  std::uint64_t files = 0;
  for (auto _ : state) {
    files = 0;
    vc::walk_tree_sequential(corpus(), options, [&](const vc::WalkEntry &e) {
      // A plain increment, so this relies on the visitor not being called from two threads at
      // once.
      if (e.kind == vc::WalkKind::File) ++files;
      return vc::WalkAction::Continue;
    });
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkInOrder)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RipgrepFiles(benchmark::State &state) {
  if (!corpus_ready(state)) return;
  const std::string jobs = "-j" + std::to_string(state.range(0));
  const std::string tree = corpus();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The entries point into `jobs` and `tree`, which therefore live outside the loop. The closing
    // nullptr marks the end of the list.
    std::vector<char *> argv = {const_cast<char *>("rg"), const_cast<char *>("--files"),
                                const_cast<char *>("--hidden"), const_cast<char *>(jobs.c_str()),
                                const_cast<char *>(tree.c_str()), nullptr};
    pid_t pid = 0;
    // Returns the error number instead of setting errno, so a missing rg shows up as a nonzero
    // `rc`.
    const int rc = ::posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      state.SkipWithError("rg is not installed (bench/corpus.sh installs ripgrep)");
      return;
    }
    // Waiting makes the iteration last until rg exits, and reaps the child.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_RipgrepFiles)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The canceller waits until 20,000 files are counted, so that the flag is set in the middle of a
// walk. `done` releases it if the walk ends sooner; otherwise join would never return.
void BM_CancelLatency(benchmark::State &state) {
  if (!corpus_ready(state)) return;
  double worst_ms = 0;
  for (auto _ : state) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> seen{0};
    std::atomic<bool> done{false};
    // Needs no atomic: the canceller writes it and this thread reads it after join.
    std::chrono::steady_clock::time_point set_at;
    std::thread canceller([&] {
      while (seen.load() < 20000 && !done.load()) std::this_thread::yield();
      set_at = std::chrono::steady_clock::now();
      cancel->store(true);
    });
    walk_count(8, cancel, &seen);
    // Taken before join, so that ending the canceller thread is not measured.
    const auto ended = std::chrono::steady_clock::now();
    done = true;
    canceller.join();
    const double ms = std::chrono::duration<double, std::milli>(ended - set_at).count();
    worst_ms = std::max(worst_ms, ms);
    // Takes seconds: 5 ms is passed as 0.005. The walk before the flag was set is left out.
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["cancel_ms"] = worst_ms;
}
// The count is fixed because the reported times are far shorter than the walks behind them; a
// count chosen from them could mean very many walks.
BENCHMARK(BM_CancelLatency)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
