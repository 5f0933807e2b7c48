#include "analyzer/dump.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "analyzer/classify.h"
#include "analyzer/text_routines.h"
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

std::string section_text(const std::string &rel, std::size_t index, std::size_t count, std::uint64_t size,
                         bool truncated, std::uint64_t max_file_bytes, const std::string &language,
                         const std::string &chunk) {
  std::string title = "Source: " + rel;
  if (count > 1) title += " (" + std::to_string(index + 1) + "/" + std::to_string(count) + ")";
  // The fence is longer than any backtick run of the chunk, so the chunk
  // cannot close it early.
  const std::string fence = code_fence(chunk);
  std::string s;
  s.reserve(chunk.size() + rel.size() * 2 + 200);
  s += write_section_marker(title);
  s += "\n\n";
  s += "- Path: `" + rel + "`\n";
  s += "- Size: `" + std::to_string(size) + "` bytes\n";
  if (truncated) {
    s += "- Truncated: `true` (first " + std::to_string(max_file_bytes) + " bytes)\n";
  } else {
    s += "- Truncated: `false`\n";
  }
  s += "\n";
  s += fence + language + "\n";
  s += chunk;
  s += "\n";
  s += fence + "\n";
  return s;
}

}  // namespace

std::vector<std::string> chunk_text_by_tokens(std::string_view text, std::uint64_t budget) {
  std::vector<std::string> chunks;
  if (is_blank(text)) {
    chunks.emplace_back();
    return chunks;
  }
  const std::uint64_t hard_width = std::max(saturating_mul(4, budget), kMinHardWidth);
  std::string pending;
  std::uint64_t pending_tokens = 0;
  auto emit = [&](std::string_view chunk) { chunks.emplace_back(trim_end(chunk)); };
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl + 1);
    text.remove_prefix(line.size());
    const std::uint64_t tokens = estimate_tokens(line);
    if (tokens <= budget) {
      if (!pending.empty() && saturating_add(pending_tokens, tokens) > budget) {
        emit(pending);
        pending.clear();
        pending_tokens = 0;
      }
      pending += line;
      pending_tokens = saturating_add(pending_tokens, tokens);
      continue;
    }
    if (!pending.empty()) {
      emit(pending);
      pending.clear();
      pending_tokens = 0;
    }
    // A line longer than the budget: pieces of the hard width, in characters.
    std::string_view rest = line;
    while (!rest.empty()) {
      const std::string_view piece =
          take_chars(rest, static_cast<std::size_t>(std::min<std::uint64_t>(hard_width, rest.size())));
      emit(piece);
      rest.remove_prefix(piece.size());
    }
  }
  if (!is_blank(pending)) emit(pending);
  return chunks;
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

Result<std::vector<std::string>> dump_sources(DumpInput in, const CancelFlag &cancel,
                                              const ProgressReporter &reporter) {
  const std::string &root = in.root;
  // Sort by the lower-cased relative path (a prefix first), keeping the
  // walk's order among equal keys.
  std::vector<std::pair<std::string, std::string>> keyed;  // (key, absolute path)
  keyed.reserve(in.candidates.size());
  for (auto &c : in.candidates) keyed.emplace_back(lower_text(relative_display_path(c, root)), std::move(c));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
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
  std::vector<std::string> parts;
  std::vector<std::string> dumped_paths;
  for (const auto &[key, file] : keyed) {
    if (cancelled()) return Error::cancelled();
    if (counts.dumped_files >= caps.max_dump_files) {
      ++skipped.cap_max_files;
      break;
    }
    if (counts.dumped_bytes >= caps.max_dump_total_bytes) {
      ++skipped.cap_total_bytes;
      break;
    }
    const std::string rel = relative_display_path(file, root);
    progress("dumping", "Dumping " + rel, rel);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      ++skipped.read_error;
      continue;
    }
    auto read = read_file_limited(file, caps.max_dump_file_bytes);
    if (!read.ok()) {
      ++skipped.read_error;
      continue;
    }
    const std::string &bytes = read->bytes;
    if (looks_binary(std::string_view(bytes).substr(0, std::min(bytes.size(), kBinaryProbeBytes)))) {
      ++skipped.binary;
      continue;
    }
    const std::string text = lossy_text(bytes);
    if (is_blank(text)) {
      ++skipped.empty;
      continue;
    }
    const std::string ext = extension_lowercase(file);
    if ((ext == "js" || ext == "css") && looks_minified(text)) {
      ++skipped.minified;
      continue;
    }
    progress("chunking", "Chunking " + rel, rel);
    const std::vector<std::string> chunks = chunk_text_by_tokens(text, caps.target_tokens);
    const std::string language(trim_unicode(language_for_path(file)));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (cancelled()) return Error::cancelled();
      std::string section = section_text(rel, i, chunks.size(), static_cast<std::uint64_t>(st.st_size),
                                         read->truncated, caps.max_dump_file_bytes, language, chunks[i]);
      counts.dumped_bytes = saturating_add(counts.dumped_bytes, section.size());
      ++counts.dumped_sections;
      section.resize(trim_end(section).size());
      parts.push_back(std::move(section));
    }
    ++counts.dumped_files;
    dumped_paths.push_back(rel);
    if (counts.dumped_files % kDumpProgressEvery == 0) {
      progress("dumping",
               "Dumped " + std::to_string(counts.dumped_files) + " file(s), " + std::to_string(counts.dumped_sections) +
                   " section(s)",
               std::nullopt);
    }
  }

  progress("finishing", "Building manifest...", std::nullopt);
  parts.insert(parts.begin(), build_dump_manifest(counts, caps, skipped, in.root_text, in.name, dumped_paths));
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
