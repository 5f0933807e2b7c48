// URL parsing and the URL gate: the cost of one parse of typical absolute
// URLs (ASCII and internationalised hosts), of resolving a relative reference
// as feed discovery does, and of one gate check, which rebuilds its allowlist
// from the environment every time. The gate is also timed on the largest
// address it accepts (64 KiB, all of it host, ASCII and not: the IDNA step
// is the costly one) and on a 1.6 MB one, which it refuses unparsed.
//
//   url_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/url.h"
#include "tools/url_gate.h"

namespace {

const vc::tools::NetworkSettings kSettings{"https://vellumcraft.app", ""};

void BM_ParseAsciiUrl(benchmark::State &state) {
  for (auto _ : state) {
    auto url = vc::Url::parse("https://User@Api.Example.ORG:8443/v1/items/./../list?page=2&q=a%20b#top");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseAsciiUrl);

void BM_ParseIdnUrl(benchmark::State &state) {
  for (auto _ : state) {
    auto url = vc::Url::parse("http://b\xC3\xBC" "cher.b\xC3\xA4" "ckerei.example/\xC3\xA4pfel?s\xC3\xBC\xC3\x9F");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseIdnUrl);

void BM_ResolveReference(benchmark::State &state) {
  const auto base = vc::Url::parse("https://example.org/blog/2024/post.html?x=1");
  for (auto _ : state) {
    auto url = base->resolve("../../feed/atom.xml");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ResolveReference);

void BM_GateDefaultAllowlist(benchmark::State &state) {
  ::unsetenv("QEL_NETWORK_ALLOWLIST");
  for (auto _ : state) {
    auto r = vc::tools::check_outbound_url("https://api.github.com/repos/owner/repo/contents/README.md", kSettings);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GateDefaultAllowlist);

void BM_GateLongAllowlist(benchmark::State &state) {
  std::string list;
  for (int i = 0; i < 200; ++i) list += "host" + std::to_string(i) + ".example.org, ";
  ::setenv("QEL_NETWORK_ALLOWLIST", list.c_str(), 1);
  for (auto _ : state) {
    auto r = vc::tools::check_outbound_url("https://api.host199.example.org/x", kSettings);
    benchmark::DoNotOptimize(r);
  }
  ::unsetenv("QEL_NETWORK_ALLOWLIST");
}
BENCHMARK(BM_GateLongAllowlist);

// An address of `size` bytes whose host fills all but its scheme and path,
// in labels of `label` repeated.
std::string long_address(std::size_t size, const std::string &label) {
  std::string url = "https://";
  const std::string tail = ".example.org/";
  while (url.size() + label.size() + 1 + tail.size() <= size) url += label + ".";
  url.pop_back();
  url += tail;
  while (url.size() < size) url += 'p';
  return url;
}

void gate_on(benchmark::State &state, const std::string &url) {
  ::setenv("QEL_NETWORK_ALLOWLIST", "example.org", 1);
  for (auto _ : state) {
    auto r = vc::tools::check_outbound_url(url, kSettings);
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(url.size());
  ::unsetenv("QEL_NETWORK_ALLOWLIST");
}

void BM_GateEverydayAddress(benchmark::State &state) {
  gate_on(state, "https://docs.example.org/guide/install.html?lang=en#linux");
}
BENCHMARK(BM_GateEverydayAddress);

void BM_GateAsciiHostAtCap(benchmark::State &state) { gate_on(state, long_address(65536, "abcdefgh")); }
BENCHMARK(BM_GateAsciiHostAtCap)->Unit(benchmark::kMillisecond);

void BM_GateUnicodeHostAtCap(benchmark::State &state) {
  gate_on(state, long_address(65536, "b\xC3\xBC" "cher"));
}
BENCHMARK(BM_GateUnicodeHostAtCap)->Unit(benchmark::kMillisecond);

void BM_GateRefusesOverCap(benchmark::State &state) {
  gate_on(state, long_address(1600000, "b\xC3\xBC" "cher"));
}
BENCHMARK(BM_GateRefusesOverCap);

}  // namespace

BENCHMARK_MAIN();
