// Serving the embedded front end: the index lookup alone, and a whole request
// (lookup plus Brotli decompression) for the editor shell and for the largest
// entry of the table.
#include <benchmark/benchmark.h>

#include <string>

#include "app/assets.h"

namespace {

using vc::app::embedded_assets;

// Compares the size field of the entries. The strict comparison keeps the first of several equally
// large ones, and an empty table falls back to the index page.
std::string largest_key() {
  const vc::app::AssetEntry *largest = nullptr;
  for (const auto &entry : vc::app::list_assets(embedded_assets())) {
    if (largest == nullptr || entry.size > largest->size) largest = &entry;
  }
  return largest ? std::string(largest->key) : std::string("/index.html");
}

// A path that can't be resolved ends the benchmark with the error text instead of a timing.
void serve(benchmark::State &state, const std::string &path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto response = vc::app::resolve_asset_request(embedded_assets(), path);
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      return;
    }
    // Keeps the size from the last pass. The total below multiplies it by the iteration count,
    // which holds because the same path is served each time.
    bytes = response->body.size();
    benchmark::DoNotOptimize(response->body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(path + ", " + std::to_string(bytes) + " bytes");
}

void BM_ServeIndexHtml(benchmark::State &state) { serve(state, "/"); }
BENCHMARK(BM_ServeIndexHtml);

void BM_ServeLargestEntry(benchmark::State &state) { serve(state, largest_key()); }
BENCHMARK(BM_ServeLargestEntry);

// Times a hit and a miss together, so the figure is the cost of two lookups, without building a
// response.
void BM_FindKey(benchmark::State &state) {
  const std::string present = "/_nuxt/builds/latest.json";
  const std::string absent = "/feeds/no-such-file.js";
  for (auto _ : state) {
    benchmark::DoNotOptimize(vc::app::find_asset(embedded_assets(), present));
    benchmark::DoNotOptimize(vc::app::find_asset(embedded_assets(), absent));
  }
  state.SetLabel("one present and one absent key per iteration");
}
BENCHMARK(BM_FindKey);

}  // namespace

BENCHMARK_MAIN();
