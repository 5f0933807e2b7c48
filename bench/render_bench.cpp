// Headless page rendering: one render_page_html call on a small page whose
// script builds its content, browser start and end included, with the
// post-load pause at 0 so that the figure is the program's own cost. The
// page comes from the test support's local server standing in for a public
// host.
//
//   build/release/bench/render_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>

#include "testing/local_server.h"
#include "tools/render_page.h"

namespace {

const vc::tools::NetworkSettings kSettings{"https://vellumcraft.app", ""};

void BM_RenderSmallPage(benchmark::State &state) {
  ::setenv("QEL_NETWORK_ALLOWLIST", "bench.test", 1);
  // The machine may not allow the browser's sandbox (as root).
  if (::geteuid() == 0) ::setenv(vc::tools::kHeadlessSandboxVariable, "off", 1);
  vc::testing::LocalServer server;
  server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
    res.set_content("<!DOCTYPE html><html><body><ul id=list></ul><script>"
                    "for (let i = 0; i < 50; ++i) { const li = document.createElement('li');"
                    " li.textContent = 'item ' + i; document.getElementById('list').appendChild(li); }"
                    "</script></body></html>",
                    "text/html");
  });
  server.start();
  vc::testing::ScopedConnectOverride site("bench.test", 80, server.port());
  vc::tools::RenderPageHtmlOptions options;
  options.post_load_wait_ms = 0;
  for (auto _ : state) {
    auto html = vc::tools::render_page_html(kSettings, "http://bench.test/", options);
    if (!html.ok()) return state.SkipWithError(html.error().c_str());
    benchmark::DoNotOptimize(html);
  }
}
BENCHMARK(BM_RenderSmallPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
