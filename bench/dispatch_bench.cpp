// The command road as a page's call takes it, on document-sized arguments:
// the page's message read in one pass, the grant check, the dispatcher, the
// command, and the reply line. Beside it, the parts: reading the message
// alone (and, for comparison, the JSON library's parse of the same text),
// and the section splitter alone. The heap's high-water mark during one call
// is reported against the document's size (counted from the call's own copy
// of the message, which a page hands over and the bridge lets go of once it
// is read). The game's 4096 x 4096 terrain mask is timed to the point where
// generation would start.
//
//   dispatch_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "app/args.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/page_message.h"
#include "app/permissions.h"
#include "app/state_registry.h"
#include "base/json_reader.h"
#include "base/memory_hint.h"
#include "base/task_pool.h"
#include "bench/markdown_document.h"
#include "game/commands.h"
#include "tools/markdown_sections.h"

// Live heap bytes and their high-water mark, for the memory figures.
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void *counted(void *p) {
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}
void uncounted(void *p) {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void *operator new(std::size_t n) { return counted(std::malloc(n == 0 ? 1 : n)); }
void *operator new[](std::size_t n) { return counted(std::malloc(n == 0 ? 1 : n)); }
void *operator new(std::size_t n, std::align_val_t a) {
  return counted(std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) &
                                                                   ~(static_cast<std::size_t>(a) - 1)));
}
void *operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void *p) noexcept { uncounted(p); }
void operator delete[](void *p) noexcept { uncounted(p); }
void operator delete(void *p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::size_t) noexcept { uncounted(p); }
void operator delete(void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kDocumentBytes = 50 * kMiB;

const std::string &document() {
  static const std::string doc = vc::bench::generate_document(kDocumentBytes);
  return doc;
}

// The message a page's bridge script sends for a command.
std::string page_message(const char *command, const std::string &args_json) {
  return std::string(R"({"cmd":")") + command + R"(","args":)" + args_json + "}";
}

const std::string &split_message() {
  static const std::string message = page_message(
      "split_markdown_into_sections", std::string(R"({"markdown":)") + vc::dump_json(vc::Json(document())) + "}");
  return message;
}

struct Road {
  vc::app::StateRegistry states;
  vc::app::PermissionData permissions = vc::app::build_permission_data();
  Road() { (void)vc::app::register_app_states(states); }

  // One call as the page bridge makes it: the message is read and let go of,
  // the call routed, and the reply line made from the reply.
  std::string call(std::string message, const std::string &window) {
    auto read = vc::app::read_page_message(message);
    std::string().swap(message);
    if (!read.ok()) return read.error();
    std::string line;
    vc::app::Invoke invoke = std::move(read->call);
    invoke.window_label = window;
    invoke.states = &states;
    invoke.reply = vc::app::ReplyChannel(invoke.command, [&line](vc::app::Reply r) {
      line = vc::app::reply_line(std::move(r));
    });
    vc::app::route_call(permissions, vc::app::CallSource{window, true}, std::move(invoke));
    return line;
  }
};

// Sets the per-call figures: the heap's peak during the call over the bytes
// live before it, the call's own message included, and that peak against
// the document.
void report_peak(benchmark::State &state, std::size_t peak_bytes, std::size_t document_bytes) {
  state.counters["peak_MB"] = static_cast<double>(peak_bytes) / 1e6;
  state.counters["peak_per_document"] = static_cast<double>(peak_bytes) / static_cast<double>(document_bytes);
}

void BM_SplitThroughDispatcher(benchmark::State &state) {
  const std::string &message = split_message();
  Road road;
  std::size_t peak = 0;
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = message;  // what the page hands over
    const std::size_t before = g_live.load() - copy.capacity();
    g_peak.store(g_live.load());
    state.ResumeTiming();
    const std::string line = road.call(std::move(copy), "main");
    state.PauseTiming();
    peak = std::max(peak, g_peak.load() - before);
    reply_bytes = line.size();
    if (line.rfind("{\"ok\":[", 0) != 0) state.SkipWithError("the split failed");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
  report_peak(state, peak, document().size());
}
BENCHMARK(BM_SplitThroughDispatcher)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Reading the 50 MB argument, as the dispatcher's caller does.
void BM_ReadSplitMessage(benchmark::State &state) {
  const std::string &message = split_message();
  for (auto _ : state) {
    auto read = vc::app::read_page_message(message);
    benchmark::DoNotOptimize(read->call.args.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ReadSplitMessage)->Unit(benchmark::kMillisecond);

// For comparison: the JSON library's parse of the same message.
void BM_LibraryParseSplitMessage(benchmark::State &state) {
  const std::string &message = split_message();
  for (auto _ : state) {
    auto parsed = vc::parse_json(message);
    benchmark::DoNotOptimize(parsed->size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_LibraryParseSplitMessage)->Unit(benchmark::kMillisecond);

// The splitter alone: sections found and their texts copied out.
void BM_SplitterAlone(benchmark::State &state) {
  const std::string &doc = document();
  for (auto _ : state) {
    auto sections = vc::tools::split_markdown_sections(doc);
    benchmark::DoNotOptimize(sections.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SplitterAlone)->Unit(benchmark::kMillisecond);

// The splitter writing the reply's value straight from the document.
void BM_SplitterWritingTheReply(benchmark::State &state) {
  const std::string &doc = document();
  for (auto _ : state) {
    std::string text;
    vc::reserve_large(text, doc.size() + doc.size() / 8);
    vc::JsonOut out(text, 4096);
    vc::tools::write_markdown_sections(out, doc);
    out.finish();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SplitterWritingTheReply)->Unit(benchmark::kMillisecond);

// game_new_world with a 4096 x 4096 terrain mask, up to the point where
// generation starts: the message read, and the arguments checked and read
// in the arm's order (seed, repeated keys, the mask).
const std::string &mask_message() {
  static const std::string message = [] {
    constexpr int kSide = 4096;
    const char *names[] = {"\"land\"", "\"deep-water\"", "\"fresh-water\""};
    std::string tiles = "[";
    for (int i = 0; i < kSide * kSide; ++i) {
      if (i > 0) tiles += ',';
      tiles += names[(i / 97 + i / (kSide * 13)) % 3];
    }
    tiles += ']';
    return page_message("game_new_world", R"({"seed":7,"terrainMask":{"cols":4096,"rows":4096,"tiles":)" + tiles +
                                              "}}");
  }();
  return message;
}

void BM_TerrainMaskUntilGeneration(benchmark::State &state) {
  const std::string &message = mask_message();
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = message;
    const std::size_t before = g_live.load() - copy.capacity();
    g_peak.store(g_live.load());
    state.ResumeTiming();
    auto read = vc::app::read_page_message(copy);
    std::string().swap(copy);
    vc::app::Invoke invoke = std::move(read->call);
    const vc::app::Args args(invoke);
    const auto seed = args.optional_u64("seed");
    const vc::Status once = args.no_repeated_keys("terrainMask");
    auto mask = args.optional_record<vc::game::TerrainMask>("terrainMask", vc::game::read_terrain_mask_arg);
    if (!seed.ok() || !once.ok() || !mask.ok() || !*mask) state.SkipWithError("the mask was refused");
    state.PauseTiming();
    peak = std::max(peak, g_peak.load() - before);
    { auto drop = std::move(invoke); }
    { auto drop = std::move(mask); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
  state.counters["message_MB"] = static_cast<double>(message.size()) / 1e6;
  report_peak(state, peak, message.size());
}
BENCHMARK(BM_TerrainMaskUntilGeneration)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
