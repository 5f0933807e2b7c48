// The source tree the walker and analyser benchmarks run on (bench/corpus.sh
// prepares it; VC_BENCH_CORPUS points elsewhere).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

inline std::string corpus() {
  const char *env = std::getenv("VC_BENCH_CORPUS");
  return env != nullptr ? env : "/var/tmp/vc-bench/linux";
}

inline bool corpus_ready(benchmark::State &state) {
  struct stat st {};
  if (::stat(corpus().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    state.SkipWithError("no corpus: run bench/corpus.sh or set VC_BENCH_CORPUS");
    return false;
  }
  return true;
}
