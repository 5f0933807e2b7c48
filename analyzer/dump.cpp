#include "analyzer/dump.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <span>

#include "analyzer/classify.h"
#include "analyzer/scan.h"
#include "analyzer/text_routines.h"
#include "base/json_writer.h"
#include "base/memory_hint.h"
#include "base/text.h"

namespace vc::analyzer {
namespace {

constexpr std::size_t kBinaryProbeBytes = 8192;
constexpr std::size_t kTreeLineLimit = 350;
constexpr std::size_t kImageLineLimit = 200;
constexpr std::uint64_t kDumpProgressEvery = 25;
constexpr std::uint64_t kMinHardWidth = 2000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

std::string join_lines(const std::vector<std::string> &lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string value_line(std::string_view label, const std::string &value) {
  return std::string(label) + "`" + value + "`";
}

// Chunks of the text (see chunk_text_by_tokens), as views into it: every
// chunk is a stretch of whole lines, or a piece of one line.
std::vector<std::string_view> chunk_views(std::string_view text, std::uint64_t budget) {
  std::vector<std::string_view> chunks;
  if (is_blank(text)) {
    chunks.emplace_back();
    return chunks;
  }
  const std::uint64_t hard_width = std::max(saturating_mul(4, budget), kMinHardWidth);
  const char *pending = nullptr;  // start of the lines gathered so far
  std::size_t pending_size = 0;
  std::uint64_t pending_tokens = 0;
  auto emit = [&](std::string_view chunk) { chunks.push_back(trim_end(chunk)); };
  auto flush = [&] {
    emit(std::string_view(pending, pending_size));
    pending = nullptr;
    pending_size = 0;
    pending_tokens = 0;
  };
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl + 1);
    text.remove_prefix(line.size());
    const std::uint64_t tokens = estimate_tokens(line);
    if (tokens <= budget) {
      if (pending_size != 0 && saturating_add(pending_tokens, tokens) > budget) flush();
      if (pending_size == 0) pending = line.data();
      pending_size += line.size();
      pending_tokens = saturating_add(pending_tokens, tokens);
      continue;
    }
    if (pending_size != 0) flush();
    // A line longer than the budget: pieces of the hard width, in characters.
    std::string_view rest = line;
    while (!rest.empty()) {
      const std::string_view piece =
          take_chars(rest, static_cast<std::size_t>(std::min<std::uint64_t>(hard_width, rest.size())));
      emit(piece);
      rest.remove_prefix(piece.size());
    }
  }
  if (pending_size != 0 && !is_blank(std::string_view(pending, pending_size)))
    emit(std::string_view(pending, pending_size));
  return chunks;
}

}  // namespace

std::vector<std::string> chunk_text_by_tokens(std::string_view text, std::uint64_t budget) {
  const std::vector<std::string_view> views = chunk_views(text, budget);
  return {views.begin(), views.end()};
}

void render_tree(const TreeNode &node, const std::string &prefix, std::vector<std::string> &lines, std::size_t limit) {
  if (lines.size() >= limit || node.children.empty()) return;
  std::size_t i = 0;
  const std::size_t n = node.children.size();
  for (const auto &[name, child] : node.children) {
    if (lines.size() >= limit) return;
    const bool last = ++i == n;
    lines.push_back(prefix + (last ? "└── " : "├── ") + name);
    if (!child->children.empty()) render_tree(*child, prefix + (last ? "    " : "│   "), lines, limit);
  }
}

