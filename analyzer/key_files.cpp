/*
 * Gathers what must be read from a repository's files: which well-known files exist, how often the
 * front-end and Rust sources mention them, and short excerpts for the report. score_references
 * turns key paths into search strings, walks the sources and adds up the matches in parallel.
 * select_code_excerpts takes the ranked pairs that come out of it, and when they yield no excerpt
 * it falls back to fixed entry points and folder samples. Byte budgets and size limits bound the
 * reading, and parallel results are put back in a fixed order before they are cut.
 */
#include "analyzer/key_files.h"

#include <sys/stat.h>

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "analyzer/classify.h"
#include "analyzer/project_paths.h"
#include "analyzer/scan.h"
#include "analyzer/text_routines.h"
#include "base/guarded.h"
#include "base/walker.h"

namespace vc::analyzer {
namespace {

// Lower case without the dot, because walk_source_files compares them with extension_lowercase.
constexpr std::array<std::string_view, 6> kReferenceSourceExtensions = {"ts", "tsx", "js", "jsx", "vue", "rs"};
// Shared by all files of one score_references call; the next two limits apply to a single file.
constexpr std::uint64_t kReferenceBudgetBytes = 8000000;
constexpr std::uint64_t kReferenceReadBytes = 180000;
constexpr std::uint64_t kLargestSearchedFile = 800000;
constexpr std::size_t kTopReferenced = 12;
constexpr std::size_t kMaxExcerpts = 18;
constexpr std::uint64_t kExcerptBudgetBytes = 22000;
// Twice kExcerptChars. The minified and blank checks see just this head as well, not the whole
// file.
constexpr std::uint64_t kExcerptReadBytes = 3600;
constexpr std::size_t kExcerptChars = 1800;

struct EntryPoint {
  std::string_view reason, path;
};
// Paths relative to the root. The table order is the order of the fallback excerpts, so earlier
// rows win when the limits cut the list.
constexpr EntryPoint kEntryPoints[] = {
    {"doc: README.md", "README.md"},
    {"doc: ARCHITECTURE.md", "ARCHITECTURE.md"},
    {"project file: pyproject.toml", "pyproject.toml"},
    {"project file: requirements.txt", "requirements.txt"},
    {"project file: setup.py", "setup.py"},
    {"project file: setup.cfg", "setup.cfg"},
    {"project file: Pipfile", "Pipfile"},
    {"project file: go.mod", "go.mod"},
    {"project file: Cargo.toml", "Cargo.toml"},
    {"project file: CMakeLists.txt", "CMakeLists.txt"},
    {"project file: meson.build", "meson.build"},
    {"project file: Makefile", "Makefile"},
    {"project file: package.json", "package.json"},
    {"project file: pom.xml", "pom.xml"},
    {"project file: build.gradle", "build.gradle"},
    {"project file: build.gradle.kts", "build.gradle.kts"},
    {"python module: main.py", "main.py"},
    {"python module: __main__.py", "__main__.py"},
};

struct SampleDir {
  std::string_view dir;
  std::size_t count;
};
// Earlier folders reach the excerpt limits first. At most 6 + 6 + 5 * 4 = 32 samples are
// collected.
constexpr SampleDir kSampleDirs[] = {{"src", 6},   {"app", 6},      {"server", 4}, {"tests", 4},
                                     {"cmd", 4},   {"internal", 4}, {"include", 4}};

// Adds a slash only when the root lacks one: "/repo" and "/repo/" both give "/repo/src" for "src".
std::string join(const std::string &root, std::string_view rel) {
  std::string out = root;
  if (out.empty() || out.back() != '/') out += '/';
  out += rel;
  return out;
}

// A plain walk: no ignore files, links not followed, the built-in ignored
// folder names skipped below the start.
bool skip_ignored_dir(const WalkEntry &e) {
  // Depth 0 is the start folder, so a repository that is itself named "build" is still walked.
  // Lower-casing makes "Node_Modules" match too.
  return e.kind == WalkKind::Dir && e.depth > 0 &&
         std::find(kDefaultIgnoredDirs.begin(), kDefaultIgnoredDirs.end(), lower_text(e.name)) !=
             kDefaultIgnoredDirs.end();
}

WalkOptions plain_walk(std::size_t threads) {
  WalkOptions o;
  o.git_ignore = false;
  o.dot_ignore = false;
  o.threads = threads;
  return o;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// as the search advances by its length and would never end.
std::uint64_t count_occurrences(std::string_view text, std::string_view needle) {
  std::uint64_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Only these two languages are tested for minified text, so a TypeScript file with one very long
// line still gives an excerpt.
bool minified_language(const std::string &language, const std::string &text) {
  return (language == "css" || language == "javascript") && looks_minified(text);
}

struct ExcerptCandidate {
  std::string reason;
  std::string path;  // absolute
  std::string language;
};

}  // namespace

std::vector<std::string> present_key_files(const std::string &root) {
  std::vector<std::string> out;
  for (std::string_view key : kKeyFiles) {
    struct stat st {};
    // A successful stat is enough, so a folder of that name counts as well; select_code_excerpts
    // checks for a regular file later.
    if (::stat(join(root, key).c_str(), &st) == 0) out.emplace_back(key);
  }
  return out;
}

ReferenceTarget build_reference_aliases(std::string_view key_path) {
  ReferenceTarget t;
  // Keeps the caller's spelling, because score_references reports scores under this path. Only the
  // aliases use the version with forward slashes.
  t.path = std::string(key_path);
  std::string p(key_path);
  std::replace(p.begin(), p.end(), '\\', '/');
  t.aliases.push_back(p);
  const std::string_view name = file_name(p);
  if (!name.empty()) t.aliases.emplace_back(name);
  // Imports leave out the source folder and the extension: "web/app/pages/index.vue" gives the
  // stem "pages/index", hence "~/pages/index" and "@/pages/index". Only the last extension is cut,
  // so "a.test.ts" keeps "a.test".
  for (const std::string_view prefix : kSourceAliasPrefixes) {
    if (!std::string_view(p).starts_with(prefix)) continue;
    std::string stem = p.substr(prefix.size());
    if (const auto dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    t.aliases.push_back("~/" + stem);
    t.aliases.push_back("@/" + stem);
  }
  // unique removes only neighbours, so the sort must come first. For a root file such as
  // "package.json" the path and the file name are equal, and without this step each mention would
  // count twice.
  std::sort(t.aliases.begin(), t.aliases.end());
  t.aliases.erase(std::unique(t.aliases.begin(), t.aliases.end()), t.aliases.end());
  return t;
}

std::vector<std::string> walk_source_files(const std::string &root) {
  std::mutex m;
  std::vector<std::string> out;
  walk_tree(root, plain_walk(analysis_worker_count()), [&] {
    return [&](const WalkEntry &e) {
      if (e.is_error()) return WalkAction::Continue;
      if (skip_ignored_dir(e)) return WalkAction::Skip;
      if (e.kind != WalkKind::File) return WalkAction::Continue;
      const std::string ext = extension_lowercase(e.path);
      if (std::find(kReferenceSourceExtensions.begin(), kReferenceSourceExtensions.end(), ext) !=
          kReferenceSourceExtensions.end()) {
        // The visitor may run on several walk threads, so the shared list needs the lock. The
        // order of the result is therefore not fixed.
        std::lock_guard<std::mutex> lock(m);
        out.emplace_back(e.path);
      }
      return WalkAction::Continue;
    };
  });
  return out;
}

std::vector<std::pair<std::string, std::uint64_t>> score_references(const std::string &root,
                                                                    const std::vector<std::string> &key_files) {
  std::vector<ReferenceTarget> targets;
  for (const std::string &k : key_files) targets.push_back(build_reference_aliases(k));
  // Without key files there is nothing to search for, so the walk is saved.
  if (targets.empty()) return {};
  const std::vector<std::string> files = walk_source_files(root);

  std::atomic<std::uint64_t> bytes_read{0};
  Guarded<std::map<std::string, std::uint64_t>> scores{"Reference scores lock poisoned"};
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    // The budget is tested before a file is read and charged afterwards, so files already under
    // way can carry the sum past it. Relaxed order is enough, since the counter guards no other
    // data.
    if (bytes_read.load(std::memory_order_relaxed) >= kReferenceBudgetBytes) return;
    const std::string &file = files[i];
    struct stat st {};
    // Larger files are skipped whole; one of 500000 bytes is searched, but only within the read
    // limit. If stat fails, the read below decides.
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kLargestSearchedFile) return;
    auto text = read_text_head(file, kReferenceReadBytes);
    if (!text || is_blank(*text)) return;
    bytes_read.fetch_add(text->size(), std::memory_order_relaxed);
    for (const ReferenceTarget &t : targets) {
      std::uint64_t score = 0;
      // The counts of all aliases are added, so one mention of "web/app/utils/markdownTools.ts"
      // scores 2: once as the full path and once as the file name.
      for (const std::string &alias : t.aliases) score += count_occurrences(*text, alias);
      if (score == 0) continue;
      if (auto lock = scores.lock(); lock.ok()) (**lock)[t.path] += score;
    }
  });

