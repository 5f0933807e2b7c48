/*
 * Encodes text for addresses in two ways: percent-encoding for path parts and form encoding for
 * query and form fields. path_segment and encode_subpath check each segment before encoding it,
 * because dots are kept as they are and `..` would come through unchanged. strip_slashes and
 * join_remote_path only tidy paths and encode nothing.
 */
#include "sync/core/paths.h"

#include "base/percent_coding.h"
#include "base/text.h"

namespace vc::sync {
namespace {

bool is_unreserved(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool is_refused_segment(std::string_view segment) { return segment.empty() || segment == "." || segment == ".."; }

void append_form_encoded(std::string &out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Not the same set as is_unreserved: here `*` is kept and `~` is escaped, so the two encoders
    // can't share one test.
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent_byte(out, c);
    }
  }
}

}  // namespace

std::string encode_path_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Works on bytes, not characters: an é in UTF-8 becomes `%C3%A9`. The cast keeps bytes above
    // 127 from turning negative where char is signed.
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      append_percent_byte(out, c);
    }
  }
  return out;
}

Result<std::string> path_segment(std::string_view text, std::string_view what) {
  if (is_refused_segment(text)) {
    return Error::invalid_argument("Invalid " + std::string(what) + " `" + std::string(text) +
                                   "`: empty, `.` and `..` are not allowed");
  }
  return encode_path_component(text);
}

// `feature/a b` gives `feature/a%20b`. A leading, trailing or doubled slash leaves an empty
// segment and is refused, so callers must strip the ends first.
Result<std::string> encode_subpath(std::string_view path, std::string_view what) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (is_refused_segment(segment)) {
      return Error::invalid_argument("Invalid " + std::string(what) + " `" + std::string(path) +
                                     "`: empty, `.` and `..` segments are not allowed");
    }
    if (!out.empty()) out += '/';
    out += encode_path_component(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_form_encoded(out, text);
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>> &fields) {
  std::string out;
  for (const auto &[name, value] : fields) {
    // `out` is empty only before the first field, since even an empty name and value add a `=`.
    if (!out.empty()) out += '&';
    append_form_encoded(out, name);
    out += '=';
    append_form_encoded(out, value);
  }
  return out;
}

// The name is encoded as well: `q` with `a b&c` gives `q=a+b%26c`.
std::string query_pair(std::string_view name, std::string_view value) {
  return form_encode({{std::string(name), std::string(value)}});
}

// Returns a view into the caller's text, which must outlive it. White space goes first, so that
// slashes behind it are reached: ` /a/ ` gives `a`.
std::string_view strip_slashes(std::string_view text) {
  text = trim_unicode(text);
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('/') - first + 1);
}

std::string join_remote_path(std::string_view a, std::string_view b) {
  const std::string_view first = strip_slashes(a);
  const std::string_view second = strip_slashes(b);
  // Only an empty first part drops the separator, which keeps the result from starting with a
  // slash.
  if (first.empty()) return std::string(second);
  return std::string(first) + "/" + std::string(second);
}

}  // namespace vc::sync
