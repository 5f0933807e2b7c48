// The folder analyser on a large tree.
//
//   bench/corpus.sh                    # once: unpacks the Linux source tree
//   build/bench/analyzer_bench         # VC_BENCH_CORPUS overrides the tree
//
// BM_Summary/<maxFilesScan>     analyze_folder in summary mode (walk, facts,
//                               reference scan, excerpts, document)
// BM_DumpDefaultCaps            analyze_folder in dump mode with the default
//                               caps (10000 files scanned, 10 MB dumped)
// BM_DumpPipeline               the dump alone on one core (read, binary test,
//                               chunking, sections) over every .c and .h file
//                               of the tree's kernel/ and mm/ folders;
//                               bytes_per_second is the input read
// peak_rss_mb                   the process's peak resident memory so far
#include <benchmark/benchmark.h>

#include "bench/bench_corpus.h"
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/classify.h"
#include "analyzer/commands.h"
#include "analyzer/dump.h"
#include "base/walker.h"

namespace {

using namespace vc::analyzer;

double peak_rss_mb() {
  rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_Summary(benchmark::State &state) {
  if (!corpus_ready(state)) return;
  RepoAnalyzeState cancels;
  AnalyzeFolderOptions options;
  options.max_files_scan = static_cast<std::uint64_t>(state.range(0));
  std::uint64_t files = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = analyze_folder(cancels, corpus(), options, std::nullopt);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    files = r->repo.total_files;
    bytes = write_repo_analysis_text(std::move(*r)).size();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_Summary)->ArgName("maxFilesScan")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DumpDefaultCaps(benchmark::State &state) {
  if (!corpus_ready(state)) return;
  RepoAnalyzeState cancels;
  AnalyzeFolderOptions options;
  options.mode = "dump";
  std::size_t bytes = 0, parts = 0;
  for (auto _ : state) {
    auto r = analyze_folder(cancels, corpus(), options, std::nullopt);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    parts = r->parts.size();
    bytes = write_repo_analysis_text(std::move(*r)).size();
  }
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["reply_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_DumpDefaultCaps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DumpPipeline(benchmark::State &state) {
  if (!corpus_ready(state)) return;
  std::vector<std::string> files;
  std::uint64_t input_bytes = 0;
  for (const char *dir : {"kernel", "mm"}) {
    vc::WalkOptions o;
    vc::walk_tree_sequential(corpus() + "/" + dir, o, [&](const vc::WalkEntry &e) {
      if (e.kind != vc::WalkKind::File) return vc::WalkAction::Continue;
      const std::string ext = extension_lowercase(e.path);
      if (ext != "c" && ext != "h") return vc::WalkAction::Continue;
      struct stat st {};
      if (::stat(std::string(e.path).c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= 250000) {
        files.emplace_back(e.path);
        input_bytes += static_cast<std::uint64_t>(st.st_size);
      }
      return vc::WalkAction::Continue;
    });
  }
  AnalyzeCaps caps;
  caps.max_files_scan = files.size();
  caps.max_dump_files = UINT64_MAX;
  caps.max_dump_total_bytes = UINT64_MAX;
  caps.max_dump_file_bytes = 250000;
  caps.target_tokens = 8000;
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    DumpInput in;
    in.root = corpus();
    in.name = "linux";
    in.root_text = corpus();
    in.caps = caps;
    in.scanned = files.size();
    in.candidates = files;
    auto parts = dump_sources(std::move(in), nullptr, ProgressReporter{});
    out_bytes = std::move(*parts).into_json("").size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(input_bytes) * state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["input_mb"] = static_cast<double>(input_bytes) / 1e6;
  state.counters["output_mb"] = static_cast<double>(out_bytes) / 1e6;
}
BENCHMARK(BM_DumpPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
