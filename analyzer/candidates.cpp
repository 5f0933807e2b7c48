#include "analyzer/candidates.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "analyzer/classify.h"
#include "analyzer/scan.h"
#include "analyzer/text_routines.h"
#include "base/text.h"
#include "base/walker.h"

namespace vc::analyzer {
namespace {

constexpr std::uint64_t kCandidateHeadBytes = 8192;
constexpr std::uint64_t kScanProgressEvery = 250;

}  // namespace

std::string canonical_or_given(const std::string &path) {
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  return path;
}

std::string folder_display_name(const std::string &canonical) {
  const std::string_view name = file_name(canonical);
  if (name.empty() || name == "/" || name == "." || name == ".." || !is_valid_utf8(name)) return "folder";
  return std::string(name);
}

bool compare_paths_lowercase(const std::string &a, const std::string &b, const std::string &root) {
  return lower_text(relative_display_path(a, root)) < lower_text(relative_display_path(b, root));
}

OrderedJson write_dump_candidate_list(const DumpCandidateList &list) {
  OrderedJson candidates = OrderedJson::array();
  for (const DumpCandidate &c : list.candidates) {
    OrderedJson item = OrderedJson::object();
    item["path"] = c.path;
    item["bytes"] = c.bytes;
    candidates.push_back(std::move(item));
  }
  OrderedJson j = OrderedJson::object();
  j["folderName"] = list.folder_name;
  j["rootPath"] = list.root_path;
  j["candidates"] = std::move(candidates);
  j["truncated"] = list.truncated;
  j["scannedFiles"] = list.scanned_files;
  j["eligibleFiles"] = list.eligible_files;
  j["caps"] = caps_json(list.caps);
  j["skipped"] = skipped_json(list.skipped);
  return j;
}

Result<DumpCandidateList> list_dump_candidates(const std::string &path, std::uint64_t target_tokens,
                                               std::uint64_t max_files_scan, const AnalysisConfig &config,
                                               const CancelFlag &cancel, const ProgressReporter &reporter) {
  VC_TRY_STATUS(check_folder_path(path));
  const std::string root = canonical_or_given(path);

  DumpCandidateList list;
  list.folder_name = folder_display_name(root);
  list.root_path = lossy_text(root);
  list.caps = resolve_caps(max_files_scan, target_tokens, config);
  const std::uint64_t max_candidates = config.max_candidate_files.value_or(kDefaultMaxCandidateFiles);
  const std::uint64_t head_limit = std::min(list.caps.max_dump_file_bytes, kCandidateHeadBytes);

  std::optional<SelectedPathSet> selected;
  if (config.selected_paths) selected = build_selected_paths(*config.selected_paths);
  const std::vector<std::string> ignored_dirs = build_ignored_dirs(config.ignore_dirs);
  VC_TRY(WalkOptions options, configure_walk(config, cancel, 1));

  report_progress(reporter, list.caps, list.skipped, "scanning", "Walking folder...", std::nullopt, {});

  bool cancelled = false;
  std::uint64_t file_number = 0;
  RepoAnalyzeSkippedCounts &skipped = list.skipped;
  const WalkEnd end = walk_tree_sequential(root, options, [&](const WalkEntry &entry) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      cancelled = true;
      return WalkAction::Quit;
    }
    if (entry.is_error()) return WalkAction::Continue;
    if (entry.kind == WalkKind::Dir) {
      if (entry.depth > 0 && is_valid_utf8(entry.name) &&
          std::find(ignored_dirs.begin(), ignored_dirs.end(), lower_text(entry.name)) != ignored_dirs.end()) {
        ++skipped.ignored_dir;
        return WalkAction::Skip;
      }
      return WalkAction::Continue;
    }
    // Links are not followed; sockets, FIFOs and devices are not files.
    if (entry.kind != WalkKind::File) return WalkAction::Continue;
    if (++file_number > list.caps.max_files_scan) return WalkAction::Quit;
    ++list.scanned_files;
    if (list.scanned_files % kScanProgressEvery == 0) {
      report_progress(reporter, list.caps, skipped, "scanning", "Scanned " + std::to_string(list.scanned_files) + " files",
                      std::nullopt, {list.scanned_files, list.eligible_files, 0, 0, 0});
    }
    const std::string file(entry.path);
    struct stat fst {};
    if (::lstat(file.c_str(), &fst) != 0) return WalkAction::Continue;
    const std::string ext = extension_lowercase(entry.path);
    if (is_image_extension(ext) ||
        (config.ignore_extensions && matches_ignored_extension(ext, *config.ignore_extensions)))
      return WalkAction::Continue;
    if (!config.include_sensitive_files && is_sensitive_file(name_lowercase(entry.path))) {
      ++skipped.secret;
      return WalkAction::Continue;
    }
    if (!is_candidate_file(entry.path)) {
      ++skipped.non_candidate;
      return WalkAction::Continue;
    }
    std::string rel = relative_display_path(entry.path, root);
    if (selected && !selected->count(lower_text(rel))) return WalkAction::Continue;
    auto head = read_file_limited(file, head_limit);
    if (!head.ok()) {
      ++skipped.read_error;
      return WalkAction::Continue;
    }
    if (looks_binary(head->bytes)) {
      ++skipped.binary;
      return WalkAction::Continue;
    }
    const std::string text = lossy_text(head->bytes);
    if (is_blank(text)) {
      ++skipped.empty;
      return WalkAction::Continue;
    }
    if ((ext == "js" || ext == "css") && looks_minified(text)) {
      ++skipped.minified;
      return WalkAction::Continue;
    }
    ++list.eligible_files;
    if (list.candidates.size() >= max_candidates) {
      list.truncated = true;
      return WalkAction::Quit;
    }
    list.candidates.push_back({std::move(rel), static_cast<std::uint64_t>(fst.st_size)});
    return WalkAction::Continue;
  });
  if (cancelled || end == WalkEnd::Cancelled) return Error::cancelled();

  std::vector<std::pair<std::string, std::size_t>> keys;  // lower-cased path, index
  keys.reserve(list.candidates.size());
  for (std::size_t i = 0; i < list.candidates.size(); ++i) keys.emplace_back(lower_text(list.candidates[i].path), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<DumpCandidate> sorted;
  sorted.reserve(keys.size());
  for (const auto &k : keys) sorted.push_back(std::move(list.candidates[k.second]));
  list.candidates = std::move(sorted);

  report_progress(reporter, list.caps, skipped, "filtering", eligible_files_message(list.eligible_files), std::nullopt,
                  {list.scanned_files, list.eligible_files, 0, 0, 0});
  return list;
}

}  // namespace vc::analyzer