std::string build_dump_manifest(const DumpCounts &counts, const AnalyzeCaps &caps,
                                const RepoAnalyzeSkippedCounts &skipped, const std::string &path,
                                const std::string &name, const std::vector<std::string> &dumped_paths) {
  TreeNode root;
  for (const std::string &p : dumped_paths) {
    TreeNode *node = &root;
    std::size_t start = 0;
    while (start <= p.size()) {
      const auto slash = p.find('/', start);
      const std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (!part.empty()) {
        auto &child = node->children[part];
        if (!child) child = std::make_unique<TreeNode>();
        node = child.get();
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  std::vector<std::string> tree;
  render_tree(root, "", tree, kTreeLineLimit);
  if (tree.size() >= kTreeLineLimit && tree.size() < dumped_paths.size())
    tree.push_back("... (tree truncated to " + std::to_string(kTreeLineLimit) + " lines)");

  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  std::vector<std::string> lines = {
      "<!-- qel:toc -->",
      write_section_marker("Source dump manifest: " + name),
      "",
      "## Source dump manifest",
      "",
      value_line("- Folder: ", path),
      value_line("- Scanned files: ", n(counts.scanned)),
      value_line("- Eligible text files: ", n(counts.eligible)),
      value_line("- Dumped files: ", n(counts.dumped_files)),
      value_line("- Dumped sections: ", n(counts.dumped_sections)),
      value_line("- Dumped bytes (markdown): ", n(counts.dumped_bytes)),
      "",
      "### Caps",
      "",
      value_line("- maxFilesScan: ", n(caps.max_files_scan)),
      value_line("- maxDumpFiles: ", n(caps.max_dump_files)),
      value_line("- maxDumpTotalBytes: ", n(caps.max_dump_total_bytes)),
      value_line("- maxDumpFileBytes: ", n(caps.max_dump_file_bytes)),
      value_line("- targetTokens: ", n(caps.target_tokens)),
      "",
      "### Skipped (by reason)",
      "",
      value_line("- secret-adjacent (default): ", n(skipped.secret)),
      value_line("- non-candidate: ", n(skipped.non_candidate)),
      value_line("- empty: ", n(skipped.empty)),
      value_line("- minified: ", n(skipped.minified)),
      value_line("- binary: ", n(skipped.binary)),
      value_line("- read errors: ", n(skipped.read_error)),
      value_line("- ignored dirs hits: ", n(skipped.ignored_dir)),
      value_line("- cap max files triggered: ", n(skipped.cap_max_files)),
      value_line("- cap total bytes triggered: ", n(skipped.cap_total_bytes)),
      "",
      "### File tree (dumped)",
      "",
      "```text",
      join_lines(tree),
      "```",
  };
  return std::string(trim_end(join_lines(lines)));
}

namespace {

// What the per-file stage of the dump makes of one candidate.
struct FileBlock {
  enum class Outcome { kNotRead, kReadError, kBinary, kEmpty, kMinified, kDumped };
  Outcome outcome = Outcome::kNotRead;
  std::string rel;
  // The file's sections as JSON strings, each preceded by a comma; the
  // offset of each comma; the Markdown bytes of each section.
  std::string written;
  std::vector<std::size_t> starts;
  std::vector<std::uint64_t> section_bytes;

  void reset() {
    outcome = Outcome::kNotRead;
    written.clear();
    starts.clear();
    section_bytes.clear();
    // A slot keeps its buffers for the next file, but not those of an
    // unusually large one.
    if (written.capacity() > (std::size_t{4} << 20)) std::string().swap(written);
  }
};

// What one worker keeps from file to file.
struct WorkerBuffers {
  FileReader reader;
  std::string decoded;  // the text of a file that is not valid UTF-8
};

// A worker gives back read memory above this after a file.
constexpr std::size_t kKeptReadBytes = std::size_t{8} << 20;

// One section of a file (its marker, path, size and truncation lines, and
// the chunk in a fence longer than any backtick run in it) written as a JSON string
// preceded by a comma: the lines before the chunk, the chunk and the
// closing fence, each escaped straight into `out`. Returns the section's
// Markdown bytes (with the final newline, which the part leaves out).
std::uint64_t write_section(JsonOut &out, const std::string &rel, std::size_t index, std::size_t count,
                            std::uint64_t size, bool truncated, std::uint64_t max_file_bytes,
                            const std::string &language, std::string_view chunk) {
  std::string title = "Source: " + rel;
  if (count > 1) title += " (" + std::to_string(index + 1) + "/" + std::to_string(count) + ")";
  const std::string fence = code_fence(chunk);
  std::string head = write_section_marker(title);
  head += "\n\n- Path: `";
  head += rel;
  head += "`\n- Size: `" + std::to_string(size) + "` bytes\n";
  if (truncated) {
    head += "- Truncated: `true` (first " + std::to_string(max_file_bytes) + " bytes)\n";
  } else {
    head += "- Truncated: `false`\n";
  }
  head += "\n";
  head += fence;
  head += language;
  head += "\n";
  out.lit(",\"");
  out.str_chars(head);
  out.str_chars(chunk);
  out.lit("\\n");
  out.str_chars(fence);
  out.byte('"');
  return head.size() + chunk.size() + 1 + fence.size() + 1;
}

// Reads, tests, chunks and renders one candidate (the work that runs in
// parallel).
void render_file(const std::string &file, const AnalyzeCaps &caps, FileBlock &block, WorkerBuffers &buffers) {
  auto read = buffers.reader.read(file, caps.max_dump_file_bytes);
  if (!read.ok()) {
    block.outcome = FileBlock::Outcome::kReadError;
    return;
  }
  const std::string_view bytes = read->bytes;
  if (looks_binary(bytes.substr(0, std::min(bytes.size(), kBinaryProbeBytes)))) {
    block.outcome = FileBlock::Outcome::kBinary;
    return;
  }
  std::string_view text = bytes;
  if (!is_utf8_text(bytes)) {
    buffers.decoded = lossy_text(bytes);
    text = buffers.decoded;
  }
  if (is_blank(text)) {
    block.outcome = FileBlock::Outcome::kEmpty;
    return;
  }
  const std::string ext = extension_lowercase(file);
  if ((ext == "js" || ext == "css") && looks_minified(text)) {
    block.outcome = FileBlock::Outcome::kMinified;
    return;
  }
  const std::vector<std::string_view> chunks = chunk_views(text, caps.target_tokens);
  const std::string language(trim_unicode(language_for_path(file)));
  JsonOut out(block.written, text.size() + text.size() / 8 + 512);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    block.starts.push_back(static_cast<std::size_t>(out.room(1) - block.written.data()));
    block.section_bytes.push_back(write_section(out, block.rel, i, chunks.size(), read->file_size, read->truncated,
                                                caps.max_dump_file_bytes, language, chunks[i]));
  }
  out.finish();
  block.outcome = FileBlock::Outcome::kDumped;
}

// Makes the pages of the parts' buffer present a little ahead of the
// in-order stage that writes them, from the workers: the kernel's work on
// a first write to fresh memory is then off the one stage that runs alone.
class PrefaultAhead {
 public:
  static constexpr std::size_t kStep = std::size_t{2} << 20;
  static constexpr std::size_t kAhead = std::size_t{8} << 20;

  explicit PrefaultAhead(std::span<char> room) : room_(room) {}
  // The in-order stage: bytes written so far.
  void written(std::size_t bytes) { written_.store(bytes, std::memory_order_relaxed); }
  // A worker: prefaults the next step when the writer is near.
  void run() {
    const std::size_t want = std::min(room_.size(), written_.load(std::memory_order_relaxed) + kAhead);
    std::size_t done = done_.load(std::memory_order_relaxed);
    while (done < want) {
      if (done_.compare_exchange_weak(done, done + kStep, std::memory_order_relaxed)) {
        prefault_writable(room_.data() + done, std::min(kStep, room_.size() - done));
        return;
      }
    }
  }

 private:
  std::span<char> room_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> done_{0};
};

// Bytes of written sections to make room for at once: the candidates'
// bytes (within the caps) with room for escapes and section heads. Room
// that is never written costs no memory.
std::size_t expected_dump_bytes(const DumpInput &in) {
  const std::uint64_t text = std::min(in.candidate_bytes, in.caps.max_dump_total_bytes);
  const std::uint64_t heads = saturating_mul(std::min<std::uint64_t>(in.candidates.size(), in.caps.max_dump_files), 512);
  const std::uint64_t total = saturating_add(saturating_add(text, text / 4), saturating_add(heads, 1 << 20));
  return static_cast<std::size_t>(std::min<std::uint64_t>(total, std::uint64_t{1} << 34));
}

}  // namespace

Result<PartList> dump_sources(DumpInput in, const CancelFlag &cancel, const ProgressReporter &reporter) {
  const std::string &root = in.root;
  // Sort by the lower-cased relative path (a prefix first), keeping the
  // walk's order among equal keys.
  struct Candidate {
    std::string key;  // lower-cased relative path
    std::string rel;
    std::string path;  // absolute
  };
  std::vector<Candidate> keyed(in.candidates.size());
  tbb::parallel_for(std::size_t{0}, keyed.size(), [&](std::size_t i) {
    keyed[i].rel = relative_display_path(in.candidates[i], root);
    keyed[i].key = lower_text(keyed[i].rel);
    keyed[i].path = std::move(in.candidates[i]);
  });
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.key < b.key; });
  std::stable_sort(in.images.begin(), in.images.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

  DumpCounts counts;
  counts.scanned = in.scanned;
  counts.eligible = keyed.size();
  RepoAnalyzeSkippedCounts &skipped = in.skipped;
  const AnalyzeCaps &caps = in.caps;
  auto progress = [&](const char *phase, std::string message, std::optional<std::string> current) {
    report_progress(reporter, caps, skipped, phase, std::move(message), std::move(current),
                    {counts.scanned, counts.eligible, counts.dumped_files, counts.dumped_sections, counts.dumped_bytes});
  };
  auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };

  progress("filtering", eligible_files_message(counts.eligible), std::nullopt);
  // A cancel that stopped the walk ends the dump even when it has no file.
  if (cancelled()) return Error::cancelled();

  PartList parts;
  PrefaultAhead prefault(parts.reserve(expected_dump_bytes(in)));
  std::vector<std::string> dumped_paths;

  // The files go through an ordered pipeline: taken in order, read and
  // rendered on the workers, and counted and appended in order by one
  // stage at a time, so the dump, its counts and its progress events are
  // those of a walk through the list one file after the other. The
  // decisions that end the dump (cancel, caps) are made there; the first
  // stage then stops taking files.
  const std::size_t threads = analysis_worker_count();
  const std::size_t tokens = threads * 4;
  std::vector<FileBlock> slots(tokens);
  std::atomic<bool> stop{false};
  std::size_t next = 0;
  std::size_t taken = 0;   // files the last stage has seen
  bool ended = false;      // a cap ended the dump
  bool was_cancelled = false;
  tbb::enumerable_thread_specific<WorkerBuffers> buffers;

  tbb::task_arena arena(static_cast<int>(std::max<std::size_t>(threads, 1)));
  arena.execute([&] {
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control &fc) -> std::size_t {
                                              if (next == keyed.size() || stop.load(std::memory_order_relaxed) ||
                                                  cancelled()) {
                                                fc.stop();
                                                return 0;
                                              }
                                              return next++;
                                            }) &
            tbb::make_filter<std::size_t, std::size_t>(
                tbb::filter_mode::parallel,
                [&](std::size_t i) {
                  FileBlock &block = slots[i % tokens];
                  block.reset();
                  block.rel = keyed[i].rel;
                  if (!stop.load(std::memory_order_relaxed) && !cancelled()) {
                    WorkerBuffers &own = buffers.local();
                    render_file(keyed[i].path, caps, block, own);
                    own.reader.trim(kKeptReadBytes);
                    if (own.decoded.capacity() > kKeptReadBytes) std::string().swap(own.decoded);
                  }
                  prefault.run();
                  return i;
                }) &
            tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order, [&](std::size_t i) {
              if (ended || was_cancelled) return;
              ++taken;
              if (cancelled()) {
                was_cancelled = true;
                stop = true;
                return;
              }
              if (counts.dumped_files >= caps.max_dump_files) {
                ++skipped.cap_max_files;
                ended = true;
                stop = true;
                return;
              }
              if (counts.dumped_bytes >= caps.max_dump_total_bytes) {
                ++skipped.cap_total_bytes;
                ended = true;
                stop = true;
                return;
              }
              FileBlock &block = slots[i % tokens];
              const std::string &rel = block.rel;
              progress("dumping", "Dumping " + rel, rel);
              switch (block.outcome) {
                case FileBlock::Outcome::kNotRead:
                  // Only a cancel leaves a file unread, and it is seen at
                  // the next check.
                  was_cancelled = true;
                  stop = true;
                  return;
                case FileBlock::Outcome::kReadError: ++skipped.read_error; return;
                case FileBlock::Outcome::kBinary: ++skipped.binary; return;
                case FileBlock::Outcome::kEmpty: ++skipped.empty; return;
                case FileBlock::Outcome::kMinified: ++skipped.minified; return;
                case FileBlock::Outcome::kDumped: break;
              }
              progress("chunking", "Chunking " + rel, rel);
              for (const std::uint64_t bytes : block.section_bytes) {
                if (cancelled()) {
                  was_cancelled = true;
                  stop = true;
                  return;
                }
                counts.dumped_bytes = saturating_add(counts.dumped_bytes, bytes);
                ++counts.dumped_sections;
              }
              prefault.written(parts.append_written(block.written, block.starts));
              ++counts.dumped_files;
              dumped_paths.push_back(rel);
              if (counts.dumped_files % kDumpProgressEvery == 0) {
                progress("dumping",
                         "Dumped " + std::to_string(counts.dumped_files) + " file(s), " +
                             std::to_string(counts.dumped_sections) + " section(s)",
                         std::nullopt);
              }
            }));
  });
  // The first stage stops early only on a cap or a cancel; a cancel it saw
  // first is one the next file would have met.
  if (was_cancelled || (!ended && taken < keyed.size())) return Error::cancelled();

  progress("finishing", "Building manifest...", std::nullopt);
  parts.set_first(build_dump_manifest(counts, caps, skipped, in.root_text, in.name, dumped_paths));
  if (!in.images.empty()) {
    std::vector<std::string> lines = {write_section_marker("Images: " + in.name), "",
                                      "## Image inventory (not embedded)", "",
                                      "Images discovered (not embedded in dump):"};
    for (std::size_t i = 0; i < in.images.size() && i < kImageLineLimit; ++i)
      lines.push_back("- " + in.images[i].second + " (" + std::to_string(in.images[i].first) + " bytes)");
    if (in.images.size() > kImageLineLimit)
      lines.push_back("- ... and " + std::to_string(in.images.size() - kImageLineLimit) + " more");
    parts.push_back(join_lines(lines));
  }
  return parts;
}

}  // namespace vc::analyzer
