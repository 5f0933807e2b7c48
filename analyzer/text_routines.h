// Small routines of the folder analyser: bounded file reads, content tests,
// token estimates and the section marker of every Markdown part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vc::analyzer {

// True when `path` names a regular file whose real location (after every
// symbolic link) lies inside the folder `root` (a canonical path). Files the
// analyser opens by a fixed name (README.md, key files, entry points) go
// through this, so a link in an untrusted repository cannot pull a file from
// elsewhere on the machine into a summary.
bool is_regular_file_inside(const std::string &root, const std::string &path);

// Bytes as text, invalid UTF-8 replaced with U+FFFD (valid text is copied
// as it is, without decoding).
std::string lossy_text(std::string_view bytes);
// The same for bytes that are no longer needed: valid text is moved, not
// copied.
std::string into_lossy_text(std::string &&bytes);

// The first `n` bytes of a file as text, invalid UTF-8 replaced with U+FFFD
// (a character cut at byte n becomes one U+FFFD). nullopt when the file
// cannot be opened or read, or is not a regular file.
std::optional<std::string> read_text_head(const std::string &path, std::uint64_t n);

struct LimitedRead {
  std::string bytes;
  bool truncated = false;       // the file holds more than the limit
  std::uint64_t file_size = 0;  // the file's size when it was opened
};
// Reads at most `limit` bytes, straight into a buffer of the file's size.
// Failures: "Failed to open file: <error>", "Failed to read file: <error>".
Result<LimitedRead> read_file_limited(const std::string &path, std::uint64_t limit);

// Reads one file after another into memory it keeps between reads, so
// that reading many files neither allocates nor clears memory for each.
class FileReader {
 public:
  struct View {
    std::string_view bytes;       // valid until the next read
    bool truncated = false;       // the file holds more than the limit
    std::uint64_t file_size = 0;  // the file's size when it was opened
  };
  // Reads at most `limit` bytes. Failures as read_file_limited's.
  Result<View> read(const std::string &path, std::uint64_t limit);
  // Gives back the memory when more than `keep` bytes are held.
  void trim(std::size_t keep);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// True when the bytes are valid UTF-8.
bool is_utf8_text(std::string_view bytes);

// NUL bytes, or invalid UTF-8 with more than 30% control bytes.
bool looks_binary(std::string_view bytes);
// Characters / 4, at least 1.
std::uint64_t estimate_tokens(std::string_view text);
// One of the first five lines longer than 1500 bytes.
bool looks_minified(std::string_view text);
// <!-- cv:section title="..." --> with a title that cannot break out.
std::string write_section_marker(std::string_view title);

// A backtick fence for a code block holding `text`: three backticks, or one
// more than the longest run of backticks in the text, so that nothing in
// the text can close the block early.
std::string code_fence(std::string_view text);

// Text without trailing white space (Unicode White_Space).
std::string_view trim_end(std::string_view text);
// True when the text is empty after trimming white space.
bool is_blank(std::string_view text);
// The first `n` characters of valid UTF-8 text.
std::string_view take_chars(std::string_view text, std::size_t n);

}  // namespace vc::analyzer
