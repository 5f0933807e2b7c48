// Parses every file of a folder with the feed reader into the reply's items
// (the work rss_fetch does after the body arrives), with Google Benchmark,
// and reports items per run. The folder comes from VC_FEED_CORPUS
// (bench/feed_compare.sh writes one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/feeds.h"

namespace {

std::vector<std::string> load_corpus() {
  std::vector<std::string> docs;
  const char *dir = std::getenv("VC_FEED_CORPUS");
  if (!dir) return docs;
  std::vector<std::filesystem::path> paths;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto &p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    docs.push_back(s.str());
  }
  return docs;
}

// A line of /proc/self/status in KiB: "VmRSS" (resident now) or "VmHWM"
// (the peak so far).
double status_kib(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line.size() > std::strlen(key) && line[std::strlen(key)] == ':') {
      return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr);
    }
  }
  return 0;
}

void BM_ParseFeedCorpus(benchmark::State &state) {
  static const std::vector<std::string> docs = load_corpus();
  // The memory parsing takes: the peak above what the loaded corpus holds.
  static const double loaded_kib = status_kib("VmRSS");
  if (docs.empty()) {
    state.SkipWithError("set VC_FEED_CORPUS to a folder of feeds");
    return;
  }
  std::size_t bytes = 0;
  for (const auto &d : docs) bytes += d.size();
  std::size_t items = 0;
  for (auto _ : state) {
    items = 0;
    for (const auto &doc : docs) {
      auto feed = vc::tools::parse_feed_document(doc);
      if (!feed.ok()) {
        state.SkipWithError(feed.error().c_str());
        return;
      }
      auto result = vc::tools::build_feed_result(*feed, vc::tools::kFeedMaxItems * 100, "https://x.test/", std::nullopt);
      items += result.items.size();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["items"] = static_cast<double>(items);
  state.counters["parse_mib"] = (status_kib("VmHWM") - loaded_kib) / 1024;
}
BENCHMARK(BM_ParseFeedCorpus)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
