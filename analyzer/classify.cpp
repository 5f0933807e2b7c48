#include "analyzer/classify.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "analyzer/text_routines.h"
#include "base/text.h"

namespace vc::analyzer {
namespace {

constexpr std::array<std::string_view, 10> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp",
                                                               "svg", "ico", "bmp",  "tif", "tiff"};

constexpr std::array<std::string_view, 43> kTextSourceExtensions = {
    "c",   "h",   "py",  "md",   "js",   "ts",   "go",   "cc",   "hh",   "rs",    "kt",    "cs",    "fs",   "vb",  "txt",
    "rst", "yml", "ini", "cfg",  "jsx",  "tsx",  "mjs",  "cjs",  "css",  "vue",   "mdc",   "cpp",   "cxx",  "hpp", "hxx",
    "kts", "xml", "mod", "sum",  "json", "yaml", "toml", "scss", "html", "java",  "astro", "cmake", "gradle"};

constexpr std::array<std::string_view, 10> kWellKnownFileNames = {
    "readme",        "makefile",      "justfile",      "dockerfile",    ".nvmrc",
    ".gitignore",    ".gitattributes", ".editorconfig", ".node-version", ".python-version"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N> &table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string lower_text(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  const std::string valid = lossy_text(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string normalize_path_separators(std::string_view text) {
  std::string s(trim_unicode(text));
  std::replace(s.begin(), s.end(), '\\', '/');
  return lower_text(s);
}

std::string relative_display_path(std::string_view path, std::string_view root) {
  std::string_view rest = path;
  std::string_view r = root;
  while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
  if (path == r) {
    rest = {};
  } else if (path.starts_with(r) && (r.ends_with('/') || (path.size() > r.size() && path[r.size()] == '/'))) {
    rest = path.substr(r.size());
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string out = lossy_text(rest);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string_view file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string extension_lowercase(std::string_view path) {
  const std::string_view name = file_name(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return {};
  return lower_text(ext);
}

std::string name_lowercase(std::string_view path) {
  const std::string_view name = file_name(path);
  if (!is_valid_utf8(name)) return {};
  return lower_text(name);
}

bool is_image_extension(std::string_view lower_extension) { return contains(kImageExtensions, lower_extension); }

bool is_text_source_extension(std::string_view path) {
  return contains(kTextSourceExtensions, extension_lowercase(path));
}

bool is_well_known_file_name(std::string_view lower_name) { return contains(kWellKnownFileNames, lower_name); }

bool is_sensitive_file(std::string_view n) {
  if (n == ".env") return true;
  for (std::string_view p : {".env.", ".env-", ".env_", "id_rsa", "id_dsa", "id_ed25519", "id_ecdsa"})
    if (n.starts_with(p)) return true;
  for (std::string_view s : {".pem", ".p12", ".pfx", ".jks", ".der", ".key", ".keystore"})
    if (n.ends_with(s)) return true;
  return false;
}

bool is_candidate_file(std::string_view path) {
  const std::string n = name_lowercase(path);
  static constexpr std::array<std::string_view, 13> kExcluded = {
      "package-lock.json", "pnpm-lock.yaml",      "yarn.lock",        "bun.lockb",    "cargo.lock",
      "license",           "manifest.json",       "eslint-report.json", ".eslint-report.json",
      ".eslintreport.json", ".env.example",       "env.example",      ".npmrc"};
  if (contains(kExcluded, n) || n.starts_with("license.") || n.ends_with(".map")) return false;
  return is_well_known_file_name(n) || is_text_source_extension(path);
}

bool matches_ignored_extension(std::string_view lower_extension, const std::vector<std::string> &ignore_extensions) {
  for (const std::string &entry : ignore_extensions) {
    std::string e = lower_text(trim_unicode(entry));
    if (!e.empty() && e.front() == '.') e.erase(0, 1);
    if (e == lower_extension) return true;
  }
  return false;
}

std::vector<std::string> build_ignored_dirs(const std::optional<std::vector<std::string>> &ignore_dirs) {
  std::vector<std::string> out;
  if (!ignore_dirs) {
    for (std::string_view d : kDefaultIgnoredDirs) out.emplace_back(d);
    return out;
  }
  for (const std::string &d : *ignore_dirs) {
    std::string t = lower_text(trim_unicode(d));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

SelectedPathSet build_selected_paths(const std::vector<std::string> &paths) {
  SelectedPathSet set;
  for (const std::string &p : paths) set.insert(normalize_path_separators(p));
  return set;
}

std::string language_for_path(std::string_view path) {
  const std::string name = name_lowercase(path);
  if (name == "dockerfile") return "dockerfile";
  if (name == "makefile" || name == "justfile") return "makefile";
  const std::string ext = extension_lowercase(path);
  struct Row {
    std::string_view ext, label;
  };
  static constexpr Row kRows[] = {
      {"c", "c"},         {"h", "cpp"},       {"cc", "cpp"},          {"hh", "cpp"},     {"cpp", "cpp"},
      {"cxx", "cpp"},     {"hpp", "cpp"},     {"hxx", "cpp"},         {"py", "python"},  {"ts", "typescript"},
      {"tsx", "tsx"},     {"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"jsx", "jsx"},
      {"vue", "vue"},     {"go", "go"},       {"rs", "rust"},         {"kt", "kotlin"},  {"kts", "kotlin"},
      {"cs", "csharp"},   {"md", "markdown"}, {"yml", "yaml"},        {"yaml", "yaml"},  {"xml", "xml"},
      {"css", "css"},     {"scss", "scss"},   {"java", "java"},       {"json", "json"},  {"toml", "toml"},
      {"html", "html"},   {"cmake", "cmake"}};
  for (const Row &r : kRows)
    if (r.ext == ext) return std::string(r.label);
  return {};
}

}  // namespace vc::analyzer
