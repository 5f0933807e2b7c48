#include "tools/local_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_group.h>

#include "base/regex.h"
#include "base/text.h"
#include "base/walker.h"

namespace vc::tools {
namespace {

constexpr std::size_t kTitleLines = 20;

// Whether the 32 bytes at p are all ASCII.
inline bool ascii_32(const unsigned char *p) {
  std::uint64_t w[4];
  std::memcpy(w, p, sizeof w);
  return ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0;
}

// Whether the bytes are UTF-8, with runs of ASCII checked 32 bytes, then
// eight, at a time (Markdown is mostly ASCII).
bool valid_utf8(std::string_view text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char *const end = p + text.size();
  while (p < end) {
    while (end - p >= 32 && ascii_32(p)) p += 32;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t i = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char *>(text.data()));
    char32_t cp = 0;
    if (!next_code_point(text, i, cp)) return false;
    p = reinterpret_cast<const unsigned char *>(text.data()) + i;
  }
  return true;
}

// The first occurrence of `needle` (two bytes or more) in `text`, as memmem
// answers: sixteen places at a time are tried on the needle's first and last
// bytes, and only those holding both are compared whole.
const char *find_text(std::string_view text, std::string_view needle) {
  const char *hay = text.data();
  std::size_t at = 0;
#if defined(__SSE2__)
  const std::size_t last = needle.size() - 1;
  if (needle.size() >= 2) {
    const __m128i first_byte = _mm_set1_epi8(needle.front());
    const __m128i last_byte = _mm_set1_epi8(needle.back());
    // Places at..at+15 are tried while their last bytes are in the text.
    for (; at + last + 16 <= text.size(); at += 16) {
      const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + at));
      const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + at + last));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(heads, first_byte), _mm_cmpeq_epi8(tails, last_byte))));
      while (mask != 0) {
        const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(hay + place + 1, needle.data() + 1, last - 1) == 0) return hay + place;
        mask &= mask - 1;
      }
    }
  }
#endif
  return static_cast<const char *>(::memmem(hay + at, text.size() - at, needle.data(), needle.size()));
}

