// Screen capture: reading the screen (the primary monitor's part of the root
// window, into RGBA), listing the monitors alone, encoding it as PNG, and the whole Base64 form that the
// front end asks for. Run it on a 1920 x 1080 screen:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/capture_bench
//
// Each figure carries the captured size as its label.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/screen_capture.h"

namespace {

std::string size_label(const vc::tools::CapturedImage &image) {
  return std::to_string(image.width) + "x" + std::to_string(image.height);
}

void BM_CaptureScreen(benchmark::State &state) {
  std::string label;
  for (auto _ : state) {
    auto image = vc::tools::capture_first_screen();
    if (!image.ok()) return state.SkipWithError(image.error().c_str());
    label = size_label(*image);
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(label);
}
BENCHMARK(BM_CaptureScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListScreens(benchmark::State &state) {
  for (auto _ : state) {
    auto screens = vc::tools::list_screens();
    if (!screens.ok()) return state.SkipWithError(screens.error().c_str());
    benchmark::DoNotOptimize(screens);
  }
}
BENCHMARK(BM_ListScreens)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodePng(benchmark::State &state) {
  auto image = vc::tools::capture_first_screen();
  if (!image.ok()) return state.SkipWithError(image.error().c_str());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = vc::tools::encode_png(*image);
    bytes = png.ok() ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.SetLabel(size_label(*image));
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureToBase64(benchmark::State &state) {
  for (auto _ : state) {
    auto text = vc::tools::capture_screen_to_base64();
    if (!text.ok()) return state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_CaptureToBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
