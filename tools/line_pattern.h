// A user's regular expression, matched against the lines of a text on a
// linear-time engine (RE2) wherever that gives the backtracking engine's
// answers: the pattern keeps the program's one syntax and meaning (Perl
// style as PCRE2 reads it, \w \s \d and POSIX classes Unicode-aware). A
// pattern RE2 cannot take (back-references, look-around, atomic groups,
// possessive quantifiers, ...) runs on PCRE2 with a work limit per line that
// grows with the line: a line that passes it is skipped and counted, and the
// search goes on.
//
// RE2's \b and \B know only ASCII word characters; for a pattern with them
// RE2 answers for the lines that are ASCII only, and PCRE2 (with the same
// limit) for the others.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vc::tools {

class LinePattern {
 public:
  // The pattern's compile error is PCRE2's text (" at offset N" after it).
  static Result<LinePattern> compile(std::string_view pattern);

  ~LinePattern();
  LinePattern(LinePattern &&) noexcept;
  LinePattern &operator=(LinePattern &&) noexcept;

  // Which engine answers: for the tests and the benchmark.
  enum class Engine { kLinear, kLinearAsciiBoundary, kBacktracking };
  Engine engine() const;

  // Scratch space of one thread; made for one pattern.
  class Scratch {
   public:
    explicit Scratch(const LinePattern &pattern);
    ~Scratch();
    Scratch(Scratch &&) noexcept;

   private:
    friend class LinePattern;
    struct Data;
    std::unique_ptr<Data> data_;
  };

  // Calls `on_line(number, line)` for each line of `text` the pattern
  // matches, in order (numbers from 1; the line without its "\n" or "\r\n").
  // Lines are cut at line feeds; text after the last one is a line only when
  // it is not empty. Returns the number of lines skipped at the work limit.
  template <class OnLine>
  std::uint64_t for_each_match(std::string_view text, Scratch &scratch, OnLine &&on_line) const {
    return scan(text, scratch, [](void *f, std::uint64_t number, std::string_view line) {
      (*static_cast<OnLine *>(f))(number, line);
    }, &on_line);
  }

  // Whether one line (without its ending) matches: nullopt when it was
  // skipped at the work limit.
  std::optional<bool> matches_line(std::string_view line, Scratch &scratch) const;

 private:
  struct Impl;
  explicit LinePattern(std::unique_ptr<Impl> impl);
  std::uint64_t scan(std::string_view text, Scratch &scratch,
                     void (*emit)(void *, std::uint64_t, std::string_view), void *context) const;
  std::unique_ptr<Impl> impl_;
};

// Calls `each(number, line)` for every line of `text` (numbers from 1): cut
// at line feeds, without their "\n" or "\r\n", the text after the last line
// feed a line only when it is not empty.
template <class Each>
void for_each_line(std::string_view text, Each &&each) {
  std::uint64_t number = 1;
  for (std::size_t start = 0; start < text.size(); ++number) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::size_t end = nl;
    if (nl < text.size() && end > start && text[end - 1] == '\r') --end;
    each(number, text.substr(start, end - start));
    start = nl + 1;
  }
}

// The pattern in RE2's syntax with the same meaning, or nullopt when it
// uses something RE2 lacks or reads otherwise. `boundary` is set when it has
// \b or \B; `whole_text` when it needs the line alone as its text (\A, \z, or
// multi-line mode turned off).
struct Re2Translation {
  std::string pattern;
  bool boundary = false;
  bool whole_text = false;
};
std::optional<Re2Translation> translate_for_re2(std::string_view pattern);

}  // namespace vc::tools
