#include "tools/line_pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>

#include "base/regex.h"

namespace vc::tools {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Work limits of the backtracking engine on one line: a base that ordinary
// patterns never reach on short lines, and a share that grows with the line,
// so that a search skipping every line still takes time linear in the text.
constexpr std::uint32_t kBaseSteps = 2'000;
constexpr std::uint32_t kStepsPerByte = 40;
// Nested backtracking points of one line's match (the interpreter's; the
// JIT's stack has a limit of its own).
constexpr std::uint32_t kDepthLimit = 100'000;
// RE2's memory for its program and the caches of its automata; a pattern
// that needs more goes to PCRE2.
constexpr std::int64_t kRe2Memory = 16 << 20;

// PCRE2's classes with Unicode properties, as RE2 spells them (inside a
// bracket).
constexpr std::string_view kWord = "\\p{L}\\p{N}_";
constexpr std::string_view kDigit = "\\p{Nd}";
constexpr std::string_view kSpace = "\\t-\\r\\x{85}\\x{180E}\\p{Z}";
constexpr std::string_view kHorizontalSpace =
    "\\t \\x{A0}\\x{1680}\\x{180E}\\x{2000}-\\x{200A}\\x{202F}\\x{205F}\\x{3000}";
constexpr std::string_view kVerticalSpace = "\\n-\\r\\x{85}\\x{2028}\\x{2029}";

// The general categories both engines know by the same name and members.
bool shared_category(std::string_view name) {
  static constexpr std::string_view kNames[] = {"L",  "Ll", "Lm", "Lo", "Lt", "Lu", "M",  "Mc", "Me", "Mn", "N",
                                                "Nd", "Nl", "No", "P",  "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps",
                                                "S",  "Sc", "Sk", "Sm", "So", "Z",  "Zl", "Zp", "Zs", "Cc", "Cf",
                                                "Co", "Cs"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool cased_category(std::string_view name) { return name == "Ll" || name == "Lu" || name == "Lt"; }

class Translator {
 public:
  explicit Translator(std::string_view p) : p_(p) {}

  std::optional<Re2Translation> run() {
    while (i_ < p_.size()) {
      if (!step()) return std::nullopt;
    }
    if (in_class_) return std::nullopt;
    // Case-insensitive matching of a cased category or POSIX class differs
    // between the engines.
    if (caseless_ && cased_class_) return std::nullopt;
    out_.pattern = "(?m)" + out_.pattern;
    return std::move(out_);
  }

 private:
  bool step() {
    const char c = p_[i_];
    if (c == '\\') return escape();
    if (in_class_) return class_char();
    // Possessive quantifiers ("a++") need no test here: RE2 refuses them.
    if (c == '[') return open_class();
    if (c == '(') return group();
    emit(c);
    ++i_;
    return true;
  }

  void emit(char c) { out_.pattern.push_back(c); }
  void emit(std::string_view s) { out_.pattern.append(s); }

  // A class escape outside brackets, or its members inside them.
  void emit_class(std::string_view members, bool negated) {
    if (in_class_) {
      emit(members);
      after_class_escape_ = true;
    } else {
      emit(negated ? "[^" : "[");
      emit(members);
      emit(']');
    }
  }

  bool escape() {
    if (i_ + 1 >= p_.size()) return false;
    const char d = p_[i_ + 1];
    class_start_ = false;
    if (d == 'Q') {
      if (in_class_) return false;
      std::size_t end = p_.find("\\E", i_ + 2);
      end = end == npos ? p_.size() : end + 2;
      emit(p_.substr(i_, end - i_));
      i_ = end;
      return true;
    }
    i_ += 2;
    switch (d) {
      case 'w': emit_class(kWord, false); return true;
      case 'd': emit_class(kDigit, false); return true;
      case 's': emit_class(kSpace, false); return true;
      case 'h': emit_class(kHorizontalSpace, false); return true;
      case 'v': emit_class(kVerticalSpace, false); return true;
      case 'W': return !in_class_ && (emit_class(kWord, true), true);
      case 'S': return !in_class_ && (emit_class(kSpace, true), true);
      case 'H': return !in_class_ && (emit_class(kHorizontalSpace, true), true);
      case 'V': return !in_class_ && (emit_class(kVerticalSpace, true), true);
      case 'D':
        emit("\\P{Nd}");
        after_class_escape_ = in_class_;
        return true;
      case 'b':
      case 'B':
        if (in_class_) return false;
        out_.boundary = true;
        emit('\\');
        emit(d);
        return true;
      case 'A':
      case 'z':
        if (in_class_) return false;
        out_.whole_text = true;
        emit('\\');
        emit(d);
        return true;
      case 'p':
      case 'P':
        return property(d);
      case 'x':
      case 'n':
      case 't':
      case 'r':
      case 'f':
        emit('\\');
        emit(d);
        after_class_escape_ = false;
        return true;
      default:
        // Escaped punctuation stands for itself in both; letters and digits
        // that are not above mean something else in one of them.
        if (is_ascii_alnum_char(d) || static_cast<unsigned char>(d) >= 0x80) return false;
        emit('\\');
        emit(d);
        after_class_escape_ = false;
        return true;
    }
  }

  static bool is_ascii_alnum_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }

  // \pL, \p{Lu}, \p{^Lu}: the general categories only.
  bool property(char d) {
    std::string_view name;
    bool negated = d == 'P';
    if (i_ < p_.size() && p_[i_] == '{') {
      const std::size_t close = p_.find('}', i_);
      if (close == npos) return false;
      name = p_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
      if (name.starts_with('^')) {
        negated = !negated;
        name.remove_prefix(1);
      }
    } else if (i_ < p_.size()) {
      name = p_.substr(i_, 1);
      ++i_;
    }
    if (!shared_category(name)) return false;
    if (cased_category(name)) cased_class_ = true;
    emit(negated ? "\\P{" : "\\p{");
    emit(name);
    emit('}');
    after_class_escape_ = in_class_;
    return true;
  }

  bool open_class() {
    in_class_ = true;
    class_start_ = true;
    after_class_escape_ = false;
    emit('[');
    ++i_;
    if (i_ < p_.size() && p_[i_] == '^') {
      emit('^');
      ++i_;
    }
    return true;
  }

  bool class_char() {
    const char c = p_[i_];
    const bool first = class_start_;
    class_start_ = false;
    if (c == ']' && !first) {
      in_class_ = false;
      after_class_escape_ = false;
      emit(']');
      ++i_;
      return true;
    }
    if (c == '[') {
      if (i_ + 1 < p_.size() && (p_[i_ + 1] == ':' || p_[i_ + 1] == '.' || p_[i_ + 1] == '=')) return posix_class();
      emit("\\[");
      ++i_;
      after_class_escape_ = false;
      return true;
    }
    if (c == '-' && after_class_escape_) {
      // After a class escape a hyphen is itself, not a range.
      emit("\\-");
      ++i_;
      after_class_escape_ = false;
      return true;
    }
    if (c == '-' && i_ + 1 < p_.size() && p_[i_ + 1] == '[') return false;
    after_class_escape_ = false;
    if (c == ']') {
      emit("\\]");
    } else {
      emit(c);
    }
    ++i_;
    return true;
  }

  // [:alpha:] and the other POSIX classes that PCRE2 reads with Unicode
  // properties; the rest go to PCRE2.
  bool posix_class() {
    if (p_[i_ + 1] != ':') return false;
    const std::size_t close = p_.find(":]", i_ + 2);
    if (close == npos) return false;
    const std::string_view name = p_.substr(i_ + 2, close - i_ - 2);
    std::string_view members;
    if (name == "alpha") {
      members = "\\p{L}";
    } else if (name == "digit") {
      members = kDigit;
    } else if (name == "alnum") {
      members = "\\p{L}\\p{N}";
    } else if (name == "word") {
      members = kWord;
    } else if (name == "space") {
      members = kSpace;
    } else if (name == "xdigit") {
      members = "0-9A-Fa-f";
    } else if (name == "lower") {
      members = "\\p{Ll}";
      cased_class_ = true;
    } else if (name == "upper") {
      members = "\\p{Lu}";
      cased_class_ = true;
    } else {
      return false;
    }
    emit(members);
    after_class_escape_ = true;
    i_ = close + 2;
    return true;
  }

  // "(", "(?:", "(?P<name>", "(?<name>" and flag groups of i, m, s, U.
  bool group() {
    if (i_ + 1 >= p_.size() || p_[i_ + 1] != '?') {
      if (i_ + 1 < p_.size() && p_[i_ + 1] == '*') return false;  // (*VERB)
      emit('(');
      ++i_;
      return true;
    }
    const std::size_t at = i_ + 2;
    if (at >= p_.size()) return false;
    const char k = p_[at];
    if (k == ':') {
      emit("(?:");
      i_ = at + 1;
      return true;
    }
    if (k == 'P' && at + 1 < p_.size() && p_[at + 1] == '<') {
      emit("(?P<");
      i_ = at + 2;
      return true;
    }
    if (k == '<' && at + 1 < p_.size() && p_[at + 1] != '=' && p_[at + 1] != '!') {
      emit("(?P<");
      i_ = at + 1;
      return true;
    }
    // Flags: letters, an optional "-" and letters, then ")" or ":".
    bool off = false;
    std::size_t j = at;
    for (; j < p_.size() && p_[j] != ')' && p_[j] != ':'; ++j) {
      const char f = p_[j];
      if (f == '-' && !off) {
        off = true;
      } else if (f == 'i') {
        if (!off) caseless_ = true;
      } else if (f == 'm') {
        if (off) out_.whole_text = true;
      } else if (f != 's' && f != 'U') {
        return false;
      }
    }
    if (j >= p_.size()) return false;
    emit(p_.substr(i_, j + 1 - i_));
    i_ = j + 1;
    return true;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  Re2Translation out_;
  bool in_class_ = false;
  bool class_start_ = false;
  bool after_class_escape_ = false;
  bool caseless_ = false;
  bool cased_class_ = false;
};

bool is_ascii(std::string_view text) {
  const char *p = text.data();
  std::size_t n = text.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// The first byte from 0x80 in text[from, to), or `to`.
std::size_t first_non_ascii(std::string_view text, std::size_t from, std::size_t to) {
  const char *p = text.data() + from;
  const char *end = text.data() + to;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - text.data());
}

// Line numbers of positions given in increasing order.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  std::uint64_t number_at(std::size_t pos) {
    const char *p = text_.data() + counted_;
    const char *end = text_.data() + pos;
    while (p < end && (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
      ++number_;
      ++p;
    }
    counted_ = pos;
    return number_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::uint64_t number_ = 1;
};

}  // namespace

std::optional<Re2Translation> translate_for_re2(std::string_view pattern) { return Translator(pattern).run(); }

struct LinePattern::Impl {
  Regex backtracking;
  std::unique_ptr<re2::RE2> linear;  // null: the backtracking engine answers
  bool boundary = false;
  bool whole_text = false;
};

namespace {

re2::RE2::Options linear_options() {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_never_nl(true);
  options.set_max_mem(kRe2Memory);
  return options;
}

}  // namespace

// The RE2 is shared by every thread (it is made for that); the backtracking
// engine needs scratch space of each thread's own.
struct LinePattern::Scratch::Data {
  explicit Data(const Impl &impl) : match(impl.backtracking) {}
  RegexMatch match;
};

LinePattern::LinePattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LinePattern::~LinePattern() = default;
LinePattern::LinePattern(LinePattern &&) noexcept = default;
LinePattern &LinePattern::operator=(LinePattern &&) noexcept = default;

LinePattern::Scratch::Scratch(const LinePattern &pattern) : data_(std::make_unique<Data>(*pattern.impl_)) {}
LinePattern::Scratch::~Scratch() = default;
LinePattern::Scratch::Scratch(Scratch &&) noexcept = default;

Result<LinePattern> LinePattern::compile(std::string_view pattern) {
  // PCRE2 reads every pattern first: its syntax is the program's, and its
  // compile error the one users see.
  RegexOptions options;
  options.depth_limit = kDepthLimit;
  VC_TRY(Regex backtracking, Regex::compile(pattern, options));
  auto impl = std::make_unique<Impl>(Impl{std::move(backtracking), nullptr, false, false});
  if (auto translated = translate_for_re2(pattern)) {
    auto linear = std::make_unique<re2::RE2>(translated->pattern, linear_options());
    if (linear->ok()) {
      impl->linear = std::move(linear);
      impl->boundary = translated->boundary;
      impl->whole_text = translated->whole_text;
    }
  }
  return LinePattern(std::move(impl));
}

LinePattern::Engine LinePattern::engine() const {
  if (!impl_->linear) return Engine::kBacktracking;
  return impl_->boundary ? Engine::kLinearAsciiBoundary : Engine::kLinear;
}

namespace {

std::optional<bool> backtracking_match(const Regex &regex, RegexMatch &match, std::string_view line) {
  const std::uint64_t limit = kBaseSteps + std::uint64_t{kStepsPerByte} * line.size();
  match.set_match_limit(static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, 0xFFFFFFFFu)));
  auto found = regex.find(line, match);
  if (!found.ok()) return std::nullopt;
  return *found;
}

}  // namespace

