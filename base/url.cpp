/*
 * Parses text into a Url with a state machine and builds the strings read from its parts.
 * Url::parse decodes and strips the input, then UrlParser::run hands one code point at a time to
 * the function of the current state. The state functions share the pointer, two buffers and three
 * flags, and they fill one Url as they go, borrowing parts of the base where the input is
 * relative. Once the input is used up, serialise() stores the full text in href_, which
 * href_without_fragment() later cuts. The other accessors build their text from the parts when
 * called.
 */
#include "base/url.h"

#include "base/percent_coding.h"
#include "base/text.h"

namespace vc {
namespace {

// Above U+10FFFF, the highest code point, so it can't be mistaken for input, and it fails the
// ASCII class tests.
constexpr char32_t kEof = 0xFFFFFFFF;

char32_t ascii_lower_cp(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

std::u32string to_code_points(std::string_view utf8) {
  // Declared outside the branch because utf8 is pointed at it and read until the loop ends.
  std::string valid;
  if (!is_valid_utf8(utf8)) {
    valid = decode_utf8_lenient(utf8);
    utf8 = valid;
  }
  std::u32string out;
  // An upper bound, as a code point takes at least one byte.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    if (!next_code_point(utf8, i, c)) {  // unreachable after the lenient pass
      c = 0xFFFD;
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

// ---- paths ------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool starts_with_windows_drive_letter(std::u32string_view s) {
  // Tests a prefix, not the whole text: "C|", "C:/x" and "C:?q" pass, while "C:x" fails because
  // the third code point has to end the segment.
  if (s.size() < 2) return false;
  if (!is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// An escaped dot in the input reaches the path buffer still escaped, so both spellings have to
// count.
bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  // The four spellings are 2, 4 or 6 bytes long; other lengths return before a lowered copy is
  // made.
  if (s.size() != 2 && s.size() != 4 && s.size() != 6) return false;
  const std::string lower = ascii_lower(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

// ---- public helpers -------------------------------------------------------------

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // "file" and non-special schemes have no default, so port_state keeps whatever port such a URL
  // gives.
  return std::nullopt;
}

// ---- the state machine ---------------------------------------------------------

// The basic URL parser's states, named as in the URL Standard.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// The basic URL parser, without a given URL or state override. The run
// loop hands each code point (kEof past the end) to the function of the
// current state; a state function returns false where the input is no valid
// URL. A state moves the pointer back ("decrease pointer by 1") with --p_,
// and may set it anywhere before the loop's increment.
class UrlParser {
 public:
  // Only the pointer to the base is kept, so the base has to outlive run(). It may be null.
  UrlParser(std::u32string input, const Url *base) : in_(std::move(input)), base_(base) {}

  // Moves the result out of the parser, so a parser serves one call.
  std::optional<Url> run();

 private:
  char32_t at(std::ptrdiff_t i) const {
    // Positions outside the input read as kEof, which lets the states look at p_ + 1 without a
    // bounds check.
    return i >= 0 && static_cast<std::size_t>(i) < in_.size() ? in_[static_cast<std::size_t>(i)] : kEof;
  }
  // Depends on the scheme stored so far, so a state that takes its scheme from the base has to
  // copy it before asking.
  bool special() const { return is_special_scheme(url_.scheme_); }
  // The code points from the pointer on ("remaining" starts one later).
  std::u32string_view from_pointer() const { return std::u32string_view(in_).substr(static_cast<std::size_t>(p_)); }
  // The end of the authority, host and port: EOF, "/", "?", "#", or "\" in a
  // special URL.
  bool ends_authority(char32_t c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  void set_empty_host() { url_.host_ = UrlHost{UrlHostKind::Empty, {}, 0, {}}; }
  void copy_host_from_base() { url_.host_ = base_->host_; }
  void copy_credentials_host_and_port_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    copy_host_from_base();
    url_.port_ = base_->port_;
  }
  // Host-parses the buffer into the URL's host.
  bool take_host(std::string_view text) {
    auto host = parse_url_host(text, !special());
    if (!host) return false;
    url_.host_ = std::move(*host);
    // The port and query states collect into the same buffer and expect it empty.
    cbuf_.clear();
    return true;
  }
  void shorten_path() {
    auto &path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  // "Set url's query to the empty string and state to query state", and the
  // same for the fragment.
  void start_query() {
    url_.query_ = std::string();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment_ = std::string();
    state_ = State::Fragment;
  }
  // The common tail of the relative and file states once the base's path
  // and query are copied: "?" starts the query, "#" the fragment; any other
  // code point drops the query, trims the path with `trim_path` and goes on
  // in the path state.
  template <class TrimPath>
  void continue_after_base(char32_t c, TrimPath trim_path) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      // Has to run before the pointer moves back: the file state's version reads from_pointer(),
      // which must still start at c.
      trim_path();
      state_ = State::Path;
      --p_;
    }
  }

  bool scheme_start_state(char32_t c);
  bool scheme_state(char32_t c);
  bool no_scheme_state(char32_t c);
  bool special_relative_or_authority_state(char32_t c);
  bool path_or_authority_state(char32_t c);
  bool relative_state(char32_t c);
  bool relative_slash_state(char32_t c);
  bool special_authority_slashes_state(char32_t c);
  bool special_authority_ignore_slashes_state(char32_t c);
  bool authority_state(char32_t c);
  bool host_state(char32_t c);
  bool port_state(char32_t c);
  bool file_state(char32_t c);
  bool file_slash_state(char32_t c);
  bool file_host_state(char32_t c);
  bool path_start_state(char32_t c);
  bool path_state(char32_t c);
  bool opaque_path_state(char32_t c);
  bool query_state(char32_t c);
  bool fragment_state(char32_t c);

  std::u32string in_;
  // Null when there is no base. The relative and relative slash states use it untested because
  // they are entered only after a null check.
  const Url *base_;
  Url url_;
  // Signed, because a step back from the first code point leaves -1 until the loop's increment.
  std::ptrdiff_t p_ = 0;
  State state_ = State::SchemeStart;
  std::string buffer_;     // scheme and path buffers (already encoded)
  std::u32string cbuf_;    // authority, host, port and query buffers (code points)
  // Tells a later "@" that the earlier one was part of the credentials, and makes an empty host
  // after "@" an error.
  bool at_sign_seen_ = false;
  // Keeps the colons of "[::1]" in the host instead of letting them start the port.
  bool inside_brackets_ = false;
  // Stays set across several "@", so text after the first colon keeps going to the password.
  bool password_token_seen_ = false;
};

// scheme start state
inline bool UrlParser::scheme_start_state(char32_t c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(static_cast<char>(ascii_lower_cp(c)));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    --p_;
  }
  return true;
}

// scheme state
inline bool UrlParser::scheme_state(char32_t c) {
  if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(static_cast<char>(ascii_lower_cp(c)));
  } else if (c == ':') {
    url_.scheme_ = std::move(buffer_);
    // A moved-from string has unspecified contents, and the path state goes on to use this buffer.
    buffer_.clear();
    // Tested first because "file" is special too and would otherwise match the branches below.
    if (url_.scheme_ == "file") {
      state_ = State::File;
    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (at(p_ + 1) == '/') {
      state_ = State::PathOrAuthority;
      ++p_;
    } else {
      url_.opaque_path_ = true;
      // An opaque path is one string, which opaque_path_state appends to as path_[0].
      url_.path_.assign(1, std::string());
      state_ = State::OpaquePath;
    }
  } else {
    // No scheme after all: start over from the first code point.
    buffer_.clear();
    state_ = State::NoScheme;
    // The loop's increment brings this to 0. "a/b" gets here at the slash, having been read as a
    // scheme so far.
    p_ = -1;
  }
  return true;
}

// no scheme state
inline bool UrlParser::no_scheme_state(char32_t c) {
  // Relative text needs a base, and a base with an opaque path accepts only a fragment: "#x"
  // against "mailto:a" gives "mailto:a#x".
  if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return false;
  if (base_->opaque_path_ && c == '#') {
    url_.scheme_ = base_->scheme_;
    url_.path_ = base_->path_;
    url_.opaque_path_ = true;
    url_.query_ = base_->query_;
    start_fragment();
  } else if (base_->scheme_ != "file") {
    state_ = State::Relative;
    --p_;
  } else {
    state_ = State::File;
    --p_;
  }
  return true;
}

// special relative or authority state
inline bool UrlParser::special_relative_or_authority_state(char32_t c) {
  if (c == '/' && at(p_ + 1) == '/') {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++p_;
  } else {
    state_ = State::Relative;
    // Not followed by "//", so c is the first code point of a relative reference and has to be
    // read again.
    --p_;
  }
  return true;
}

// path or authority state
inline bool UrlParser::path_or_authority_state(char32_t c) {
  if (c == '/') {
    state_ = State::Authority;
  } else {
    state_ = State::Path;
    --p_;
  }
  return true;
}

// relative state
inline bool UrlParser::relative_state(char32_t c) {
  // Has to come first, since special() below reads it.
  url_.scheme_ = base_->scheme_;
  if (c == '/' || (special() && c == '\\')) {
    state_ = State::RelativeSlash;
    return true;
  }
  copy_credentials_host_and_port_from_base();
  url_.path_ = base_->path_;
  url_.query_ = base_->query_;
  continue_after_base(c, [this] { shorten_path(); });
  return true;
}

// relative slash state
inline bool UrlParser::relative_slash_state(char32_t c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    copy_credentials_host_and_port_from_base();
    // The path is left empty here, so "/x" replaces the base's whole path while "//h2/x" takes a
    // new host through the branches above.
    state_ = State::Path;
    --p_;
  }
  return true;
}

// special authority slashes state
inline bool UrlParser::special_authority_slashes_state(char32_t c) {
  state_ = State::SpecialAuthorityIgnoreSlashes;
  if (c == '/' && at(p_ + 1) == '/') {
    ++p_;
  } else {
    --p_;
  }
  return true;
}

// special authority ignore slashes state
inline bool UrlParser::special_authority_ignore_slashes_state(char32_t c) {
  if (c != '/' && c != '\\') {
    state_ = State::Authority;
    --p_;
  }
  return true;
}

// authority state
inline bool UrlParser::authority_state(char32_t c) {
  // Whether text is credentials or host is known only once "@" or the end of the authority turns
  // up, so it is collected here and, if it proves to be the host, read again by the host state.
  if (c == '@') {
    // The earlier "@" belonged to the credentials and is put back in escaped form: "a@b@h" gives
    // the username "a%40b" and the host "h".
    if (at_sign_seen_) cbuf_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (char32_t cp : cbuf_) {
      // Only the first colon separates the two. A later one is data: "u:p:q@h" has the password
      // "p%3Aq".
      if (cp == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, cp,
                             PercentEncodeSet::Userinfo);
    }
    cbuf_.clear();
  } else if (ends_authority(c)) {
    if (at_sign_seen_ && cbuf_.empty()) return false;
    // Back to the start of the host.
    p_ -= static_cast<std::ptrdiff_t>(cbuf_.size()) + 1;
    cbuf_.clear();
    state_ = State::Host;
  } else {
    cbuf_.push_back(c);
  }
  return true;
}

// host state and hostname state
inline bool UrlParser::host_state(char32_t c) {
  if (c == ':' && !inside_brackets_) {
    // A port needs a host before it, even in a non-special URL.
    if (cbuf_.empty()) return false;
    if (!take_host(to_utf8(cbuf_))) return false;
    state_ = State::Port;
  } else if (ends_authority(c)) {
    --p_;
    if (special() && cbuf_.empty()) return false;
    if (!take_host(to_utf8(cbuf_))) return false;
    state_ = State::PathStart;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    cbuf_.push_back(c);
  }
  return true;
}

// port state
inline bool UrlParser::port_state(char32_t c) {
  if (is_ascii_digit(c)) {
    cbuf_.push_back(c);
    return true;
  }
  // After the digits only the end of the authority may follow, so "h:8a" fails.
  if (!ends_authority(c)) return false;
  if (!cbuf_.empty()) {
    std::uint32_t port = 0;
    for (char32_t d : cbuf_) {
      port = port * 10 + static_cast<std::uint32_t>(d - '0');
      // Checked after each digit, so the sum can't overflow however long the input is. Leading
      // zeros do no harm: "00080" is 80.
      if (port > 65535) return false;
    }
    const auto def = default_port_for_scheme(url_.scheme_);
    if (def && *def == port) {
      url_.port_.reset();
    } else {
      url_.port_ = static_cast<std::uint16_t>(port);
    }
    cbuf_.clear();
  }
  state_ = State::PathStart;
  --p_;
  return true;
}

// file state
inline bool UrlParser::file_state(char32_t c) {
  // Set here as well because a relative reference arrives from the no scheme state without one.
  url_.scheme_ = "file";
  set_empty_host();
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
  } else if (base_ != nullptr && base_->scheme_ == "file") {
    copy_host_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    continue_after_base(c, [this] {
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
    });
  } else {
    state_ = State::Path;
    --p_;
  }
  return true;
}

// file slash state
inline bool UrlParser::file_slash_state(char32_t c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return true;
  }
  if (base_ != nullptr && base_->scheme_ == "file") {
    copy_host_from_base();
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
        is_normalized_windows_drive_letter(base_->path_[0])) {
      url_.path_.push_back(base_->path_[0]);
    }
  }
  state_ = State::Path;
  --p_;
  return true;
}

