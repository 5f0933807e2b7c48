// The time of a studio preview preparation with our runner, for a project of
// one component that uses one local package (a tarball, so no registry is
// needed), with the machine's Node.js and npm:
//
//   build/release/bench/studio_prepare_bench
//
// first_ms        a new session, empty shared cache: install and build
// warm_cache_ms   another new session, the shared cache now warm
// same_session_ms the same session again: the install is skipped
// Each is one preparation (the runner's start is not counted).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/events.h"
#include "bridge/process.h"
#include "bridge/studio_preview.h"
#include "bridge/studio_session.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"

namespace {

namespace fs = std::filesystem;
using namespace vc::bridge;

double prepare_ms(StudioRuntimeState &state, const StudioPrepareArgs &args, benchmark::State &bench) {
  const auto start = std::chrono::steady_clock::now();
  auto result = studio_prepare_preview(state, args);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!result.ok()) bench.SkipWithError(result.error().c_str());
  return ms;
}

void BM_StudioPrepare(benchmark::State &bench) {
  vc::testing::TempDir dir;
  ::setenv("QEL_SANDBOX_RUNNER_SCRIPT", (vc::testing::source_dir() / "scripts/sandbox/runner-server.mjs").c_str(), 1);
  ::setenv("QEL_PNPM_BIN", "/nonexistent/pnpm", 1);
  ::setenv("npm_config_offline", "true", 1);
  dir.write("pkg/package/package.json", R"({"name":"tiny-dep","version":"1.0.0","type":"module","main":"index.js"})");
  dir.write("pkg/package/index.js", "export function greet(n) { return 'Hello ' + n; }\n");
  const std::string tarball = dir / "tiny-dep.tgz";
  auto tar = run_command({"tar"}, {"-czf", tarball, "-C", dir / "pkg", "package"});
  if (!tar.ok() || tar->status != 0) {
    bench.SkipWithError("tar failed");
    return;
  }
  StudioPlaces places;
  places.local_data_dir = [&]() -> vc::Result<fs::path> { return fs::path(dir / "data"); };
  places.runner_search = current_runner_search();
  StudioRuntimeState state;
  StudioPrepareArgs args;
  args.code =
      "<template><p>{{ text }}</p></template>\n<script setup>\nimport { greet } from 'tiny-dep'\n"
      "const text = greet('bench')\n</script>\n";
  args.deps = vc::OrderedJson::array({"tiny-dep@file:" + tarball});

  for (auto _ : bench) {
    auto first = studio_open_session(state, places);
    auto second = studio_open_session(state, places);
    if (!first.ok() || !second.ok()) {
      bench.SkipWithError("could not open a session");
      break;
    }
    args.session_id = (*first)["sessionId"];
    bench.counters["first_ms"] = prepare_ms(state, args, bench);
    args.session_id = (*second)["sessionId"];
    bench.counters["warm_cache_ms"] = prepare_ms(state, args, bench);
    bench.counters["same_session_ms"] = prepare_ms(state, args, bench);
    (void)studio_close_session(state, (*first)["sessionId"].get<std::string>());
    (void)studio_close_session(state, (*second)["sessionId"].get<std::string>());
  }
}
BENCHMARK(BM_StudioPrepare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
