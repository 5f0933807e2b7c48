/*
 * Reads files under a byte limit and answers questions about their text: whether it is valid
 * UTF-8, binary or minified, how many tokens it may hold, and how to cut, fence or label it for
 * Markdown. The readers all open through open_regular, which turns away anything but a regular
 * file, and then ask for one byte more than the limit to learn whether the file goes on.
 * read_text_head and read_file_limited return strings of their own, while FileReader reuses one
 * buffer and returns views into it. Text checks share valid_utf8, and the lenient decoder runs
 * only when that check fails.
 */
#include "analyzer/text_routines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace vc::analyzer {
namespace {

constexpr std::size_t kBlock = 16 * 1024;

// Opens a regular file for reading without blocking on a FIFO or device;
// its size in `size`.
int open_regular(const std::string &path, std::uint64_t &size, int &error) {
  // The type is checked on the open descriptor rather than on the path, so the file tested is the
  // file read. On success the caller has to close the descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before the close, which may change errno.
    error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    // Opening a folder read-only succeeds, so it has to be turned away here.
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Reads up to `limit` bytes straight into `out`, sized for `size_hint`
// bytes and one more (which meets the end of the file, or shows that there
// is more); grows while the file holds more. False on a read error (errno
// in `error`).
bool read_up_to(int fd, std::uint64_t limit, std::uint64_t size_hint, std::string &out, bool &truncated, int &error) {
  truncated = false;
  // With limit 5000, a file of 9000 bytes gets a buffer of 5001, fills it and is cut back to 5000;
  // a file of 300 bytes gets 301, and the spare byte meets the end. The test keeps limit + 1 from
  // wrapping to 0.
  const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
  out.resize(static_cast<std::size_t>(std::min(std::min(limit, size_hint) + 1, most)));
  std::size_t len = 0;
  while (true) {
    // A read into zero bytes of room returns 0 and would pass for the end of the file, so a full
    // buffer must grow first. It can still grow here, because a length past limit has already left
    // the loop.
    if (len == out.size()) {
      const std::uint64_t grown = std::max<std::uint64_t>(out.size() * std::uint64_t{2}, kBlock);
      out.resize(static_cast<std::size_t>(std::min(grown, most)));
    }
    const ssize_t r = ::read(fd, out.data() + len, out.size() - len);
    if (r < 0) {
      if (errno == EINTR) continue;
      error = errno;
      out.clear();
      return false;
    }
    if (r == 0) break;
    len += static_cast<std::size_t>(r);
    if (len > limit) {
      truncated = true;
      len = static_cast<std::size_t>(limit);
      break;
    }
  }
  out.resize(len);
  return true;
}

// UTF-8 validation that skips ASCII eight bytes at a time: source text is
// mostly ASCII.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // No top bit is set in any of the eight bytes, so all are ASCII. One other byte sends the
      // loop to the single steps below until it is passed.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    if (!next_code_point(s, i, c)) return false;
  }
  return true;
}

}  // namespace

bool is_regular_file_inside(const std::string &root, const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string_view r(real);
  // The comparison is textual, so root must be a resolved path without a trailing slash. The slash
  // test keeps siblings out: for root "/a", "/a/b" is inside and "/ab/c" is not. r views the
  // buffer of realpath, so the answer is worked out before the free.
  const bool inside = root == "/" || (r.size() > root.size() && r.starts_with(root) && r[root.size()] == '/');
  std::free(real);
  return inside;
}

std::string lossy_text(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  return decode_utf8_lenient(bytes);
}

std::string into_lossy_text(std::string &&bytes) {
  // Valid text is moved rather than copied, which is the difference from lossy_text.
  if (valid_utf8(bytes)) return std::move(bytes);
  return decode_utf8_lenient(bytes);
}

std::optional<std::string> read_text_head(const std::string &path, std::uint64_t n) {
  int error = 0;
  std::uint64_t size = 0;
  const int fd = open_regular(path, size, error);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  bool truncated = false;
  const bool ok = read_up_to(fd, n, size, bytes, truncated, error);
  ::close(fd);
  if (!ok) return std::nullopt;
  // A cut at n bytes can fall inside a character, so the head of a valid file may also need the
  // lenient decoder.
  if (valid_utf8(bytes)) return bytes;
  return decode_utf8_lenient(bytes);
}

// The returned bytes point into data_, so they hold only until the next read or trim of this
// reader. The buffer stays for the next file, and file_size is the size at opening, which may
// differ from the bytes read.
Result<FileReader::View> FileReader::read(const std::string &path, std::uint64_t limit) {
  int error = 0;
  View view;
  const int fd = open_regular(path, view.file_size, error);
  if (fd < 0) return Error::from_errno(error, "Failed to open file: " + os_error_text(error));
  // Room for the expected bytes and one more, which meets the end of the
  // file or shows that there is more; grown while the file holds more.
  const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
  auto reserve = [&](std::uint64_t want, std::size_t keep) {
    if (want <= capacity_) return;
    const auto size = static_cast<std::size_t>(std::min(want, most));
    std::unique_ptr<char[]> grown(new char[size]);
    if (keep != 0) std::memcpy(grown.get(), data_.get(), keep);
    data_ = std::move(grown);
    capacity_ = size;
  };
  reserve(std::min(std::min(limit, view.file_size) + 1, most), 0);
  std::size_t len = 0;
  // The buffer may be larger than this file needs, left by an earlier read; room still keeps the
  // total asked for within limit + 1.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(most, SIZE_MAX));
  while (true) {
    if (len == std::min(capacity_, room)) {
      // Passes len so that the bytes already read move to the new buffer; the first call above
      // passes 0, as nothing is worth keeping yet.
      reserve(std::max<std::uint64_t>(std::uint64_t{capacity_} * 2, kBlock), len);
    }
    const ssize_t r = ::read(fd, data_.get() + len, std::min(capacity_, room) - len);
    if (r < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return Error::from_errno(error, "Failed to read file: " + os_error_text(error));
    }
    if (r == 0) break;
    len += static_cast<std::size_t>(r);
    if (len > limit) {
      view.truncated = true;
      len = static_cast<std::size_t>(limit);
      break;
    }
  }
  ::close(fd);
  view.bytes = std::string_view(data_.get(), len);
  return view;
}

