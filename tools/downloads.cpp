/*
 * Saves bytes under a requested name as a new file that takes the place of nothing already there.
 * save_to_downloads runs the steps in order: find the folder, create it, then let write_new_file
 * clean the name and try it and its numbered variants until an exclusive create succeeds.
 * sanitize_file_name walks the same names in the same order but only looks, so its answer can be
 * outdated by the time it is used.
 */
#include "tools/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <glib.h>

#include "base/text.h"
#include "base/unique_fd.h"

namespace vc::tools {
namespace {

constexpr std::string_view kDefaultName = "export.bin";
// Inclusive. The plain name counts as variant 1, so at most 9999 names are tried.
constexpr int kLastVariant = 9999;

// Takes decoded code points, not bytes: the UTF-8 form of "É" is C3 89, and a byte test would
// mistake its 89 for a C1 control.
bool replaced_in_names(char32_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// The result points into `text`, so the caller's string must outlive it.
std::string_view trim_dots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

std::string join(const std::string &folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool exists_no_follow(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked; the rest goes round the loop again.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno, os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> resolve_downloads_folder() {
  // GLib keeps user-dirs.dirs once read; read it again so that a change made
  // while the program runs is seen.
  g_reload_user_special_dirs_cache();
  if (const char *dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr && *dir != '\0') {
    // Copied because GLib owns the string.
    return std::string(dir);
  }
  const char *home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') home = g_get_home_dir();
  if (home == nullptr || *home == '\0') return Error::not_found(std::string(kUnknownPath));
  return join(home, "Downloads");
}

std::string clean_file_name(std::string_view requested) {
  const std::string_view trimmed = trim_unicode(requested);
  std::string replaced;
  replaced.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::size_t start = i;
    char32_t c = 0;
    if (!next_code_point(trimmed, i, c)) {
      // Names arrive as JSON text, so this is not expected; keep the byte.
      replaced += trimmed[start];
      // Restarts one byte on, wherever the failed decode left `i`, so the loop always moves
      // forward.
      i = start + 1;
      continue;
    }
    if (replaced_in_names(c)) {
      replaced += '_';
    } else {
      replaced.append(trimmed.substr(start, i - start));
    }
  }
  // Dots go before white space: "notes . " becomes "notes .", then "notes ", then "notes".
  const std::string_view cleaned = trim_unicode(trim_dots(replaced));
  return cleaned.empty() ? std::string(kDefaultName) : std::string(cleaned);
}

std::string numbered_file_name(std::string_view name, int n) {
  const std::size_t dot = name.rfind('.');
  // A dot at the very start or end marks no extension, so ".x" becomes ".x (2)" while
  // "archive.tar.gz" splits at its last dot.
  const bool has_extension = dot != std::string_view::npos && dot != 0 && dot + 1 != name.size();
  std::string out(has_extension ? name.substr(0, dot) : name);
  out += " (" + std::to_string(n) + ")";
  if (has_extension) out.append(name.substr(dot));
  return out;
}

std::string sanitize_file_name(const std::string &folder, std::string_view requested) {
  const std::string name = clean_file_name(requested);
  std::string path = join(folder, name);
  if (!exists_no_follow(path)) return path;
  for (int n = 2; n <= kLastVariant; ++n) {
    path = join(folder, numbered_file_name(name, n));
    if (!exists_no_follow(path)) return path;
  }
  return path;
}

Result<std::string> write_new_file(const std::string &folder, std::string_view requested, std::string_view bytes) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Error::from_errno(errno, os_error_text(errno));
  const std::string name = clean_file_name(requested);
  for (int n = 1; n <= kLastVariant; ++n) {
    const std::string candidate = n == 1 ? name : numbered_file_name(name, n);
    // O_EXCL makes the test for an existing name and the creation one step, so two savers cannot
    // both get the same name. The umask narrows 0666.
    UniqueFd file(::openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
      if (errno == EEXIST) continue;  // taken (also by a link): the next variant
      return Error::from_errno(errno, os_error_text(errno));
    }
    VC_TRY_STATUS(write_all(file.get(), bytes));
    // Released so that close is called here and its result seen: some file systems report a failed
    // write only then. On Linux the descriptor is gone even after EINTR, so close is not repeated.
    const int fd = file.release();
    if (::close(fd) != 0 && errno != EINTR) return Error::from_errno(errno, os_error_text(errno));
    return join(folder, candidate);
  }
  return Error::already_exists(os_error_text(EEXIST));
}

Result<std::string> save_to_downloads(std::string_view requested, std::string_view bytes,
                                      std::string_view write_failure_prefix) {
  auto folder = resolve_downloads_folder();
  if (!folder.ok()) return folder.failure().with_message(std::string(kResolveDownloadsFailed) + folder.error());
  std::error_code ec;
  // An existing folder is no error here, and the error_code form reports failure without throwing.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return Error::from_errno(ec.value(), std::string(kCreateDownloadsFailed) + os_error_text(ec.value()));
  auto written = write_new_file(*folder, requested, bytes);
  if (!written.ok()) return written.failure().with_message(std::string(write_failure_prefix) + written.error());
  return written;
}

}  // namespace vc::tools