// A line without its ending: "\n", or "\r\n" as one ending.
std::string_view line_at(std::string_view text, std::size_t start, std::size_t end_of_line) {
  std::string_view line = text.substr(start, end_of_line - start);
  if (end_of_line < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void add_match(std::vector<SearchLineMatch> &matches, std::uint64_t number, std::string_view line) {
  matches.push_back(SearchLineMatch{number, std::string(trim_unicode(line))});
}

// The title rule for one of the first 20 lines: "# " or "## " at its very
// start sets the title to the rest without its leading "#" and trimmed.
void apply_title_rule(std::string_view line, std::string &title) {
  if (line.starts_with("# ") || line.starts_with("## ")) {
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    title = std::string(trim_unicode(line.substr(hashes)));
  }
}

// A reusable read buffer (not cleared before reading into it).
struct ReadBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t size = 0;
  void reserve(std::size_t n) {
    if (n <= capacity) return;
    const std::size_t grown = std::max(n, capacity * 2);
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (size > 0) std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = grown;
  }
  std::string_view view() const { return {data.get(), size}; }
};

// Reads a regular file whole; false when it cannot be read or is no longer
// a regular file (opened without blocking and checked on the descriptor).
bool read_file(const std::string &path, ReadBuffer &out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  out.size = 0;
  if (ok) {
    const auto expected = static_cast<std::size_t>(st.st_size);
    out.reserve(expected + 1);
    for (;;) {
      if (out.size == out.capacity) out.reserve(out.capacity + 65536);
      const std::size_t asked = out.capacity - out.size;
      const ssize_t n = ::read(fd, out.data.get() + out.size, asked);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.size += static_cast<std::size_t>(n);
      // A read that came short holding the whole size the file had is at
      // its end: no second call to hear so (one system call of four per file).
      if (static_cast<std::size_t>(n) < asked && out.size == expected) break;
    }
  }
  ::close(fd);
  return ok;
}

std::string lossy(std::string_view text) {
  return is_valid_utf8(text) ? std::string(text) : decode_utf8_lenient(text);
}

// The exact-text search applies when it gives the same lines as the
// escaped pattern: a non-empty text without line breaks (an empty query
// matches every line, empty ones included; a line never holds "\n", nor the
// "\r" of a "\r\n" ending).
bool literal_applies(const std::string &literal) {
  return !literal.empty() && literal.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

void write_json(JsonOut &out, const SearchLineMatch &match) {
  JsonObj(out).field("lineNumber", match.line_number).field("lineText", match.line_text).end();
}

void write_json(JsonOut &out, const SearchFileResult &result) {
  JsonObj object(out);
  object.field("path", result.path).field("title", result.title).field("matches", result.matches);
  if (result.skipped_lines > 0) object.field("skippedLines", result.skipped_lines);
  object.end();
}

Result<LineMatcher> build_line_matcher(std::string_view query, bool is_regex) {
  if (is_regex) {
    auto pattern = LinePattern::compile(query);
    if (!pattern.ok()) return pattern.failure().with_message("Invalid regex: " + pattern.error());
    return LineMatcher{std::move(pattern).value(), std::nullopt};
  }
  auto pattern = LinePattern::compile(regex_escape(query));
  if (!pattern.ok()) return pattern.failure().with_message("Invalid query: " + pattern.error());
  return LineMatcher{std::move(pattern).value(), std::string(query)};
}

void search_text(std::string_view text, const LineMatcher &matcher, LinePattern::Scratch &scratch, std::string &title,
                 std::vector<SearchLineMatch> &matches, std::uint64_t &skipped_lines) {
  // The title from the first 20 lines.
  {
    std::size_t start = 0;
    for (std::size_t i = 0; i < kTitleLines && start < text.size(); ++i) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      apply_title_rule(line_at(text, start, nl), title);
      start = nl + 1;
    }
  }

  if (matcher.literal && literal_applies(*matcher.literal)) {
    // Exact text over the whole file; each hit's line is counted from the
    // previous one, and the search goes on after that line.
    const std::string &needle = *matcher.literal;
    std::uint64_t number = 1;
    std::size_t counted = 0;     // newlines before this offset are counted
    std::size_t line_start = 0;  // start of the line that holds `counted`
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char *hit = find_text(text.substr(pos), needle);
      if (hit == nullptr) break;
      const auto at = static_cast<std::size_t>(hit - text.data());
      for (const char *p = text.data() + counted;
           (p = static_cast<const char *>(std::memchr(p, '\n', at - static_cast<std::size_t>(p - text.data())))) !=
           nullptr;
           ++p) {
        ++number;
        line_start = static_cast<std::size_t>(p - text.data()) + 1;
      }
      std::size_t nl = text.find('\n', at);
      if (nl == std::string_view::npos) nl = text.size();
      add_match(matches, number, line_at(text, line_start, nl));
      if (nl == text.size()) break;
      ++number;
      line_start = nl + 1;
      counted = nl + 1;
      pos = nl + 1;
    }
    return;
  }

  skipped_lines += matcher.pattern.for_each_match(
      text, scratch, [&](std::uint64_t number, std::string_view line) { add_match(matches, number, line); });
}

namespace {

// The walk's settings and its test of a candidate: a regular file whose
// extension is exactly "md". Folders are listed ahead on the data-parallel
// pool's workers; entries still come in the one-thread walk's order.
WalkOptions markdown_walk() {
  WalkOptions options;
  options.git_ignore = true;
  options.dot_ignore = true;
  options.threads = static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
  return options;
}

bool is_markdown_file(const WalkEntry &entry) {
  if (entry.is_error() || entry.kind != WalkKind::File) return false;
  const std::size_t dot = entry.name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && entry.name.substr(dot + 1) == "md";
}

// Searches files as they are handed in, a batch at a time on the
// data-parallel pool. Results are kept by the files' order, so they do not
// depend on timing.
class FileSearch {
 public:
  FileSearch(const LineMatcher &matcher, const std::string &root) : matcher_(matcher) {
    root_length_ = root.size();
    while (root_length_ > 1 && root[root_length_ - 1] == '/') --root_length_;
  }
  FileSearch(const FileSearch &) = delete;
  FileSearch &operator=(const FileSearch &) = delete;
  ~FileSearch() { group_.wait(); }

