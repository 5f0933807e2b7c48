/*
 * Runs a whole folder analysis and writes its result as JSON. The path is checked, one walk over
 * the tree gathers counts, candidates and notes, and repository facts are derived from them. The
 * mode then decides whether the parts come from the source dump or from a summary document cut at
 * blank lines. Two writers produce the same reply record: one as a JSON value that leaves the
 * analysis intact, one as text that consumes its parts.
 */
#include "analyzer/repo_analyzer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "analyzer/candidates.h"
#include "analyzer/classify.h"
#include "analyzer/dump.h"
#include "analyzer/key_files.h"
#include "analyzer/scan.h"
#include "analyzer/summary.h"
#include "analyzer/text_routines.h"
#include "base/json_writer.h"
#include "base/text.h"

namespace vc::analyzer {
namespace {

constexpr std::uint64_t kRootReadmeBytes = 8000;
constexpr std::size_t kTopExtensions = 10;
constexpr std::size_t kLargestFiles = 10;

struct EcosystemMarker {
  std::string_view label;
  std::initializer_list<std::string_view> names;
};

// Looks only at direct entries of `root`, and a folder that cannot be opened counts as having no
// project. Names are lower-cased first, so "App.SLN" matches too.
bool has_dotnet_project(const std::string &root) {
  DIR *d = ::opendir(root.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent *e = ::readdir(d)) {
    std::string path = root + "/" + e->d_name;
    bool regular = e->d_type == DT_REG;
    // Some file systems do not report the entry type. lstat is used rather than stat so that a
    // symbolic link is left out here just as it is when the type is reported.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular) continue;
    const std::string name = lower_text(e->d_name);
    if (name.ends_with(".sln") || name.ends_with(".csproj") || name.ends_with(".fsproj") || name.ends_with(".vbproj")) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

OrderedJson string_count_pairs(const std::vector<std::pair<std::string, std::uint64_t>> &pairs) {
  OrderedJson a = OrderedJson::array();
  for (const auto &[s, n] : pairs) a.push_back(OrderedJson::array({s, n}));
  return a;
}

// Size comes first in each pair, as in [4096,"src/big.rs"], the reverse of string_count_pairs.
// Readers of the reply depend on the position.
OrderedJson size_path_pairs(const std::vector<std::pair<std::uint64_t, std::string>> &pairs) {
  OrderedJson a = OrderedJson::array();
  for (const auto &[n, s] : pairs) a.push_back(OrderedJson::array({n, s}));
  return a;
}

OrderedJson string_list(const std::vector<std::string> &items) {
  OrderedJson a = OrderedJson::array();
  for (const auto &s : items) a.push_back(s);
  return a;
}

OrderedJson code_excerpts_json(const std::vector<CodeExcerpt> &excerpts) {
  OrderedJson a = OrderedJson::array();
  for (const CodeExcerpt &e : excerpts) {
    OrderedJson o = OrderedJson::object();
    o["path"] = e.path;
    o["reason"] = e.reason;
    o["language"] = e.language;
    o["excerpt"] = e.excerpt;
    a.push_back(std::move(o));
  }
  return a;
}

}  // namespace

namespace {

OrderedJson repo_facts_json(const RepoFacts &f) {
  OrderedJson repo = OrderedJson::object();
  repo["path"] = f.path;
  repo["name"] = f.name;
  repo["total_files"] = f.total_files;
  repo["total_bytes"] = f.total_bytes;
  repo["top_extensions"] = string_count_pairs(f.top_extensions);
  repo["largest_files"] = size_path_pairs(f.largest_files);
  repo["ecosystems"] = string_list(f.ecosystems);
  repo["requirements"] = string_list(f.requirements);
  repo["readme_excerpt"] = f.readme_excerpt ? OrderedJson(*f.readme_excerpt) : OrderedJson(nullptr);
  // The key stays in the record with a null value; the facts hold no field for it.
  repo["license_excerpt"] = nullptr;
  repo["top_referenced_files"] = string_count_pairs(f.top_referenced_files);
  repo["code_excerpts"] = code_excerpts_json(f.code_excerpts);
  repo["notes"] = string_list(f.notes);
  return repo;
}

}  // namespace

// Reading a part decodes its JSON string, so this form costs a decode and a copy per part.
// write_repo_analysis_text avoids both.
OrderedJson write_repo_analysis(const RepoAnalysis &a) {
  OrderedJson parts = OrderedJson::array();
  for (std::size_t i = 0; i < a.parts.size(); ++i) parts.push_back(a.parts[i]);
  OrderedJson out = OrderedJson::object();
  out["folder_name"] = a.folder_name;
  out["parts"] = std::move(parts);
  out["repo"] = repo_facts_json(a.repo);
  return out;
}

// After this call the parts of `a` are used up. The member order is written out by hand here, so a
// member added to write_repo_analysis must be added at the same place in this text.
std::string write_repo_analysis_text(RepoAnalysis &&a) {
  // {"folder_name":...,"parts":[...],"repo":{...}}: the members in the
  // order of write_repo_analysis.
  std::string head = "{\"folder_name\":";
  append_json_string(head, a.folder_name);
  head += ",\"parts\":";
  std::string out = std::move(a.parts).into_json(head);
  out += ",\"repo\":";
  out += dump_json(repo_facts_json(a.repo));
  out += '}';
  return out;
}

// stat follows links and accepts any kind of entry, so a folder named Cargo.toml also yields
// "rust". One marker per label is enough, and the set puts "dotnet" in its sorted place although
// it is tested last.
std::vector<std::string> detect_ecosystems(const std::string &root) {
  static const EcosystemMarker kMarkers[] = {
      {"python", {"pyproject.toml", "requirements.txt", "setup.py", "setup.cfg", "Pipfile"}},
      {"node", {"package.json"}},
      {"go", {"go.mod"}},
      {"rust", {"Cargo.toml"}},
      {"cpp", {"CMakeLists.txt", "meson.build", "Makefile"}},
      {"java", {"pom.xml", "build.gradle", "build.gradle.kts"}},
  };
  std::set<std::string> labels;
  for (const EcosystemMarker &m : kMarkers) {
    for (std::string_view name : m.names) {
      struct stat st {};
      if (::stat((root + "/" + std::string(name)).c_str(), &st) == 0) {
        labels.insert(std::string(m.label));
        break;
      }
    }
  }
  if (has_dotnet_project(root)) labels.insert("dotnet");
  return {labels.begin(), labels.end()};
}

// Pieces between blank lines are collected until the next one would pass the target. With three
// paragraphs of 10 tokens and a target of 25, the first two share a part and the third starts
// another. The title lines added at the end are not counted against the target.
std::vector<std::string> split_summary_parts(const std::string &document, const std::string &name,
                                             std::uint64_t target_tokens) {
  std::vector<std::string> parts;
  // A blank document is kept as it is, because the check after the loop would drop it and leave
  // the caller with no part at all.
  if (is_blank(document)) {
    parts.push_back(document);
  } else {
    std::string buffer;
    std::uint64_t estimate = 0;
    std::string_view rest = document;
    while (true) {
      const auto cut = rest.find("\n\n");
      const std::string_view piece = rest.substr(0, cut);
      // The separator belongs to the estimate only when the piece joins earlier text; a piece that
      // opens a part goes in without it.
      const std::string text = buffer.empty() ? std::string(piece) : "\n\n" + std::string(piece);
      const std::uint64_t tokens = estimate_tokens(text);
      // The sum stops at UINT64_MAX instead of wrapping to a small number, which would make a full
      // part look nearly empty.
      const std::uint64_t next = estimate > UINT64_MAX - tokens ? UINT64_MAX : estimate + tokens;
      // A cut needs something in the buffer, so a single piece above the target becomes a part of
      // its own and is never split.
      if (!buffer.empty() && next > target_tokens) {
        parts.emplace_back(trim_end(buffer));
        buffer.assign(piece);
        estimate = estimate_tokens(piece);
      } else {
        buffer += text;
        estimate = next;
      }
      // This must come before the prefix is removed: npos + 2 wraps round to 1, and the loop would
      // go on over text already used.
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 2);
    }
    if (!is_blank(buffer)) parts.emplace_back(trim_end(buffer));
  }
  // Each title states the total, so titles can be written only once the splitting is finished.
  const std::size_t n = parts.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::string head = write_section_marker("Repo summary: " + name + " (" + std::to_string(i + 1) + "/" +
                                            std::to_string(n) + ")") +
                       "\n\n";
    if (i == 0) head = "<!-- qel:toc -->\n" + head;
    parts[i] = head + parts[i];
  }
  return parts;
}

// Errors can come from the path check, the walk configuration and, in dump mode, dump_sources. The
// walk's own result carries no error here, so a cancelled summary still returns whatever was
// gathered.
Result<RepoAnalysis> analyze_repository(const std::string &path, const std::string &mode, std::uint64_t target_tokens,
                                        bool include_code, std::uint64_t max_files_scan, const AnalysisConfig &config,
                                        const CancelFlag &cancel, const ProgressReporter &reporter) {
  VC_TRY_STATUS(check_folder_path(path));
  const std::string root = canonical_or_given(path);
  const std::string name = folder_display_name(root);
  const bool dump_mode = is_dump_mode(mode);

  std::optional<std::string> root_readme;
  {
    const std::string readme = root + "/README.md";
    // The check comes before the read so that a README.md linking to a file outside the root is
    // not opened.
    if (is_regular_file_inside(root, readme)) root_readme = read_text_head(readme, kRootReadmeBytes);
  }
  const AnalyzeCaps caps = resolve_caps(max_files_scan, target_tokens, config);

  WalkContext context;
  if (config.selected_paths) context.selected_paths = build_selected_paths(*config.selected_paths);
  context.ignored_dirs = build_ignored_dirs(config.ignore_dirs);
  VC_TRY(WalkOptions options, configure_walk(config, cancel, analysis_worker_count()));
  context.root = root;
  context.config = config;
  context.dump_mode = dump_mode;
  context.include_sensitive_files = config.include_sensitive_files;
  context.max_files_scan = max_files_scan;
  context.cancel_flag = cancel;
  context.shared = std::make_shared<WalkShared>();
  WalkResult walk = run_analysis_walk(context, options);

  RepoFacts facts;
  facts.path = lossy_text(root);
  facts.name = name;
  facts.total_files = walk.counted_files;
  facts.total_bytes = walk.counted_bytes;
  // The root README.md wins; one found by the walk serves only when the root has none that could
  // be read.
  facts.readme_excerpt = root_readme ? root_readme : walk.readme;
  facts.requirements = std::move(walk.requirements);
  facts.notes = std::move(walk.notes);

  // Largest first, with equal sizes left in the walk's order. Totals were taken from the walk's
  // counters, so cutting the list to ten does not change them.
  std::stable_sort(walk.files.begin(), walk.files.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  if (walk.files.size() > kLargestFiles) walk.files.resize(kLargestFiles);
  facts.largest_files = std::move(walk.files);

  facts.top_extensions.assign(walk.extension_counts.begin(), walk.extension_counts.end());
  std::stable_sort(facts.top_extensions.begin(), facts.top_extensions.end(),
                   [](const auto &a, const auto &b) { return a.second > b.second; });
  if (facts.top_extensions.size() > kTopExtensions) facts.top_extensions.resize(kTopExtensions);

  facts.ecosystems = detect_ecosystems(root);
  // The excerpts are chosen from the scored references, so scoring has to run first.
  facts.top_referenced_files = score_references(root, present_key_files(root));
  facts.code_excerpts = select_code_excerpts(root, facts.top_referenced_files);

  RepoAnalysis analysis;
  analysis.folder_name = name;
  if (dump_mode) {
    DumpInput input;
    input.root = root;
    input.name = name;
    input.root_text = facts.path;
    input.caps = caps;
    input.scanned = walk.scanned;
    input.candidates = std::move(walk.candidates);
    input.candidate_bytes = walk.candidate_bytes;
    input.images = std::move(walk.images);
    input.skipped = walk.skipped;
    VC_TRY(analysis.parts, dump_sources(std::move(input), cancel, reporter));
  } else {
    // The target comes from the caps, not from the argument: a requested 0 has become 8000 there,
    // while a raw 0 would cut at nearly every blank line.
    analysis.parts = split_summary_parts(write_repo_summary(facts, include_code), name, caps.target_tokens);
  }
  // The facts are moved last because both branches above still read them.
  analysis.repo = std::move(facts);
  return analysis;
}

}  // namespace vc::analyzer
