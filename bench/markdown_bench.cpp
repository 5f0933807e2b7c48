// Markdown tools on generated documents of 10 and 20 MB: section splitting
// throughput, and preview rewriting and match-row extraction at two sizes
// (their time should grow linearly with the input), and both on the
// 100,000-character inputs that once made their patterns backtrack for
// seconds, with a time per megabyte.
//
//   markdown_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>

#include "bench/markdown_document.h"
#include "tools/markdown_sections.h"
#include "tools/match_rows.h"
#include "tools/preview_rewrite.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

const std::string &document(std::size_t mib) {
  static const std::string ten = vc::bench::generate_document(10 * kMiB);
  static const std::string twenty = vc::bench::generate_document(20 * kMiB);
  return mib == 10 ? ten : twenty;
}

void BM_SplitSections(benchmark::State &state) {
  const std::string &doc = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto sections = vc::tools::split_markdown_sections(doc);
    benchmark::DoNotOptimize(sections.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SplitSections)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RewritePreview(benchmark::State &state) {
  const std::string &doc = document(static_cast<std::size_t>(state.range(0)));
  const vc::tools::AssetMap assets = {{"img-0042", "blob:vellumcraft/0042"}};
  for (auto _ : state) {
    auto out = vc::tools::rewrite_preview(doc, assets);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RewritePreview)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_ExtractMatchRows(benchmark::State &state) {
  const std::string &doc = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto rows = vc::tools::extract_rows(doc);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ExtractMatchRows)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// Inputs of 100,000 characters shaped against backtracking patterns.
constexpr std::size_t kShapeSize = 100000;

std::string repeated(std::string_view piece, std::string_view tail) {
  std::string s;
  while (s.size() + tail.size() < kShapeSize) s += piece;
  return s += tail;
}

std::string shape(int which) {
  switch (which) {
    case 0: return "a" + std::string(kShapeSize - 6, ' ') + "- b-c";  // home, gap, away with a dash
    case 1: return "A" + repeated(" - ", "x");                          // endless separators
    case 2: return repeated("[", "](x)");                               // brackets opened again and again
    case 3: return repeated("[a](", ") ");                              // links never closed
    case 4: return repeated("http://", "");                             // schemes in one word
    case 5: return "```mermaid" + std::string(kShapeSize - 11, '\n') + "x";  // open fences
    default: return "```vellumcraft-youtube" + std::string(kShapeSize - 23, '\n') + "x";
  }
}

const char *const kShapeNames[] = {"plain_teams_gap", "competition_separators", "linked_brackets",
                                   "linked_open_links", "link_schemes", "mermaid_open_fence",
                                   "video_open_fence"};

// Reports bytes per second and the time per megabyte (10^6 bytes).
void report_shape(benchmark::State &state, const std::string &input, int which) {
  state.SetLabel(kShapeNames[which]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["time_per_MB"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_ExtractMatchRowsShape(benchmark::State &state) {
  const int which = static_cast<int>(state.range(0));
  const std::string input = shape(which);
  for (auto _ : state) {
    auto rows = vc::tools::extract_rows(input);
    benchmark::DoNotOptimize(rows.data());
  }
  report_shape(state, input, which);
}
BENCHMARK(BM_ExtractMatchRowsShape)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_RewritePreviewShape(benchmark::State &state) {
  const int which = static_cast<int>(state.range(0));
  const std::string input = shape(which);
  for (auto _ : state) {
    auto out = vc::tools::rewrite_preview(input, {});
    benchmark::DoNotOptimize(out.data());
  }
  report_shape(state, input, which);
}
BENCHMARK(BM_RewritePreviewShape)->DenseRange(5, 6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
