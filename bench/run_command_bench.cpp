// The cost of starting a tool through run_command, beside posix_spawn alone.
//
//   build/release/bench/run_command_bench
//
// BM_PosixSpawn      posix_spawn of /bin/true and waitpid: the floor
// BM_RunCommand      run_command on /bin/true, spawn to reaped: argument
//                    vector, child environment with the extended PATH, own
//                    process group, output pipes, pidfd wait
// BM_RunCommandByName  the same found by name through resolve_executable
//                    (cached after the first lookup)
// The difference of the first two is run_command's overhead.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "bridge/process.h"

extern char **environ;

namespace {

void BM_PosixSpawn(benchmark::State &state) {
  char arg0[] = "/bin/true";
  char *argv[] = {arg0, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_PosixSpawn)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunCommand(benchmark::State &state) {
  const vc::bridge::ResolvedExecutable exe{"/bin/true"};
  for (auto _ : state) {
    auto run = vc::bridge::run_command(exe, {"--version-not-read"});
    if (!run.ok()) {
      state.SkipWithError(run.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(run->status);
  }
}
BENCHMARK(BM_RunCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunCommandByName(benchmark::State &state) {
  for (auto _ : state) {
    auto run = vc::bridge::run_command(vc::bridge::resolve_executable("true"), {});
    if (!run.ok()) {
      state.SkipWithError(run.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(run->status);
  }
}
BENCHMARK(BM_RunCommandByName)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