// file host state
inline bool UrlParser::file_host_state(char32_t c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    cbuf_.push_back(c);
    return true;
  }
  --p_;
  const std::string text = to_utf8(cbuf_);
  if (is_windows_drive_letter(text)) {
    // The drive letter quirk: the buffer becomes the first path segment.
    buffer_ = text;
    cbuf_.clear();
    state_ = State::Path;
  } else if (cbuf_.empty()) {
    set_empty_host();
    state_ = State::PathStart;
  } else {
    if (!take_host(text)) return false;
    if (url_.host_.kind == UrlHostKind::Domain && url_.host_.text == "localhost") set_empty_host();
    state_ = State::PathStart;
  }
  return true;
}

// path start state
inline bool UrlParser::path_start_state(char32_t c) {
  if (special()) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    state_ = State::Path;
    if (c != '/') --p_;
  }
  return true;
}

// path state
inline bool UrlParser::path_state(char32_t c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (!slash && c != kEof && c != '?' && c != '#') {
    append_percent_encoded(buffer_, c, PercentEncodeSet::Path);
    return true;
  }
  // The segment is complete; dots are resolved now, against the segments already stored.
  if (is_double_dot(buffer_)) {
    shorten_path();
    // Without a slash after it, ".." still names a directory, so an empty segment keeps the
    // trailing slash: "/a/b/.." goes from [a, b] to [a] to [a, ""], which prints as "/a/". The
    // single dot below works alike, while "./" adds nothing.
    if (!slash) url_.path_.emplace_back();
  } else if (is_single_dot(buffer_) && !slash) {
    url_.path_.emplace_back();
  } else if (!is_single_dot(buffer_)) {
    // Only the first segment of a file URL can be a drive. "C|" is stored as "C:", the form
    // shorten_path() recognises.
    if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
    url_.path_.push_back(buffer_);
  }
  buffer_.clear();
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  }
  return true;
}

