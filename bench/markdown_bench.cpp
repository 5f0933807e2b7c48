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

#include "tools/markdown_sections.h"
#include "tools/match_rows.h"
#include "tools/preview_rewrite.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A document in the program's dialect: front matter, prose with asset links
// and non-ASCII text, headings, sections, code, Mermaid, video and smart
// fences, table meta lines, and fixture listings like those of fetched
// sports pages.
std::string generate_document(std::size_t bytes) {
  std::mt19937 rng(42);
  std::string doc = "---\ntitle: Benchmark\ntags: [a, b]\n---\n";
  const char *prose[] = {
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.",
      "Die Bücher über Straßenbahnen liegen im Regal – bitte nicht verschieben.",
      "See ![diagram](asset://img-0042) and [the notes](asset://file-17.pdf) for details.",
      "  Indented line with **bold** and `code` and a trailing space ",
      "- list item with a hyphen - inside",
      "| col a | col b | col c |",
  };
  std::size_t section = 0;
  while (doc.size() < bytes) {
    doc += "## Section " + std::to_string(section++) + "\n\n";
    const int lines = 20 + static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
      doc += prose[rng() % std::size(prose)];
      doc += '\n';
    }
    switch (rng() % 8) {
      case 0: doc += "```js\nconst a = 1;\n---\n```\n"; break;
      case 1: doc += "```mermaid\ngraph TD\nA-->B\n\nB-->C\n```\n"; break;
      case 2: doc += "```vellumcraft-youtube\nhttps://www.youtube.com/watch?v=abc123&t=42\n```\n"; break;
      case 3: doc += "&&&&kanban Board\ntodo: a\n***\n&&&&\n"; break;
      case 4: doc += "<!-- qel:table name=\"t1\" -->\nTable id=t2 cols=3\n"; break;
      case 5:
        doc += "ENGLAND - PREMIER-LEAGUE\n19:45\n1X\n[compare](https://site.test/compare/teams/red-vs-blue)\n"
               "[Redfield](/t/1) - [Blue Harbour](/t/2)\nLorwood - Saint Aubin\n";
        break;
      default: break;
    }
    doc += rng() % 3 == 0 ? "\n***\n\n" : "\n---\n\n";
  }
  // Cut to size on a character boundary.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(doc[end]) & 0xC0) == 0x80) --end;
  doc.resize(end);
  return doc;
}

const std::string &document(std::size_t mib) {
  static const std::string ten = generate_document(10 * kMiB);
  static const std::string twenty = generate_document(20 * kMiB);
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
