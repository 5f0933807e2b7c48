// Regular expressions on PCRE2, with one set of semantics for the whole
// program:
//  - the pattern and the subject are UTF-8; \w \s \d \b, POSIX classes and
//    case folding are Unicode-aware;
//  - only the line feed is a newline: "." matches everything but "\n", (?m)
//    makes ^ and $ match around "\n" only, and a lone "\r" is ordinary text;
//  - without (?m), "$" matches at the very end of the subject only;
//  - matching is leftmost-first with Perl-style greedy and lazy quantifiers;
//  - invalid UTF-8 in a subject never fails a search: it just cannot be part
//    of a match.
//
// A compiled Regex is immutable and may be shared by any number of threads.
// Each search needs scratch space (RegexMatch) that only one thread uses at a
// time. Patterns are JIT-compiled when the platform allows it.
//
// The program's own patterns are built once per process:
//   static const vc::Regex kRe = vc::Regex::fixed(R"(^\d{2}:\d{2}$)");
// Patterns typed by a user go through Regex::compile() with the default
// work limits, so that a runaway pattern fails instead of hanging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vc {

struct RegexOptions {
  bool caseless = false;   // as (?i)
  bool multiline = false;  // as (?m)
  bool dotall = false;     // as (?s)
  // Work limits of one search. A search that hits one fails with a message
  // instead of running on. 0 leaves the engine without a limit of that kind.
  std::uint32_t match_limit = 10'000'000;  // backtracking steps
  std::uint32_t heap_limit_kib = 64 * 1024;  // interpreter backtracking memory
  std::uint32_t depth_limit = 0;             // interpreter backtracking depth
};

class Regex;

// Scratch space and result of one search. Reusable for later searches with
// the same Regex; never use one RegexMatch from two threads at once.
class RegexMatch {
 public:
  explicit RegexMatch(const Regex &regex);
  ~RegexMatch();
  RegexMatch(RegexMatch &&other) noexcept;
  RegexMatch &operator=(RegexMatch &&other) noexcept;
  RegexMatch(const RegexMatch &) = delete;
  RegexMatch &operator=(const RegexMatch &) = delete;

  // After a successful search: whether group i took part in the match
  // (group 0 is the whole match), its byte range in the subject and its text.
  bool matched(std::size_t group) const;
  std::size_t start(std::size_t group = 0) const;
  std::size_t end(std::size_t group = 0) const;
  // The text of group i; empty when the group did not take part.
  std::string_view group(std::size_t group) const;
  std::string_view operator[](std::size_t i) const { return group(i); }

  // Gives the searches made with this scratch space a match limit of their
  // own (backtracking steps), in place of the Regex's; the other limits stay.
  void set_match_limit(std::uint32_t match_limit);

 private:
  friend class Regex;
  struct Data;
  std::unique_ptr<Data> data_;
};

class Regex {
 public:
  // Compiles a pattern. The error is the engine's description of the fault
  // followed by " at offset N" (offset in bytes of the pattern).
  static Result<Regex> compile(std::string_view pattern, const RegexOptions &options = {});
  // A pattern of the program's own: a compile error is a programming error
  // and aborts with the engine's message. Fixed patterns run without work
  // limits, so they must not backtrack badly on any input.
  static Regex fixed(std::string_view pattern, RegexOptions options = {});

  ~Regex();
  Regex(Regex &&other) noexcept;
  Regex &operator=(Regex &&other) noexcept;
  Regex(const Regex &) = delete;
  Regex &operator=(const Regex &) = delete;

  // Capturing groups, not counting group 0.
  std::size_t group_count() const;
  // Number of a named group ((?<name>...) or (?P<name>...)), or -1.
  int group_index(std::string_view name) const;

  // Finds the leftmost match that starts at or after byte `offset` of
  // `subject`; true with `match` filled in, false when there is none. Fails
  // only when a work limit is hit (or memory runs out). The subject must
  // outlive the use of `match`'s text.
  Result<bool> find(std::string_view subject, std::size_t offset, RegexMatch &match) const;
  Result<bool> find(std::string_view subject, RegexMatch &match) const { return find(subject, 0, match); }
  // Whether the pattern matches anywhere in `subject` (scratch space of its
  // own per call).
  Result<bool> matches(std::string_view subject) const;

  // Replaces every match, leftmost first and never overlapping, with what
  // `replace` appends to `out` for it; the text between matches is copied
  // unchanged. After an empty match the search goes on one character later.
  // Returns false and leaves `text` untouched (no copy) when nothing
  // matches. Fails, leaving `text` untouched, when a work limit is hit.
  using Replacer = std::function<void(const RegexMatch &match, std::string &out)>;
  Result<bool> replace_all(std::string &text, const Replacer &replace) const;

 private:
  friend class RegexMatch;
  struct Code;
  explicit Regex(std::unique_ptr<Code> code);
  std::unique_ptr<Code> code_;
};

// Whether a search found a match, a failed search counting as none: for the
// program's own patterns, which run without work limits and so cannot fail
// short of running out of memory.
inline bool found(const Result<bool> &search) { return search.ok() && search.value(); }

// Escapes every character that has a meaning in the pattern syntax, so that
// the result matches `text` literally.
std::string regex_escape(std::string_view text);

}  // namespace vc
