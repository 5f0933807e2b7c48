/*
 * Turns the JSON options of an analysis into typed settings and builds the progress events sent
 * while it runs. Reading and defaulting are separate steps: the reader keeps absent members empty,
 * resolve_options fills in most defaults, and resolve_caps settles the dump limits and a zero
 * token target. The skip counters can be summed, printed and written as JSON. Progress goes from
 * report_progress, which fills a record, to ProgressReporter, which tags and emits it.
 */
#include "analyzer/options.h"

#include "base/events.h"
#include "base/text.h"

namespace vc::analyzer {
namespace {

// The member under `key`, or nullptr when absent or null.
const Json *member(const Json &object, const char *key) {
  // The result points into the object, so it is valid only while that object lives unchanged.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// An absent or null member leaves out untouched and succeeds, while a value of the wrong type
// returns the reader's error. The boolean and string readers below work the same way.
Status read_opt_u64(const Json &object, const char *key, std::optional<std::uint64_t> &out) {
  if (const Json *v = member(object, key)) {
    VC_TRY(out, read_u64(*v));
  }
  return {};
}

Status read_opt_bool(const Json &object, const char *key, std::optional<bool> &out) {
  if (const Json *v = member(object, key)) {
    VC_TRY(out, read_bool(*v));
  }
  return {};
}

Status read_opt_string(const Json &object, const char *key, std::optional<std::string> &out) {
  if (const Json *v = member(object, key)) {
    VC_TRY(out, read_string(*v));
  }
  return {};
}

// An empty array sets out to an empty list, which stays distinct from an absent member.
Status read_opt_list(const Json &object, const char *key, std::optional<std::vector<std::string>> &out) {
  const Json *v = member(object, key);
  if (v == nullptr) return {};
  if (!v->is_array()) return Error::invalid_argument(invalid_type(*v, "a sequence"));
  // Items are gathered in a local list and handed over at the end, so one bad item fails the call
  // without leaving a partial list in out.
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const Json &item : *v) {
    VC_TRY(std::string s, read_string(item));
    items.push_back(std::move(s));
  }
  out = std::move(items);
  return {};
}

}  // namespace

Result<AnalyzeFolderOptions> read_analyze_folder_options(const Json &value) {
  if (!value.is_object()) return Error::invalid_argument(invalid_type(value, "struct AnalyzeFolderOptions"));
  AnalyzeFolderOptions o;
  // The first failing member in this order ends the read, so with several bad members the error
  // does not depend on their order in the JSON.
  VC_TRY_STATUS(read_opt_string(value, "mode", o.mode));
  VC_TRY_STATUS(read_opt_u64(value, "targetTokens", o.target_tokens));
  VC_TRY_STATUS(read_opt_u64(value, "maxFilesScan", o.max_files_scan));
  VC_TRY_STATUS(read_opt_u64(value, "maxDumpFiles", o.max_dump_files));
  VC_TRY_STATUS(read_opt_u64(value, "maxDumpTotalBytes", o.max_dump_total_bytes));
  VC_TRY_STATUS(read_opt_u64(value, "maxDumpFileBytes", o.max_dump_file_bytes));
  VC_TRY_STATUS(read_opt_u64(value, "maxCandidateFiles", o.max_candidate_files));
  VC_TRY_STATUS(read_opt_bool(value, "includeCode", o.include_code));
  VC_TRY_STATUS(read_opt_bool(value, "includeSensitiveFiles", o.include_sensitive_files));
  VC_TRY_STATUS(read_opt_bool(value, "respectGitignore", o.respect_gitignore));
  VC_TRY_STATUS(read_opt_bool(value, "respectIgnore", o.respect_ignore));
  VC_TRY_STATUS(read_opt_list(value, "ignoreDirs", o.ignore_dirs));
  VC_TRY_STATUS(read_opt_list(value, "ignoreGlobs", o.ignore_globs));
  VC_TRY_STATUS(read_opt_list(value, "ignoreExtensions", o.ignore_extensions));
  VC_TRY_STATUS(read_opt_list(value, "selectedPaths", o.selected_paths));
  return o;
}

ResolvedOptions resolve_options(const std::optional<AnalyzeFolderOptions> &options) {
  ResolvedOptions r;
  // The initial values in ResolvedOptions must agree with the value_or defaults below, so that
  // absent options and an empty object give the same settings.
  if (!options) return r;
  const AnalyzeFolderOptions &o = *options;
  // An explicit 0 is kept here, as value_or replaces only an absent value; resolve_caps turns it
  // into the default.
  r.target_tokens = o.target_tokens.value_or(kDefaultTargetTokens);
  r.max_files_scan = o.max_files_scan.value_or(kDefaultMaxFilesScan);
  r.mode = o.mode.value_or("summary");
  r.include_code = o.include_code.value_or(true);
  // These limits stay optional. resolve_caps supplies the defaults for the three dump limits,
  // while max_candidate_files is passed on unset.
  r.config.max_dump_files = o.max_dump_files;
  r.config.max_dump_total_bytes = o.max_dump_total_bytes;
  r.config.max_dump_file_bytes = o.max_dump_file_bytes;
  r.config.max_candidate_files = o.max_candidate_files;
  r.config.ignore_dirs = o.ignore_dirs;
  r.config.ignore_globs = o.ignore_globs;
  r.config.ignore_extensions = o.ignore_extensions;
  r.config.selected_paths = o.selected_paths;
  r.config.include_sensitive_files = o.include_sensitive_files.value_or(false);
  r.config.respect_gitignore = o.respect_gitignore.value_or(true);
  r.config.respect_ignore = o.respect_ignore.value_or(true);
  return r;
}

bool is_dump_mode(std::string_view mode) {
  // " Source-Dump " counts as dump mode, "source dump" does not. An unknown mode is no error here,
  // it is simply not a dump.
  const std::string m = ascii_lower(trim_unicode(mode));
  return m == "dump" || m == "source_dump" || m == "source-dump";
}

AnalyzeCaps resolve_caps(std::uint64_t max_files_scan, std::uint64_t target_tokens, const AnalysisConfig &config) {
  AnalyzeCaps caps;
  caps.max_files_scan = max_files_scan;
  caps.max_dump_files = config.max_dump_files.value_or(kDefaultMaxDumpFiles);
  caps.max_dump_total_bytes = config.max_dump_total_bytes.value_or(kDefaultMaxDumpTotalBytes);
  caps.max_dump_file_bytes = config.max_dump_file_bytes.value_or(kDefaultMaxDumpFileBytes);
  // Only the token target treats 0 as unset. A limit of 0 for dump files or bytes is kept as 0,
  // since value_or sees a value there.
  caps.target_tokens = target_tokens == 0 ? kDefaultTargetTokens : target_tokens;
  return caps;
}

// A new counter has to be added here, in the stream output and in skipped_json by hand; only the
// defaulted comparison picks it up by itself.
RepoAnalyzeSkippedCounts &RepoAnalyzeSkippedCounts::operator+=(const RepoAnalyzeSkippedCounts &o) {
  gitignored += o.gitignored;
  ignored_dir += o.ignored_dir;
  secret += o.secret;
  non_candidate += o.non_candidate;
  empty += o.empty;
  minified += o.minified;
  binary += o.binary;
  read_error += o.read_error;
  cap_max_files += o.cap_max_files;
  cap_total_bytes += o.cap_total_bytes;
  return *this;
}

// One line with the C++ member names, unlike the camel-case keys of skipped_json.
std::ostream &operator<<(std::ostream &out, const RepoAnalyzeSkippedCounts &c) {
  return out << "RepoAnalyzeSkippedCounts { gitignored: " << c.gitignored << ", ignored_dir: " << c.ignored_dir
             << ", secret: " << c.secret << ", non_candidate: " << c.non_candidate << ", empty: " << c.empty
             << ", minified: " << c.minified << ", binary: " << c.binary << ", read_error: " << c.read_error
             << ", cap_max_files: " << c.cap_max_files << ", cap_total_bytes: " << c.cap_total_bytes << " }";
}

// The keys are spelled like the matching options, but the values are the effective ones: a
// targetTokens of 0 in the options shows up as 8000 after resolve_caps.
OrderedJson caps_json(const AnalyzeCaps &caps) {
  OrderedJson j = OrderedJson::object();
  j["maxFilesScan"] = caps.max_files_scan;
  j["maxDumpFiles"] = caps.max_dump_files;
  j["maxDumpTotalBytes"] = caps.max_dump_total_bytes;
  j["maxDumpFileBytes"] = caps.max_dump_file_bytes;
  j["targetTokens"] = caps.target_tokens;
  return j;
}

OrderedJson skipped_json(const RepoAnalyzeSkippedCounts &s) {
  OrderedJson j = OrderedJson::object();
  j["gitignored"] = s.gitignored;
  j["ignoredDir"] = s.ignored_dir;
  j["secret"] = s.secret;
  j["nonCandidate"] = s.non_candidate;
  j["empty"] = s.empty;
  j["minified"] = s.minified;
  j["binary"] = s.binary;
  j["readError"] = s.read_error;
  j["capMaxFiles"] = s.cap_max_files;
  j["capTotalBytes"] = s.cap_total_bytes;
  return j;
}

OrderedJson progress_json(const RepoAnalyzeProgress &p) {
  OrderedJson j = OrderedJson::object();
  j["requestId"] = p.request_id;
  j["phase"] = p.phase;
  j["message"] = p.message;
  // The key is written even without a path, with null as its value, so the event has the same
  // members each time.
  j["currentPath"] = p.current_path ? OrderedJson(*p.current_path) : OrderedJson(nullptr);
  j["scannedFiles"] = p.scanned_files;
  j["eligibleFiles"] = p.eligible_files;
  j["dumpedFiles"] = p.dumped_files;
  j["dumpedSections"] = p.dumped_sections;
  j["dumpedBytes"] = p.dumped_bytes;
  j["caps"] = caps_json(p.caps);
  j["skipped"] = skipped_json(p.skipped);
  return j;
}

// Takes the record by value, so setting the id does not change the caller's copy. An empty
// reporter id leaves whatever id the record already has.
void ProgressReporter::report(RepoAnalyzeProgress progress) const {
  if (!request_id_.empty()) progress.request_id = request_id_;
  // Building the JSON is inside the try as well, so a failure there cannot end the analysis
  // either.
  try {
    emit_event(kProgressEvent, progress_json(progress));
  } catch (...) {
    // A progress event that cannot be written or sent is dropped.
  }
}

std::string eligible_files_message(std::uint64_t eligible) { return "Eligible files: " + std::to_string(eligible); }

// Leaves request_id empty, since report fills it in. Limits and counters are copied into the
// record, so the caller can go on counting afterwards without changing it.
void report_progress(const ProgressReporter &reporter, const AnalyzeCaps &caps,
                     const RepoAnalyzeSkippedCounts &skipped, std::string phase, std::string message,
                     std::optional<std::string> current_path, const ProgressCounts &counts) {
  RepoAnalyzeProgress p;
  p.phase = std::move(phase);
  p.message = std::move(message);
  p.current_path = std::move(current_path);
  p.scanned_files = counts.scanned;
  p.eligible_files = counts.eligible;
  p.dumped_files = counts.dumped_files;
  p.dumped_sections = counts.dumped_sections;
  p.dumped_bytes = counts.dumped_bytes;
  p.caps = caps;
  p.skipped = skipped;
  reporter.report(std::move(p));
}

}  // namespace vc::analyzer