  std::vector<std::pair<std::string, std::uint64_t>> top;
  if (auto lock = scores.lock(); lock.ok()) {
    for (const auto &[path, score] : **lock)
      if (score > 0) top.emplace_back(path, score);
  }
  // The map yields paths in byte order and the stable sort keeps that order for equal scores, so
  // ties do not depend on thread timing.
  std::stable_sort(top.begin(), top.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  if (top.size() > kTopReferenced) top.resize(kTopReferenced);
  return top;
}

std::vector<CodeExcerpt> select_code_excerpts(const std::string &root,
                                              const std::vector<std::pair<std::string, std::uint64_t>> &top) {
  std::vector<CodeExcerpt> out;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < top.size() && i < kMaxExcerpts; ++i) {
    if (total >= kExcerptBudgetBytes) break;
    const auto &[key, score] = top[i];
    // A README is left out here, but the entry points below include it. If it is the only
    // referenced file, the fallback shows it.
    if (lower_text(key).starts_with("readme")) continue;
    const std::string path = join(root, key);
    if (!is_regular_file_inside(root, path)) continue;
    const std::string language = language_for_path(path);
    auto text = read_text_head(path, kExcerptReadBytes);
    if (!text || is_blank(*text) || minified_language(language, *text)) continue;
    const std::string_view prefix = take_chars(*text, kExcerptChars);
    if (is_blank(prefix)) continue;
    out.push_back({key, "most referenced (score " + std::to_string(score) + ")", language,
                   std::string(trim_end(prefix))});
    total += prefix.size();
  }
  // A single excerpt is enough to suppress the fallback. When it does run, total is still 0, as it
  // grows only together with out.
  if (!out.empty()) return out;