std::optional<bool> LinePattern::matches_line(std::string_view line, Scratch &scratch) const {
  const Impl &impl = *impl_;
  if (!impl.linear || (impl.boundary && !is_ascii(line))) {
    return backtracking_match(impl.backtracking, scratch.data_->match, line);
  }
  return re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *impl.linear);
}

std::uint64_t LinePattern::scan(std::string_view text, Scratch &scratch,
                                void (*emit)(void *, std::uint64_t, std::string_view), void *context) const {
  const Impl &impl = *impl_;
  std::uint64_t skipped = 0;
  LineCounter counter(text);
  auto judge = [&](std::size_t start, std::size_t end, std::optional<bool> verdict) {
    if (!verdict) {
      ++skipped;
    } else if (*verdict) {
      emit(context, counter.number_at(start), text.substr(start, end - start));
    }
  };

  if (text.empty()) return 0;
  const bool crlf = std::memchr(text.data(), '\r', text.size()) != nullptr && text.find("\r\n") != npos;
  if (!impl.linear || impl.whole_text || crlf) {
    // One line at a time.
    for_each_line(text, [&](std::uint64_t number, std::string_view line) {
      if (const auto verdict = matches_line(line, scratch); !verdict) {
        ++skipped;
      } else if (*verdict) {
        emit(context, number, line);
      }
    });
    return skipped;
  }

  // The whole text at once: RE2 finds the next line with a match (no match
  // spans a line feed, and ^ and $ match at the lines' ends). Where \b needs
  // Unicode, the lines that are not ASCII are PCRE2's to judge.
  const std::size_t n = text.size();
  const std::size_t last = text[n - 1] == '\n' ? n - 1 : n;  // the last place a line holds
  const re2::StringPiece subject(text.data(), n);
  auto line_end = [&](std::size_t at) {
    const void *nl = std::memchr(text.data() + at, '\n', n - at);
    return nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text.data()) : n;
  };
  auto judge_unicode_lines = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = first_non_ascii(text, from, to); at < to; at = first_non_ascii(text, at, to)) {
      std::size_t start = at;
      while (start > from && text[start - 1] != '\n') --start;
      const std::size_t end = line_end(at);
      judge(start, end, backtracking_match(impl.backtracking, scratch.data_->match, text.substr(start, end - start)));
      at = end + 1;
      if (at >= to) break;
    }
  };
  std::size_t pos = 0;
  while (pos <= last) {
    re2::StringPiece m;
    std::size_t at = npos;
    if (impl.linear->Match(subject, pos, n, re2::RE2::UNANCHORED, &m, 1)) {
      at = static_cast<std::size_t>(m.data() - text.data());
      if (at > last) at = npos;
    }
    if (at == npos) {
      if (impl.boundary) judge_unicode_lines(pos, n);
      break;
    }
    std::size_t start = at;
    while (start > pos && text[start - 1] != '\n') --start;
    if (impl.boundary) judge_unicode_lines(pos, start);
    const std::size_t end = line_end(at);
    const std::string_view line = text.substr(start, end - start);
    judge(start, end,
          impl.boundary && !is_ascii(line) ? backtracking_match(impl.backtracking, scratch.data_->match, line)
                                           : std::optional<bool>(true));
    pos = end + 1;
  }
  return skipped;
}

}  // namespace vc::tools