  void add(std::string_view path) {
    if (!open_) {
      batches_.emplace_back();
      open_ = &batches_.back();
    }
    open_->paths.emplace_back(path);
    if (open_->paths.size() == kBatchFiles) submit();
  }

  std::vector<SearchFileResult> finish() {
    submit();
    group_.wait();
    std::vector<SearchFileResult> results;
    for (Batch &batch : batches_) {
      for (auto &result : batch.found) {
        if (result) results.push_back(std::move(*result));
      }
    }
    return results;
  }

 private:
  static constexpr std::size_t kBatchFiles = 16;

  struct Batch {
    std::vector<std::string> paths;
    std::vector<std::optional<SearchFileResult>> found;
  };

  void submit() {
    if (!open_) return;
    Batch *batch = open_;
    open_ = nullptr;
    group_.run([this, batch] { search(*batch); });
  }

  void search(Batch &batch) {
    // Each worker keeps its matching scratch and read buffer from batch to
    // batch: a buffer grown once is not allocated and touched afresh.
    Worker &worker = workers_.local();
    if (!worker.scratch) worker.scratch.emplace(matcher_.pattern);
    LinePattern::Scratch &scratch = *worker.scratch;
    ReadBuffer &content = worker.content;
    batch.found.resize(batch.paths.size());
    for (std::size_t k = 0; k < batch.paths.size(); ++k) {
      const std::string &path = batch.paths[k];
      if (!read_file(path, content) || !valid_utf8(content.view())) continue;
      const std::size_t slash = path.rfind('/');
      const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
      SearchFileResult result;
      result.title = lossy(name);
      search_text(content.view(), matcher_, scratch, result.title, result.matches, result.skipped_lines);
      if (result.matches.empty() && result.skipped_lines == 0) continue;
      std::string_view relative = std::string_view(path).substr(std::min(path.size(), root_length_));
      while (relative.starts_with('/')) relative.remove_prefix(1);
      result.path = lossy(relative);
      batch.found[k] = std::move(result);
    }
  }

  struct Worker {
    std::optional<LinePattern::Scratch> scratch;
    ReadBuffer content;
  };

  const LineMatcher &matcher_;
  tbb::enumerable_thread_specific<Worker> workers_;
  std::size_t root_length_ = 0;
  std::deque<Batch> batches_;  // stable addresses while batches are searched
  Batch *open_ = nullptr;      // the batch being filled
  tbb::task_group group_;
};

}  // namespace

std::vector<std::string> collect_markdown_files(const std::string &root) {
  std::vector<std::string> files;
  walk_tree_sequential(root, markdown_walk(), [&](const WalkEntry &entry) {
    if (is_markdown_file(entry)) files.emplace_back(entry.path);
    return WalkAction::Continue;
  });
  return files;
}

std::vector<SearchFileResult> search_files_parallel(const std::vector<std::string> &files, const LineMatcher &matcher,
                                                    const std::string &root) {
  FileSearch search(matcher, root);
  for (const std::string &path : files) search.add(path);
  return search.finish();
}

Result<std::vector<SearchFileResult>> search_workspace_local(const std::string &root_path, std::string_view query,
                                                             bool is_regex) {
  struct stat st;
  if (root_path.empty() || ::stat(root_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error::invalid_argument("Invalid workspace path");
  }
  VC_TRY(LineMatcher matcher, build_line_matcher(query, is_regex));
  // The files are searched while the walk goes on: each candidate joins a
  // batch as the walk yields it. From here on nothing fails.
  FileSearch search(matcher, root_path);
  walk_tree_sequential(root_path, markdown_walk(), [&](const WalkEntry &entry) {
    if (is_markdown_file(entry)) search.add(entry.path);
    return WalkAction::Continue;
  });
  return search.finish();
}

}  // namespace vc::tools