  // Fallback: entry points, then samples of the usual source folders.
  std::vector<ExcerptCandidate> candidates;
  for (const EntryPoint &e : kEntryPoints) {
    const std::string path = join(root, e.path);
    if (is_regular_file_inside(root, path)) candidates.push_back({std::string(e.reason), path, language_for_path(path)});
  }
  for (const SampleDir &s : kSampleDirs) {
    const std::string dir = join(root, s.dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::size_t taken = 0;
    const std::string reason = "sample from " + std::string(s.dir) + "/";
    // The sequential walk lets the visitor use a plain counter and stop at the exact count. The
    // count is of candidates: one dropped later as blank, minified or too large is not replaced.
    walk_tree_sequential(dir, plain_walk(1), [&](const WalkEntry &e) {
      if (e.is_error()) return WalkAction::Continue;
      if (skip_ignored_dir(e)) return WalkAction::Skip;
      if (e.kind != WalkKind::File || !is_text_source_extension(e.path)) return WalkAction::Continue;
      const std::string path(e.path);
      candidates.push_back({reason, path, language_for_path(path)});
      return ++taken >= s.count ? WalkAction::Quit : WalkAction::Continue;
    });
  }
  // Paths that differ only in case count as one and the first is kept, so the order of candidates
  // matters. A linear search is enough for at most 18 + 32 = 50 entries.
  std::vector<std::string> seen;
  std::vector<ExcerptCandidate> unique;
  for (auto &c : candidates) {
    std::string key = lower_text(c.path);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    unique.push_back(std::move(c));
  }

  // Each task writes only the slot of its own index, so no lock is needed and the candidate order
  // survives the parallel reads.
  std::vector<std::optional<CodeExcerpt>> results(unique.size());
  tbb::parallel_for(std::size_t{0}, unique.size(), [&](std::size_t i) {
    const ExcerptCandidate &c = unique[i];
    struct stat st {};
    if (::stat(c.path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kLargestSearchedFile) return;
    auto text = read_text_head(c.path, kExcerptReadBytes);
    if (!text || is_blank(*text) || minified_language(c.language, *text)) return;
    const std::string_view prefix = take_chars(*text, kExcerptChars);
    if (is_blank(prefix)) return;
    results[i] = CodeExcerpt{relative_display_path(c.path, root), c.reason, c.language, std::string(trim_end(prefix))};
  });
  for (auto &r : results) {
    if (!r) continue;
    // Limits are applied in candidate order after all reads. The total is tested before adding:
    // twelve excerpts of 1800 bytes make 21600, so a thirteenth still fits the test and ends at
    // 23400.
    if (out.size() >= kMaxExcerpts || total >= kExcerptBudgetBytes) break;
    total += r->excerpt.size();
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace vc::analyzer