void FileReader::trim(std::size_t keep) {
  if (capacity_ <= keep) return;
  data_.reset();
  // Must go with the reset, or the next read would take the null buffer for one with room.
  capacity_ = 0;
}

bool is_utf8_text(std::string_view bytes) { return valid_utf8(bytes); }

Result<LimitedRead> read_file_limited(const std::string &path, std::uint64_t limit) {
  int error = 0;
  LimitedRead out;
  const int fd = open_regular(path, out.file_size, error);
  if (fd < 0) return Error::from_errno(error, "Failed to open file: " + os_error_text(error));
  const bool ok = read_up_to(fd, limit, out.file_size, out.bytes, out.truncated, error);
  ::close(fd);
  if (!ok) return Error::from_errno(error, "Failed to read file: " + os_error_text(error));
  return out;
}

bool looks_binary(std::string_view bytes) {
  if (bytes.empty()) return false;
  // A zero byte is valid UTF-8, so this test has to come before the UTF-8 one.
  if (bytes.find('\0') != std::string_view::npos) return true;
  if (valid_utf8(bytes)) return false;
  std::size_t control = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == 127) ++control;
  }
  // Only text that is not UTF-8 gets here. Tab, line feed and carriage return do not count as
  // control bytes, nor do bytes from 128 up; 3 control bytes in 10 still pass as text, 4 do not.
  return static_cast<double>(control) / static_cast<double>(bytes.size()) > 0.3;
}

std::uint64_t estimate_tokens(std::string_view text) {
  // Characters are the bytes that do not continue one (10xxxxxx); those
  // are counted eight bytes at a time.
  std::uint64_t continuing = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // One bit a byte for a continuing byte; the multiply sums the eight
    // bytes into the top one.
    const std::uint64_t marks = (w >> 7) & ~(w >> 6) & 0x0101010101010101ull;
    continuing += (marks * 0x0101010101010101ull) >> 56;
  }
  for (; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++continuing;
  // Four characters make a token, rounded down, with 1 as the least even for empty text: ten
  // two-byte characters are 20 - 10 = 10 characters, so 2 tokens.
  return std::max<std::uint64_t>(1, (text.size() - continuing) / 4);
}

// Looks at the first five lines only and measures bytes without the line ending: 1500 bytes before
// "\r\n" pass, 1501 do not.
bool looks_minified(std::string_view text) {
  for (int line = 0; line < 5 && !text.empty(); ++line) {
    const auto nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    if (nl != std::string_view::npos && l.ends_with('\r')) l.remove_suffix(1);
    if (l.size() > 1500) return true;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return false;
}

std::string write_section_marker(std::string_view title) {
  std::string t;
  t.reserve(title.size());
  // Done before the search for "-->", so a line break turned into a space cannot matter to it
  // later.
  for (const char c : title) t += (c == '\r' || c == '\n') ? ' ' : c;
  // One pass can join a new "-->" ("--->>" becomes "-->"), so the
  // replacement runs until none is left.
  for (bool replaced = true; replaced;) {
    // Each pass that replaces something shortens the text by at least two bytes, so the loop ends.
    replaced = false;
    std::string next;
    next.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
      if (t.compare(i, 3, "-->") == 0) {
        next += '-';
        i += 3;
        replaced = true;
      } else {
        next += t[i++];
      }
    }
    t = std::move(next);
  }
  std::string cleaned = std::move(t);
  for (char &c : cleaned) {
    if (c == '"') c = '\'';
  }
  std::string_view trimmed = trim_unicode(cleaned);
  if (trimmed.empty()) trimmed = "Section";
  return "<!-- cv:section title=\"" + std::string(trimmed) + "\" -->";
}

std::string code_fence(std::string_view text) {
  std::size_t longest = 0;
  const char *p = text.data();
  const char *const end = p + text.size();
  while (p != end) {
    const auto *tick = static_cast<const char *>(std::memchr(p, '`', static_cast<std::size_t>(end - p)));
    if (tick == nullptr) break;
    p = tick;
    while (p != end && *p == '`') ++p;
    longest = std::max(longest, static_cast<std::size_t>(p - tick));
  }
  // One backtick more than the longest run, and at least three: "a``b" gives three, a run of three
  // gives four.
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

std::string_view trim_end(std::string_view text) { return trim_unicode_end(text); }

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of character n + 1, so the bytes of character n stay whole: two
      // characters of "a§b" are its first three bytes. The result is a view into text.
      if (chars == n) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace vc::analyzer
