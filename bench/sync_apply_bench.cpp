// A sync apply of 1,000 files of 4 KB against the fake GitHub on 127.0.0.1:
// the time of the whole command and the number of requests it sends.
//
//   scripts/with-keyring.sh build/release/bench/sync_apply_bench
//
// BM_SyncApply1000Files  one apply (files only) per iteration, each on top of
//                        the last; counter `requests` is the requests per
//                        apply: the repository and branch reads, the base
//                        tree, one blob per file, the tree, the commit and
//                        the branch move (1,002 files with the metadata: 1,008)
// The fake keeps everything in memory, so the figure is the client's and the
// loopback's cost, not GitHub's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/credential_store.h"
#include "sync/github/apply.h"
#include "testing/fake_github.h"

namespace {

constexpr const char *kToken = "ghp_bench0000000000000000000000000000000";

bool throwaway_keyring() {
  const char *mark = std::getenv("VC_THROWAWAY_KEYRING");
  const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return mark != nullptr && bus != nullptr && *mark != '\0' && std::strcmp(mark, bus) == 0;
}

void BM_SyncApply1000Files(benchmark::State &state) {
  if (!throwaway_keyring()) {
    state.SkipWithError("no throwaway keyring: run through scripts/with-keyring.sh");
    return;
  }
  vc::testing::FakeGithub fake;
  fake.add_user("octo", "Octo", kToken);
  fake.add_repo("octo", "notes");
  fake.commit("octo", "notes", "main", {{"README.md", "hi"}});
  if (!vc::config::store_secret(vc::config::kGithubPatKey, kToken).ok()) {
    state.SkipWithError("could not store the token");
    return;
  }
  const vc::sync::github::GithubSettings settings{fake.api_base(), fake.web_base(),
                                                  vc::testing::FakeGithub::kClientId, "github.io"};
  vc::sync::SyncApplyRequest request;
  request.owner = "octo";
  request.repo = "notes";
  request.files.push_back({".vellumcraft/manifest.json", "{}"});
  request.files.push_back({".vellumcraft/workspace.json", "{}"});
  std::int64_t round = 0;
  std::size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    request.files.resize(2);
    for (int i = 0; i < 1000; ++i) {
      std::string content(4096, 'a' + static_cast<char>(i % 26));
      content.replace(0, 32, std::to_string(round) + "/" + std::to_string(i));
      request.files.push_back({".vellumcraft/docs/doc-" + std::to_string(i) + ".md", std::move(content)});
    }
    ++round;
    fake.clear_requests();
    state.ResumeTiming();
    auto out = vc::sync::github::github_sync_apply(settings, request);
    if (!out.ok()) {
      state.SkipWithError(out.error().c_str());
      break;
    }
    state.PauseTiming();
    requests += fake.requests().size();
    state.ResumeTiming();
  }
  state.counters["requests"] = benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * 1000 * 4096);
  (void)vc::config::delete_secret(vc::config::kGithubPatKey);
}
BENCHMARK(BM_SyncApply1000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