// opaque path state (the cannot-be-a-base-URL path state of earlier
// editions)
inline bool UrlParser::opaque_path_state(char32_t c) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    // No segments or dots are handled here; the text stays one string.
    append_percent_encoded(url_.path_[0], c, PercentEncodeSet::C0Control);
  }
  return true;
}

// query state
inline bool UrlParser::query_state(char32_t c) {
  if (c != '#' && c != kEof) {
    cbuf_.push_back(c);
    return true;
  }
  // Chosen once the query is complete; the scheme is final by then, so one set covers all its code
  // points.
  const PercentEncodeSet set = special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
  for (char32_t cp : cbuf_) append_percent_encoded(*url_.query_, cp, set);
  cbuf_.clear();
  if (c == '#') start_fragment();
  return true;
}

// fragment state
inline bool UrlParser::fragment_state(char32_t c) {
  if (c != kEof) append_percent_encoded(*url_.fragment_, c, PercentEncodeSet::Fragment);
  return true;
}

std::optional<Url> UrlParser::run() {
  const auto n = static_cast<std::ptrdiff_t>(in_.size());
  for (;;) {
    const char32_t c = at(p_);
    bool ok = true;
    switch (state_) {
      case State::SchemeStart: ok = scheme_start_state(c); break;
      case State::Scheme: ok = scheme_state(c); break;
      case State::NoScheme: ok = no_scheme_state(c); break;
      case State::SpecialRelativeOrAuthority: ok = special_relative_or_authority_state(c); break;
      case State::PathOrAuthority: ok = path_or_authority_state(c); break;
      case State::Relative: ok = relative_state(c); break;
      case State::RelativeSlash: ok = relative_slash_state(c); break;
      case State::SpecialAuthoritySlashes: ok = special_authority_slashes_state(c); break;
      case State::SpecialAuthorityIgnoreSlashes: ok = special_authority_ignore_slashes_state(c); break;
      case State::Authority: ok = authority_state(c); break;
      case State::Host: ok = host_state(c); break;
      case State::Port: ok = port_state(c); break;
      case State::File: ok = file_state(c); break;
      case State::FileSlash: ok = file_slash_state(c); break;
      case State::FileHost: ok = file_host_state(c); break;
      case State::PathStart: ok = path_start_state(c); break;
      case State::Path: ok = path_state(c); break;
      case State::OpaquePath: ok = opaque_path_state(c); break;
      case State::Query: ok = query_state(c); break;
      case State::Fragment: ok = fragment_state(c); break;
    }
    if (!ok) return std::nullopt;
    if (p_ >= n) break;
    ++p_;
  }
  // Has to precede the move, as it builds href_ from the finished parts.
  url_.serialise();
  return std::move(url_);
}

