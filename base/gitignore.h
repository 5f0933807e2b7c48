// Git's ignore-file rules: the pattern syntax of .gitignore, .ignore,
// .git/info/exclude and the global excludes file, matched the way git
// matches them.
//
//  - Lines: blank lines and lines starting with "#" are skipped, "\#" and
//    "\!" escape, trailing spaces are dropped unless escaped, one CR before
//    the LF is dropped, a UTF-8 byte-order mark at the start is skipped.
//  - "!" negates (re-includes), a trailing "/" matches directories only, a
//    "/" at the start or in the middle anchors the pattern to the directory
//    of its file; otherwise the pattern matches the last path component at
//    any depth.
//  - "*" and "?" never match "/", "[...]" classes (with "!" or "^",
//    ranges, [:alpha:] and the other POSIX names) never match "/"; "**"
//    between slashes (or at either end) spans directories; any other "**"
//    is a plain "*". A pattern that can never match in git (an unterminated
//    class, a dangling "\", an unknown class name) matches nothing here.
//  - Within one file the last matching pattern wins.
//  - Matching is byte-wise and case-sensitive; names need not be UTF-8.
//  - Matching runs in O(pattern length x path length): no backtracking.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

enum class IgnoreMatch : std::uint8_t {
  None,       // no pattern matched
  Ignore,     // the last matching pattern excludes the path
  Whitelist,  // the last matching pattern is a negation ("!...")
};

// One compiled pattern.
class IgnorePattern {
 public:
  // Parses one pattern line as git does after line splitting: "!" negates
  // (when allowed), a trailing "/" means directories only, a "/" elsewhere
  // anchors. Trailing spaces must already be trimmed (trim_ignore_line).
  // nullopt for a pattern that can never match anything.
  static std::optional<IgnorePattern> parse(std::string_view line, bool allow_negation = true);

  // `path` is relative to the directory the pattern belongs to, with "/"
  // separators and no leading slash; `is_dir` tells whether it names a
  // directory (symbolic links are not directories).
  bool matches(std::string_view path, bool is_dir) const;

  bool negated() const { return negated_; }
  bool dir_only() const { return dir_only_; }
  // True when the pattern has no "/" and is matched against the last path
  // component only.
  bool basename_only() const { return basename_only_; }
  const std::string &text() const { return text_; }

 private:
  friend class IgnoreRules;
  enum class Form : std::uint8_t { Literal, Suffix, General };
  enum class Op : std::uint8_t {
    Byte,       // one given byte
    AnyByte,    // "?": any byte but "/"
    Class,      // "[...]": a byte of the set ("/" never)
    Star,       // "*": a run of bytes without "/"
    StarStar,   // "**": any run of bytes
    Dirs,       // "**/": consumes nothing; leads to the StarStar after it or past
                // the "/" that follows that (zero folders)
  };
  struct Token {
    Op op;
    std::uint8_t byte;
    std::uint16_t set;
  };

  bool compile(std::string_view glob, std::size_t start);
  void build_masks();
  bool run(std::string_view text) const;
  bool run_small(std::string_view text) const;
  bool run_large(std::string_view text) const;
  bool match_glob(std::string_view subject) const;

  std::string text_;      // the line as given
  std::string literal_;   // Literal: whole glob; Suffix: the suffix; General: literal prefix
  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> sets_;
  // Bit-parallel form of the automaton when it has fewer than 64 states:
  // bit i stands for "token i is next". `step_[c]` holds the tokens that
  // consume byte c and move on; the loop masks the stars that stay.
  struct Masks {
    std::uint64_t step[256];
    std::uint64_t loop_slash;  // "**" loops (a "/" byte)
    std::uint64_t loop_other;  // "*" and "**" loops (any other byte)
    std::uint64_t eps1;        // stars: may end here (token i -> i + 1)
    std::uint64_t eps3;        // "**/": zero folders (token i -> i + 3)
  };
  std::shared_ptr<const Masks> masks_;
  Form form_ = Form::Literal;
  bool negated_ = false;
  bool dir_only_ = false;
  bool basename_only_ = false;
};

// Drops trailing spaces that are not escaped by a backslash, as git does.
std::string_view trim_ignore_line(std::string_view line);

// The patterns of one source (one ignore file, or a set of globs), matched
// relative to that source's directory. Last match wins.
class IgnoreRules {
 public:
  IgnoreRules() = default;
  // Every line of an ignore file's content.
  static IgnoreRules from_file_text(std::string_view text);
  // Adds one line of an ignore file (no line end): comments and blank lines
  // are skipped, trailing spaces trimmed.
  void add_line(std::string_view line);
  // Adds a glob as a plain pattern: no comment or negation syntax, trailing
  // spaces trimmed. Returns false when the glob can never match (dropped).
  bool add_glob(std::string_view glob);

  IgnoreMatch match(std::string_view path, bool is_dir) const;
  bool empty() const { return patterns_.empty(); }
  std::size_t size() const { return patterns_.size(); }

 private:
  void add(IgnorePattern pattern);

  std::vector<IgnorePattern> patterns_;
};

// Reads an ignore file as git does: at most 100 MiB, and a file inside the
// work tree not through a symbolic link (`follow_links` false). nullopt when
// it is missing or cannot be read.
std::optional<IgnoreRules> read_ignore_file(const std::string &path, bool follow_links = false);

// Git repository lookups for the ignore rules.
// The git directory of a work tree top: "<dir>/.git" when it is a
// directory, or the target of a "gitdir: <path>" file. nullopt otherwise.
std::optional<std::string> resolve_git_dir(const std::string &work_tree);
// "<git dir>/info/exclude", looking through "commondir" for linked work trees.
std::string git_info_exclude_path(const std::string &git_dir);
// The global excludes file as git locates it: core.excludesFile from the
// system, global and repository configuration (the last one set wins; "~/"
// expanded; GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM and GIT_CONFIG_NOSYSTEM
// honoured), else $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
// `git_dir` may be empty (no repository configuration); a relative setting
// is taken from `work_tree`. nullopt when no path can be formed.
std::optional<std::string> git_global_excludes_path(const std::string &git_dir, const std::string &work_tree);

}  // namespace vc
