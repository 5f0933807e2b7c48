/*
 * Finds ".env" files by walking up the directories and puts their entries into the process
 * environment. A file must pass the owner and mode checks before it is read; then one position
 * moves through its text, shared by the key loop and parse_value, which can take it across several
 * lines. Each entry is set as soon as it is parsed, so later values can refer to earlier ones and
 * the first of two equal keys wins. The environment is thus both the output and the source for
 * substitution.
 */
#include "app/dotenv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace fs = std::filesystem;

namespace vc::app {
namespace {

// Digits and dots count only after the first character, so `$5` stays as written, while `$A.B`
// looks up the whole name `A.B`.
bool is_key_char(char c, bool first) {
  if (is_ascii_alpha(static_cast<unsigned char>(c)) || c == '_') return true;
  return !first && (is_ascii_digit(static_cast<unsigned char>(c)) || c == '.');
}

// Expands ${NAME} and $NAME from the environment (unset names give "").
std::string substitute(std::string_view value) {
  std::string out;
  // One pass only: text taken from a variable goes straight to the output and is not scanned
  // again, so a `$` inside it stays literal.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '$') {
      out += '$';
      ++i;
      continue;
    }
    // A `$` that ends the value has no name after it and is kept.
    if (value[i] != '$' || i + 1 >= value.size()) {
      out += value[i];
      continue;
    }
    std::string name;
    std::size_t j = i + 1;
    if (value[j] == '{') {
      const auto close = value.find('}', j);
      // Without a closing brace the `$` is kept and the rest, brace included, is read on as
      // ordinary text.
      if (close == std::string_view::npos) {
        out += value[i];
        continue;
      }
      name = std::string(value.substr(j + 1, close - j - 1));
      j = close + 1;
    } else {
      while (j < value.size() && is_key_char(value[j], j == i + 1)) name += value[j++];
      if (name.empty()) {
        out += value[i];
        continue;
      }
    }
    if (const char *v = std::getenv(name.c_str())) out += v;
    // The loop's own ++i then lands on j, the first character after the name or brace.
    i = j - 1;
  }
  return out;
}

// Parses the value part of one entry starting at text[pos]; may consume more
// lines for a multi-line quoted value. Returns nullopt on a malformed value.
std::optional<std::string> parse_value(const std::string &text, std::size_t &pos) {
  // Skip spaces after '='.
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  // Newlines inside the quotes are kept, which is how a value spans lines.
  if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
    const char quote = text[pos++];
    std::string raw;
    bool closed = false;
    while (pos < text.size()) {
      const char c = text[pos++];
      if (c == quote) {
        closed = true;
        break;
      }
      if (quote == '"' && c == '\\' && pos < text.size()) {
        const char e = text[pos++];
        switch (e) {
          case 'n': raw += '\n'; break;
          case 't': raw += '\t'; break;
          case 'r': raw += '\r'; break;
          case '"': raw += '"'; break;
          case '\\': raw += '\\'; break;
          // The backslash stays so that substitute() later turns the pair into a plain `$` instead
          // of expanding a name.
          case '$': raw += "\\$"; break;
          // An unknown escape keeps its backslash: `\d` stays `\d`.
          default: raw += '\\'; raw += e; break;
        }
        continue;
      }
      raw += c;
    }
    if (!closed) return std::nullopt;
    // After the closing quote only spaces and a comment may follow.
    while (pos < text.size() && text[pos] != '\n') {
      if (text[pos] == '#') {
        while (pos < text.size() && text[pos] != '\n') ++pos;
        break;
      }
      if (text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\r') return std::nullopt;
      ++pos;
    }
    // Single quotes keep the text exactly as written, with neither escapes nor substitution.
    return quote == '"' ? substitute(raw) : raw;
  }
  std::string raw;
  // `a#b` keeps its `#`, while `a #b` gives `a` and a value that starts with `#` is empty.
  while (pos < text.size() && text[pos] != '\n') {
    // An inline comment starts at a '#' that follows white space.
    if (text[pos] == '#' && (raw.empty() || raw.back() == ' ' || raw.back() == '\t')) {
      while (pos < text.size() && text[pos] != '\n') ++pos;
      break;
    }
    raw += text[pos++];
  }
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.pop_back();
  // Trimming came first, so spaces that a variable brings in at the end survive.
  return substitute(raw);
}

// A variable whose bytes are not valid UTF-8 counts as unset, so an entry may replace it.
bool already_set_to_text(const std::string &key) {
  const char *v = std::getenv(key.c_str());
  return v != nullptr && is_valid_utf8(v);
}

}  // namespace

Result<std::optional<fs::path>> find_env_file(const fs::path &dir) {
  fs::path d = dir;
  for (;;) {
    const fs::path candidate = d / ".env";
    struct stat st {};
    // ENOENT and ENOTDIR both mean there is no file here, the latter when `d` itself is not a
    // directory, and the walk goes on.
    if (::stat(candidate.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::optional<fs::path>(candidate);
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return Error::from_errno(errno, os_error_text(errno));
    }
    // Stops at the root, whose parent is itself, or at the last component of a relative path.
    // Finding nothing is a success with an empty optional.
    if (!d.has_parent_path() || d.parent_path() == d) return std::optional<fs::path>{};
    d = d.parent_path();
  }
}

Status load_env_file(const fs::path &file) {
  struct stat st {};
  // stat follows symbolic links, so the owner and mode tested are those of the target.
  if (::stat(file.c_str(), &st) != 0) return Error::from_errno(errno, os_error_text(errno));
  if (st.st_uid != ::getuid() && st.st_uid != 0) {
    return Error::permission_denied("refusing an environment file owned by another user");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Error::permission_denied("refusing an environment file writable by others");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error::from_errno(errno, "cannot read " + file.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  // A byte-order mark that some editors put first is no part of the first key.
  std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (pos < text.size()) {
    // Leading white space and blank lines.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
    if (pos >= text.size()) break;
    if (text[pos] == '\n') {
      ++pos;
      continue;
    }
    if (text[pos] == '#') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
      continue;
    }
    if (text.compare(pos, 7, "export ") == 0) pos += 7;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::string key;
    while (pos < text.size() && is_key_char(text[pos], key.empty())) key += text[pos++];
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // `this line` fails here: the key is `this`, and the next character after the space is not
    // `=`.
    if (key.empty() || pos >= text.size() || text[pos] != '=') {
      return Error::invalid_argument("malformed line in " + file.string());
    }
    ++pos;
    // Moves pos past the value, to its newline or the end of the text.
    auto value = parse_value(text, pos);
    if (!value) return Error::invalid_argument("malformed value in " + file.string());
    if (pos < text.size() && text[pos] == '\n') ++pos;
    // The overwrite flag is 1 because a value that is not valid text still exists and must give
    // way.
    if (!already_set_to_text(key)) ::setenv(key.c_str(), value->c_str(), 1);
  }
  return {};
}

void load_env_files(const fs::path &start) {
  if (auto found = find_env_file(start); found.ok() && *found) (void)load_env_file(**found);
  // Starting one level up may find the same file again when `start` has none of its own; keys that
  // already hold valid text are then left alone.
  if (start.has_parent_path() && start.parent_path() != start) {
    if (auto found = find_env_file(start.parent_path()); found.ok() && *found) (void)load_env_file(**found);
  }
}

}  // namespace vc::app