// ---- Url ----------------------------------------------------------------------

std::optional<Url> Url::parse(std::string_view input, const Url *base) {
  // Invalid UTF-8 does not fail the parse; the bad bytes turn into U+FFFD.
  std::u32string cps = to_code_points(input);
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  std::size_t start = 0, end = cps.size();
  while (start < end && cps[start] <= 0x20) ++start;
  while (end > start && cps[end - 1] <= 0x20) --end;
  std::u32string cleaned;
  cleaned.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    const char32_t c = cps[i];
    // Tabs and newlines go even from the middle, so a scheme split by a line break still parses.
    // Inner spaces stay and are left to the states.
    if (c != 0x09 && c != 0x0A && c != 0x0D) cleaned.push_back(c);
  }
  UrlParser parser(std::move(cleaned), base);
  return parser.run();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<std::uint16_t> Url::port_or_default() const {
  // port_state drops a default port, so an unset port is filled in from the scheme here.
  if (port_) return port_;
  return default_port_for_scheme(scheme_);
}

std::string Url::host() const {
  if (host_.kind == UrlHostKind::None) return std::string();
  // Includes the port only if one is stored, that is, if it isn't the scheme's default.
  if (port_) return host_.text + ":" + std::to_string(*port_);
  return host_.text;
}

std::string Url::port_text() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  // A slash goes before each segment: [a, ""] gives "/a/", and an empty list gives "".
  for (const auto &segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// An empty query reads the same as none, although the href keeps its "?".
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (is_special() && scheme_ != "file") return scheme_ + "://" + host();
  return "null";
}

std::string Url::href_without_fragment() const {
  if (!fragment_) return href_;
  // The fragment comes last in href_, so its length plus one for "#" is cut off. This relies on
  // href_ matching the parts.
  return href_.substr(0, href_.size() - fragment_->size() - 1);
}

void Url::serialise() {
  std::string out = scheme_;
  out += ':';
  if (host_.kind != UrlHostKind::None) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      // An empty password drops its colon, so "u:@h" is written as "u@h".
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_.text;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  }
  if (host_.kind == UrlHostKind::None && !opaque_path_ && path_.size() > 1 && path_[0].empty()) out += "/.";
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  href_ = std::move(out);
}

}  // namespace vc
