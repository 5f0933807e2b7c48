/*
 * Walks a folder with several workers and gathers what the analysis needs: counts, file lists, the
 * text of one README and requirement lines. configure_walk turns the configuration into walker
 * options, and run_analysis_walk hands the walker a factory that builds a private WalkContext for
 * a worker. visit_analysis_entry then decides, entry by entry, what to count, list, prune or stop
 * at. Counters, README and notes go to the WalkShared behind all workers, while lists go to the
 * worker's own haul without a lock; the hauls are merged once the walk is over.
 */
#include "analyzer/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "analyzer/text_routines.h"
#include "base/text.h"

namespace vc::analyzer {
namespace {

constexpr std::size_t kMaxGlobBytes = 1 << 20;
constexpr std::uint64_t kReadmeHeadBytes = 5000;
constexpr std::uint64_t kRequirementsHeadBytes = 20000;

// Lines of a requirements.txt worth keeping.
void gather_requirements(const std::string &text, std::vector<std::string> &out) {
  // Works on views into text, so only the kept lines are copied: "a==1\r\n# x\n\nb" appends "a==1"
  // and "b".
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode(line);
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
}

}  // namespace

Status check_folder_path(const std::string &path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error::invalid_argument("Invalid folder path");
  }
  return {};
}

std::size_t analysis_worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return 1;
  return std::min<std::size_t>(n, 12);
}

Result<WalkOptions> configure_walk(const AnalysisConfig &config, const CancelFlag &cancel, std::size_t threads) {
  WalkOptions options;
  options.git_ignore = config.respect_gitignore;
  options.dot_ignore = config.respect_ignore;
  options.threads = threads;
  options.cancel = cancel;
  if (config.ignore_globs) {
    auto overrides = std::make_shared<IgnoreRules>();
    std::size_t total = 0;
    for (const std::string &entry : *config.ignore_globs) {
      // Has to come before entry.front() below, which must not be called on an empty string.
      if (trim_unicode(entry).empty()) continue;
      total += entry.size();
      // Tested before the glob is added, so the call stops at the entry that takes the sum past
      // 1,048,576 bytes.
      if (total > kMaxGlobBytes)
        return Error::invalid_argument("Invalid ignore pattern: the globs are longer than " +
                                       std::to_string(kMaxGlobBytes) + " bytes");
      // Every entry excludes: "!x" stays as it is, "x" becomes "!x".
      const std::string_view glob = entry.front() == '!' ? std::string_view(entry).substr(1) : std::string_view(entry);
      overrides->add_glob(glob);  // a glob that can never match is dropped
    }
    if (!overrides->empty()) options.overrides = std::move(overrides);
  }
  return options;
}

WalkContext clone_walk_context(const WalkContext &context) {
  // The copy still points to the same WalkShared, but its haul is new, so the worker can append to
  // it without locking. The shared list holds a second reference, which keeps the haul alive for
  // the merge after the worker's context is gone.
  WalkContext copy = context;
  copy.haul = std::make_shared<WorkerHaul>();
  if (auto hauls = copy.shared->hauls.lock(); hauls.ok()) (*hauls)->push_back(copy.haul);
  return copy;
}

