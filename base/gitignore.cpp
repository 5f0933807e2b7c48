/*
 * Decides whether a path is ignored under gitignore patterns, and finds the files those patterns
 * come from. A line is parsed once into a plain literal, a suffix or a list of tokens, and the
 * tokens run as an automaton over the text. A rule set keeps its patterns in the order they were
 * added and searches from the last back, so the latest match decides. The remaining functions read
 * pattern files, locate a work tree's git directory and scan git's configuration for the excludes
 * file; a file that can't be read counts as absent.
 */
#include "base/gitignore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace vc {
namespace {

bool is_glob_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Length of the head that can be compared byte for byte. A backslash ends it too, so an escaped
// text such as "\#a" is compiled to tokens, where the backslash is dropped.
std::size_t simple_length(std::string_view p) {
  std::size_t i = 0;
  while (i < p.size() && !is_glob_special(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

bool no_wildcard(std::string_view p) { return simple_length(p) == p.size(); }

// The character classes of "[[:name:]]", ASCII only, with git's own notion of
// white space (no vertical tab or form feed).
bool add_named_class(std::string_view name, std::bitset<256> &set) {
  // Stops at 127, so a byte of a multi-byte character belongs to no named class.
  auto fill = [&](auto pred) {
    for (int c = 0; c < 128; ++c)
      if (pred(c)) set[static_cast<std::size_t>(c)] = true;
  };
  auto is_upper = [](int c) { return c >= 'A' && c <= 'Z'; };
  auto is_lower = [](int c) { return c >= 'a' && c <= 'z'; };
  auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
  auto is_alpha = [&](int c) { return is_upper(c) || is_lower(c); };
  auto is_alnum = [&](int c) { return is_alpha(c) || is_digit(c); };
  auto is_graph = [](int c) { return c >= 33 && c <= 126; };
  if (name == "alnum") fill(is_alnum);
  else if (name == "alpha") fill(is_alpha);
  else if (name == "blank") fill([](int c) { return c == ' ' || c == '\t'; });
  else if (name == "cntrl") fill([](int c) { return c < 32 || c == 127; });
  else if (name == "digit") fill(is_digit);
  else if (name == "graph") fill(is_graph);
  else if (name == "lower") fill(is_lower);
  else if (name == "print") fill([](int c) { return c >= 32 && c <= 126; });
  else if (name == "punct") fill([&](int c) { return is_graph(c) && !is_alnum(c); });
  else if (name == "space") fill([](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  else if (name == "upper") fill(is_upper);
  else if (name == "xdigit")
    fill([&](int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
  else return false;
  return true;
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- one pattern ----------------------------------------------------------

std::optional<IgnorePattern> IgnorePattern::parse(std::string_view line, bool allow_negation) {
  IgnorePattern pat;
  pat.text_ = std::string(line);
  std::string_view p = line;
  // Without allow_negation a leading "!" is an ordinary byte of the pattern.
  if (allow_negation && !p.empty() && p.front() == '!') {
    pat.negated_ = true;
    p.remove_prefix(1);
  }
  // The final slash must go before the search for slashes below: "build/" is still compared with
  // the last component at any depth, while "a/b/" is a path pattern.
  if (!p.empty() && p.back() == '/') {
    pat.dir_only_ = true;
    p.remove_suffix(1);
  }
  pat.basename_only_ = p.find('/') == std::string_view::npos;
  if (!pat.basename_only_ && p.front() == '/') p.remove_prefix(1);
  // Nothing is left of "", "/" or "!", and these make no pattern.
  if (p.empty()) return std::nullopt;

  const std::size_t prefix = simple_length(p);
  if (prefix == p.size()) {
    pat.form_ = Form::Literal;
    pat.literal_ = std::string(p);
    return pat;
  }
  if (pat.basename_only_) {
    // "*.log" becomes the suffix ".log", and "*" alone the empty suffix. The subject is a single
    // component without slashes, so the star needs no check for them.
    if (p.front() == '*' && no_wildcard(p.substr(1))) {
      pat.form_ = Form::Suffix;
      pat.literal_ = std::string(p.substr(1));
      return pat;
    }
    pat.form_ = Form::General;
    if (!pat.compile(p, 0)) return std::nullopt;
    // The masks are built from the finished tokens and sets, so this must follow compile.
    pat.build_masks();
    return pat;
  }
  // A path pattern: the literal head is compared first and the rest is
  // matched as a pattern of its own, as git does (so a "**" right after the
  // head counts as standing at the start).
  pat.form_ = Form::General;
  pat.literal_ = std::string(p.substr(0, prefix));
  if (!pat.compile(p, prefix)) return std::nullopt;
  pat.build_masks();
  return pat;
}

// Appends the tokens for g from start on. False means the pattern can never match or is malformed;
// the caller then drops the whole object, including the tokens already pushed.
bool IgnorePattern::compile(std::string_view g, std::size_t start) {
  const std::size_t n = g.size();
  auto push = [&](Op op, unsigned char byte = 0, std::uint16_t set = 0) { tokens_.push_back(Token{op, byte, set}); };
  std::size_t i = start;
  while (i < n) {
    const auto c = static_cast<unsigned char>(g[i]);
    if (c == '\\') {
      if (i + 1 >= n) return false;  // a dangling escape never matches
      push(Op::Byte, static_cast<unsigned char>(g[i + 1]));
      i += 2;
    } else if (c == '?') {
      push(Op::AnyByte);
      ++i;
    } else if (c == '*') {
      std::size_t j = i;
      while (j < n && g[j] == '*') ++j;
      if (j - i >= 2) {
        // A run of stars crosses slashes only when it fills a whole component. The start of the
        // compiled part counts as a component's start.
        const bool before = i == start || g[i - 1] == '/';
        const bool at_end = j == n;
        const bool slash_after = j < n && g[j] == '/';
        const bool escaped_slash_after = j + 1 < n && g[j] == '\\' && g[j + 1] == '/';
        if (before && slash_after) {
          push(Op::Dirs);
          push(Op::StarStar);
          push(Op::Byte, '/');
          i = j + 1;
          continue;
        }
        if (before && (at_end || escaped_slash_after)) {
          push(Op::StarStar);
          i = j;
          continue;
        }
      }
      // Any other run counts as one star: "a**b" does not cross a slash.
      push(Op::Star);
      i = j;
    } else if (c == '[') {
      std::bitset<256> set;
      std::size_t p = i + 1;
      if (p >= n) return false;
      bool negated = false;
      if (g[p] == '!' || g[p] == '^') {
        negated = true;
        ++p;
      }
      // The previous member, the possible low end of a range; 0 means that none can start here.
      unsigned prev = 0;
      // The closing "]" is looked for only after a member has been read, so a "]" in first place
      // is a member: "[]a]" holds "]" and "a".
      while (true) {
        if (p >= n) return false;  // unterminated class
        auto pc = static_cast<unsigned char>(g[p]);
        unsigned now = pc;
        if (pc == '\\') {
          if (++p >= n) return false;
          pc = static_cast<unsigned char>(g[p]);
          set[pc] = true;
          now = pc;
        } else if (pc == '-' && prev != 0 && p + 1 < n && g[p + 1] != ']') {
          // The low end is already in the set. A "-" right after a range is literal again, as prev
          // is then 0: "[a-c-e]" holds a, b, c, "-" and e. A range whose end lies below its start
          // adds nothing.
          auto hi = static_cast<unsigned char>(g[++p]);
          if (hi == '\\') {
            if (++p >= n) return false;
            hi = static_cast<unsigned char>(g[p]);
          }
          for (unsigned b = prev; b <= hi; ++b) set[b] = true;
          now = 0;
        } else if (pc == '[' && p + 1 < n && g[p + 1] == ':') {
          const std::size_t s = p + 2;
          std::size_t q = s;
          while (q < n && g[q] != ']') ++q;
          if (q >= n) return false;
          if (q == s || g[q - 1] != ':') {
            set['['] = true;  // no ":]": a plain "[" and the scan goes on after it
          } else {
            // An unknown class name invalidates the whole pattern, not just the class.
            if (!add_named_class(g.substr(s, q - 1 - s), set)) return false;
            // Stands on the "]" of ":]"; the step at the end of the round moves past it.
            p = q;
            now = 0;
          }
        } else {
          set[pc] = true;
        }
        prev = now;
        if (++p >= n) return false;
        if (g[p] == ']') break;
      }
      if (negated) set.flip();
      // Cleared after the flip, since "[!a]" would otherwise match a slash and let the pattern
      // cross folders.
      set['/'] = false;
      // A token holds the index of its set in 16 bits.
      if (sets_.size() >= 0xffff) return false;
      sets_.push_back(set);
      push(Op::Class, 0, static_cast<std::uint16_t>(sets_.size() - 1));
      i = p + 1;
    } else {
      push(Op::Byte, c);
      ++i;
    }
  }
  return true;
}

void IgnorePattern::build_masks() {
  // State i means that the first i tokens are matched, so n tokens need n + 1 bits and 63 tokens
  // are the most a word can hold. Longer patterns keep masks_ empty and take run_large.
  if (tokens_.size() >= 64) return;
  auto m = std::make_shared<Masks>();
  std::memset(m.get(), 0, sizeof(Masks));
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const Token &t = tokens_[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (t.op) {
      case Op::Byte:
        // step[c] collects the tokens that byte c moves past. The loop masks collect those that
        // may take a byte and stay, and the eps masks those that can be skipped without taking
        // one.
        m->step[t.byte] |= bit;
        break;
      case Op::AnyByte:
        for (int c = 0; c < 256; ++c)
          if (c != '/') m->step[c] |= bit;
        break;
      case Op::Class:
        for (int c = 0; c < 256; ++c)
          if (sets_[t.set][static_cast<std::size_t>(c)]) m->step[c] |= bit;
        break;
      case Op::Star:
        m->loop_other |= bit;
        m->eps1 |= bit;
        break;
      case Op::StarStar:
        m->loop_other |= bit;
        m->loop_slash |= bit;
        m->eps1 |= bit;
        break;
      case Op::Dirs:
        m->eps1 |= bit;
        m->eps3 |= bit;
        break;
    }
  }
  masks_ = std::move(m);
}

bool IgnorePattern::run(std::string_view text) const {
  if (masks_) return run_small(text);
  return run_large(text);
}

// The automaton of fewer than 64 states, one machine word per step.
bool IgnorePattern::run_small(std::string_view text) const {
  const Masks &m = *masks_;
  // Adds the states reachable without a byte, repeating until nothing changes because one skip can
  // lead to another: Dirs leads to StarStar, which leads on to the slash.
  auto close = [&](std::uint64_t s) {
    while (true) {
      const std::uint64_t t = s | ((s & m.eps1) << 1) | ((s & m.eps3) << 3);
      if (t == s) return s;
      s = t;
    }
  };
  const std::uint64_t accept = std::uint64_t{1} << tokens_.size();
  std::uint64_t cur = close(1);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // For "a?*" and the text "ab": state 1 goes to 2 on "a" and to 4 on "b"; close adds 8 for the
    // star, and 8 is the accept bit of three tokens. The text "a" stops at 2 and does not match.
    const std::uint64_t next = ((cur & m.step[c]) << 1) | (cur & (c == '/' ? m.loop_slash : m.loop_other));
    // No state is left, so no later byte can bring a match.
    if (next == 0) return false;
    cur = close(next);
  }
  return (cur & accept) != 0;
}

// Simulates the pattern as a non-deterministic automaton over the text: one
// state per token, every state advanced at once per byte.
bool IgnorePattern::run_large(std::string_view text) const {
  const std::size_t m = tokens_.size();
  std::array<std::uint8_t, 512> local{};
  std::vector<std::uint8_t> heap;
  std::uint8_t *cur = local.data();
  // Two rows of m + 1 flags, the current and the next states. Up to 255 tokens fit in the local
  // array; a longer pattern allocates.
  if (2 * (m + 1) > local.size()) {
    heap.assign(2 * (m + 1), 0);
    cur = heap.data();
  }
  std::uint8_t *next = cur + (m + 1);
  auto close = [&](std::uint8_t *s) {
    // One pass from left to right is enough, as a skip only leads to a later state.
    for (std::size_t i = 0; i < m; ++i) {
      if (!s[i]) continue;
      switch (tokens_[i].op) {
        case Op::Star:
        case Op::StarStar:
          s[i + 1] = 1;
          break;
        case Op::Dirs:
          s[i + 1] = 1;
          s[i + 3] = 1;
          break;
        default:
          break;
      }
    }
  };
  std::memset(cur, 0, m + 1);
  cur[0] = 1;
  close(cur);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    std::memset(next, 0, m + 1);
    bool any = false;
    for (std::size_t i = 0; i < m; ++i) {
      if (!cur[i]) continue;
      const Token &t = tokens_[i];
      switch (t.op) {
        case Op::Byte:
          if (c == t.byte) next[i + 1] = 1, any = true;
          break;
        case Op::AnyByte:
          if (c != '/') next[i + 1] = 1, any = true;
          break;
        case Op::Class:
          if (sets_[t.set][c]) next[i + 1] = 1, any = true;
          break;
        case Op::Star:
          if (c != '/') next[i] = 1, any = true;
          break;
        case Op::StarStar:
          next[i] = 1;
          any = true;
          break;
        case Op::Dirs:
          // Takes no byte itself; close has already marked the states it leads to.
          break;
      }
    }
    if (!any) return false;
    close(next);
    std::swap(cur, next);
  }
  return cur[m] != 0;
}

// Compares the text alone. The caller must check dir_only and pass the last component for a
// basename_only pattern, as matches and IgnoreRules::match do.
bool IgnorePattern::match_glob(std::string_view subject) const {
  switch (form_) {
    case Form::Literal:
      return subject == literal_;
    case Form::Suffix:
      // The pattern "*". Returning here also keeps back() below from being called on an empty
      // string.
      if (literal_.empty()) return true;
      return subject.size() >= literal_.size() && subject.back() == literal_.back() &&
             subject.compare(subject.size() - literal_.size(), literal_.size(), literal_) == 0;
    case Form::General:
      // The head must match exactly; the tokens then have to match the whole remainder, not just a
      // part of it.
      if (subject.size() < literal_.size() || subject.compare(0, literal_.size(), literal_) != 0) return false;
      return run(subject.substr(literal_.size()));
  }
  return false;
}

bool IgnorePattern::matches(std::string_view path, bool is_dir) const {
  if (dir_only_ && !is_dir) return false;
  return match_glob(basename_only_ ? last_component(path) : path);
}

// ---- rules of one source ---------------------------------------------------

std::string_view trim_ignore_line(std::string_view line) {
  // Start of the run of blanks now being read; any other character, or an escaped one, resets it.
  // "a b" followed by two blanks is cut to "a b", while a blank after a backslash stays. Tabs are
  // not trimmed.
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else if (c == '\\') {
      // A lone backslash at the end: the line goes back whole, and compile refuses it.
      if (++i >= line.size()) return line;
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  return last_space == std::string_view::npos ? line : line.substr(0, last_space);
}

void IgnoreRules::add(IgnorePattern pattern) { patterns_.push_back(std::move(pattern)); }

void IgnoreRules::add_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return;
  // A line that makes no pattern is dropped without notice, and the rules around it still apply.
  if (auto p = IgnorePattern::parse(trim_ignore_line(line), true)) add(std::move(*p));
}

bool IgnoreRules::add_glob(std::string_view glob) {
  // Here "#" starts no comment and "!" does not negate; false tells the caller that the glob makes
  // no pattern and nothing was added.
  auto p = IgnorePattern::parse(trim_ignore_line(glob), false);
  if (!p) return false;
  add(std::move(*p));
  return true;
}

IgnoreRules IgnoreRules::from_file_text(std::string_view text) {
  IgnoreRules rules;
  // A UTF-8 byte order mark would otherwise become part of the first pattern.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Git skips an empty line and a comment before it drops the CR.
    const std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.front() != '#') rules.add_line(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return rules;
}

IgnoreMatch IgnoreRules::match(std::string_view path, bool is_dir) const {
  const std::string_view base = last_component(path);
  // With "*.log" followed by "!keep.log", "keep.log" meets the negated pattern first and is
  // whitelisted, while "a.log" goes on to the first pattern and is ignored. None means that these
  // rules say nothing about the path, so the caller can ask another source.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    const IgnorePattern &p = *it;
    if (p.dir_only() && !is_dir) continue;
    if (p.match_glob(p.basename_only() ? base : path))
      return p.negated() ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
  }
  return IgnoreMatch::None;
}

namespace {

constexpr std::uint64_t kMaxPatternFileBytes = 100ull * 1024 * 1024;

std::optional<std::string> read_small_file(const std::string &path, bool follow_links, std::uint64_t limit) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (!follow_links) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // The checks use the open descriptor, so they concern the very file that is read. Folders,
  // devices and files over the limit are refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (true) {
    // The size from fstat is only a first guess, as the file may change. There must always be room
    // left, because a read of zero bytes would look like the end of the file.
    if (got == out.size()) out.resize(got + 4096);
    const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
    // Checked again here for a file that has grown since fstat.
    if (got > limit) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  out.resize(got);
  return out;
}

std::string env_or_empty(const char *name) {
  const char *v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string home_dir() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home;
  if (const passwd *pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

std::string dir_of(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join(const std::string &dir, const std::string &name) {
  // An absolute name replaces the folder, which lets callers pass configured paths of either kind.
  if (!name.empty() && name.front() == '/') return name;
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// "~/" and "~user/" as git expands configured paths. nullopt when the home
// directory is unknown.
std::optional<std::string> expand_user_path(const std::string &value) {
  if (value.empty() || value.front() != '~') return value;
  const auto slash = value.find('/');
  // "~user/x" splits into "user" and "/x"; "~/x" gives an empty user, meaning the current one.
  const std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? std::string() : value.substr(slash);
  std::string home;
  if (user.empty()) {
    home = home_dir();
  } else if (const passwd *pw = ::getpwnam(user.c_str()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  if (home.empty()) return std::nullopt;
  return home + rest;
}

// The few keys of git's configuration files that the ignore rules need:
// core.excludesFile (last one wins) and include.path (followed).
class GitConfigScan {
 public:
  // Each file read may overwrite it, so the order of the read calls sets the precedence. Unset and
  // set to an empty value are different results.
  std::optional<std::string> excludes_file;

  void read(const std::string &path, int depth = 0) {
    // Ends a chain of files that include each other in a circle.
    if (depth > 10) return;
    auto text = read_small_file(path, true, 16ull * 1024 * 1024);
    if (!text) return;
    parse(*text, path, depth);
  }

 private:
  void parse(const std::string &s, const std::string &path, int depth) {
    std::string section;
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (s.starts_with("\xEF\xBB\xBF")) i = 3;
    auto skip_to_eol = [&] {
      while (i < n && s[i] != '\n') ++i;
    };
    while (i < n) {
      const char c = s[i];
      if (c == '\n' || c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#' || c == ';') {
        skip_to_eol();
      } else if (c == '[') {
        // [section], [section "sub"], [section.sub]
        ++i;
        const std::size_t name_start = i;
        while (i < n && s[i] != ']' && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '.') ++i;
        const std::string name = ascii_lower(std::string_view(s).substr(name_start, i - name_start));
        bool subsection = false;
        // Anything between the name and "]" marks a subsection. Quoted text is skipped as a unit,
        // since it may contain "]" or an escaped quote.
        while (i < n && s[i] != ']' && s[i] != '\n') {
          subsection = true;
          if (s[i] == '"') {
            ++i;
            while (i < n && s[i] != '"' && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
          }
          ++i;
        }
        if (i < n && s[i] == ']') ++i;
        // The added mark keeps [core "x"] from being taken for [core]. It also means that a
        // conditional [includeIf "..."] is not followed.
        section = subsection ? name + ".<sub>" : name;
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        const std::size_t key_start = i;
        while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-')) ++i;
        const std::string key = ascii_lower(std::string_view(s).substr(key_start, i - key_start));
        while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::optional<std::string> value;
        if (i < n && s[i] == '=') {
          ++i;
          value = parse_value(s, i);
        } else {
          skip_to_eol();
        }
        // A key without "=" has no value and changes nothing.
        if (!value) continue;
        if (section == "core" && key == "excludesfile") {
          excludes_file = *value;
        } else if (section == "include" && key == "path" && !value->empty()) {
          auto target = expand_user_path(*value);
          // The included file is read at this point, so a key further down in the including file
          // still overrides it. A relative path starts from the including file's folder.
          if (target) read(join(dir_of(path), *target), depth + 1);
        }
      } else {
        skip_to_eol();  // not a line git would accept; passed over
      }
    }
  }

  // A value up to the end of its line: quotes, escapes, comments and
  // line continuations as git reads them; surrounding blanks dropped.
  static std::string parse_value(const std::string &s, std::size_t &i) {
    std::string out;
    bool quoted = false;
    std::size_t keep = 0;  // length without trailing unquoted blanks
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '\n' || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) break;
      if (!quoted && (c == '#' || c == ';')) {
        while (i < s.size() && s[i] != '\n') ++i;
        break;
      }
      ++i;
      if (c == '"') {
        quoted = !quoted;
        // Blanks before or inside quotes are kept. The value a "b " followed by a blank and a
        // comment gives "a b " with its inner last blank, and only the blank after the closing
        // quote is dropped.
        keep = out.size();
        continue;
      }
      if (c == '\\' && i < s.size()) {
        const char e = s[i++];
        // A backslash before the line's end joins the next line and adds nothing to the value.
        if (e == '\n') continue;
        if (e == '\r' && i < s.size() && s[i] == '\n') {
          ++i;
          continue;
        }
        // Any other escaped character stands for itself, which covers the quote and the backslash.
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
        keep = out.size();
        continue;
      }
      out += c;
      if (quoted || (c != ' ' && c != '\t')) keep = out.size();
    }
    out.resize(keep);
    return out;
  }
};

}  // namespace

std::optional<IgnoreRules> read_ignore_file(const std::string &path, bool follow_links) {
  auto text = read_small_file(path, follow_links, kMaxPatternFileBytes);
  if (!text) return std::nullopt;
  return IgnoreRules::from_file_text(*text);
}

std::optional<std::string> resolve_git_dir(const std::string &work_tree) {
  const std::string dot_git = join(work_tree, ".git");
  struct stat st {};
  // lstat does not follow links, so a ".git" that is a symbolic link gives nullopt.
  if (::lstat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dot_git;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // In a linked work tree or a submodule ".git" is a small file that names the real folder after
  // "gitdir:".
  auto text = read_small_file(dot_git, false, 64 * 1024);
  if (!text || !text->starts_with("gitdir:")) return std::nullopt;
  std::string target(trim_ignore_line(std::string_view(*text).substr(7)));
  while (!target.empty() && (target.back() == '\n' || target.back() == '\r' || target.back() == ' ')) target.pop_back();
  while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.erase(0, 1);
  if (target.empty()) return std::nullopt;
  // A relative target starts from the work tree.
  return join(work_tree, target);
}

std::string git_info_exclude_path(const std::string &git_dir) {
  // A linked work tree's git folder names the shared one in "commondir", often relative to itself;
  // info/exclude is looked up there.
  if (auto common = read_small_file(join(git_dir, "commondir"), true, 64 * 1024)) {
    std::string c = *common;
    while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.pop_back();
    if (!c.empty()) return join(join(git_dir, c), "info/exclude");
  }
  return join(git_dir, "info/exclude");
}

std::optional<std::string> git_global_excludes_path(const std::string &git_dir, const std::string &work_tree) {
  // Files are read from the widest scope to the narrowest: system, user, then repository. A later
  // excludesFile replaces an earlier one.
  GitConfigScan scan;
  const std::string nosystem = env_or_empty("GIT_CONFIG_NOSYSTEM");
  if (nosystem.empty() || nosystem == "0" || nosystem == "false") {
    const std::string system = env_or_empty("GIT_CONFIG_SYSTEM");
    scan.read(system.empty() ? std::string("/etc/gitconfig") : system);
  }
  const std::string home = home_dir();
  const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
  // Asked directly because unset and empty differ: an empty value turns the user's files off,
  // while an unset one selects the usual places.
  if (const char *global = std::getenv("GIT_CONFIG_GLOBAL"); global != nullptr) {
    if (*global != '\0') scan.read(global);
  } else {
    if (!xdg.empty()) {
      scan.read(xdg + "/git/config");
    } else if (!home.empty()) {
      scan.read(home + "/.config/git/config");
    }
    // Read after the XDG file, so its value wins when both set the key.
    if (!home.empty()) scan.read(home + "/.gitconfig");
  }
  if (!git_dir.empty()) {
    // The configuration is shared between linked work trees, so it too is read from the common
    // folder.
    std::string common = git_dir;
    if (auto c = read_small_file(join(git_dir, "commondir"), true, 64 * 1024)) {
      std::string t = *c;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      if (!t.empty()) common = join(git_dir, t);
    }
    scan.read(join(common, "config"));
  }
  if (scan.excludes_file) {
    auto expanded = expand_user_path(*scan.excludes_file);
    // A configured path that is empty or can't be expanded means no global excludes; the default
    // places below are not tried.
    if (!expanded || expanded->empty()) return std::nullopt;
    if (expanded->front() != '/' && !work_tree.empty()) return join(work_tree, *expanded);
    return expanded;
  }
  // Without a configured path, git's default location is returned; whether the file exists is not
  // checked.
  if (!xdg.empty()) return xdg + "/git/ignore";
  if (!home.empty()) return home + "/.config/git/ignore";
  return std::nullopt;
}

}  // namespace vc