WalkAction visit_analysis_entry(WalkContext &ctx, const WalkEntry &entry) {
  if (ctx.cancel_flag && ctx.cancel_flag->load(std::memory_order_relaxed)) return WalkAction::Quit;
  if (entry.is_error()) return WalkAction::Continue;
  WorkerHaul &haul = *ctx.haul;
  if (entry.kind == WalkKind::Dir) {
    // The root, at depth 0, is walked even if its own name is on the list. Only the entry's name
    // is lowered, so ignored_dirs must hold lower-case names.
    if (entry.depth > 0 && is_valid_utf8(entry.name)) {
      const std::string lower = lower_text(entry.name);
      if (std::find(ctx.ignored_dirs.begin(), ctx.ignored_dirs.end(), lower) != ctx.ignored_dirs.end()) {
        ++haul.skipped.ignored_dir;
        return WalkAction::Skip;
      }
    }
    return WalkAction::Continue;
  }
  // Links are not followed; sockets, FIFOs and devices are not files.
  if (entry.kind != WalkKind::File) return WalkAction::Continue;

  // Each file draws a distinct number: with max_files_scan at 3, the files that draw 0, 1 and 2 go
  // on and the one that draws 3 ends the walk. The number is drawn before lstat, so a file that
  // fails there has still used one up.
  const std::uint64_t number = ctx.shared->scanned.fetch_add(1);
  if (number >= ctx.max_files_scan) {
    if (auto notes = ctx.shared->notes.lock(); notes.ok()) {
      const std::string note = "Scan capped at " + std::to_string(ctx.max_files_scan) + " files";
      if (std::find((*notes)->begin(), (*notes)->end(), note) == (*notes)->end()) (*notes)->push_back(note);
    }
    return WalkAction::Quit;
  }

  const std::string path(entry.path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return WalkAction::Continue;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ctx.shared->counted_files.fetch_add(1, std::memory_order_relaxed);
  ctx.shared->counted_bytes.fetch_add(size, std::memory_order_relaxed);
  std::string rel = relative_display_path(entry.path, ctx.root);

  const std::string ext = extension_lowercase(entry.path);
  ++haul.extension_counts[ext.empty() ? std::string() : "." + ext];
  haul.files.emplace_back(size, rel);

  const std::string lower_name = name_lowercase(entry.path);
  // The order of the tests matters: an image is listed even if its extension is ignored, and a
  // sensitive file does not reach the candidate test. Whatever is decided here, the file is
  // already in the counts and in haul.files.
  if (ctx.dump_mode) {
    if (is_image_extension(ext)) {
      haul.images.emplace_back(size, rel);
    } else if (ctx.config.ignore_extensions && matches_ignored_extension(ext, *ctx.config.ignore_extensions)) {
      return WalkAction::Continue;
    } else if (!ctx.include_sensitive_files && is_sensitive_file(lower_name)) {
      ++haul.skipped.secret;
    } else if (is_candidate_file(entry.path)) {
      // Only rel is lowered, so the selected set must hold lower-case relative paths.
      if (ctx.selected_paths && !ctx.selected_paths->count(lower_text(rel))) return WalkAction::Continue;
      ctx.shared->candidate_count.fetch_add(1, std::memory_order_relaxed);
      ctx.shared->candidate_bytes.fetch_add(size, std::memory_order_relaxed);
      haul.candidates.push_back(path);
    } else {
      ++haul.skipped.non_candidate;
    }
  }

  if (lower_name.starts_with("readme") && is_text_source_extension(entry.path)) {
    // The lock is held across the read, so one README is kept: the first that can be read, in
    // whatever order the workers arrive. A failed read leaves the slot free for the next.
    if (auto readme = ctx.shared->readme.lock(); readme.ok() && !**readme) {
      if (auto text = read_text_head(path, kReadmeHeadBytes)) **readme = std::move(*text);
    }
  }
  if (lower_name == "requirements.txt") {
    if (auto text = read_text_head(path, kRequirementsHeadBytes)) gather_requirements(*text, haul.requirements);
  }
  return WalkAction::Continue;
}

WalkResult run_analysis_walk(const WalkContext &context, const WalkOptions &options) {
  walk_tree(context.root, options, [&context] {
    // The callback holds its context by pointer, so copies of the callback go on filling the one
    // registered haul.
    auto worker = std::make_shared<WalkContext>(clone_walk_context(context));
    return [worker](const WalkEntry &entry) { return visit_analysis_entry(*worker, entry); };
  });
  WalkResult r;
  // The counters are not reset and the texts and lists are moved out below, so each walk needs a
  // fresh WalkShared.
  WalkShared &shared = *context.shared;
  r.scanned = shared.scanned.load();
  r.counted_files = shared.counted_files.load();
  r.counted_bytes = shared.counted_bytes.load();
  r.candidate_bytes = shared.candidate_bytes.load();
  if (auto readme = shared.readme.lock(); readme.ok()) r.readme = std::move(**readme);
  if (auto notes = shared.notes.lock(); notes.ok()) r.notes = std::move(**notes);
  if (auto hauls = shared.hauls.lock(); hauls.ok()) {
    for (const auto &h : **hauls) {
      // Counts for one extension add up: 3 and 2 for ".c" in two hauls make 5. The lists are
      // joined in the order the workers registered, unsorted.
      for (auto &[key, count] : h->extension_counts) r.extension_counts[key] += count;
      std::move(h->files.begin(), h->files.end(), std::back_inserter(r.files));
      std::move(h->images.begin(), h->images.end(), std::back_inserter(r.images));
      std::move(h->candidates.begin(), h->candidates.end(), std::back_inserter(r.candidates));
      std::move(h->requirements.begin(), h->requirements.end(), std::back_inserter(r.requirements));
      r.skipped += h->skipped;
    }
  }
  return r;
}

}  // namespace vc::analyzer
