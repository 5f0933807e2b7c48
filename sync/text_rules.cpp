/*
 * Trims, bounds and normalises text exchanged with a provider, holding no state of its own. Two
 * helpers walk UTF-8 in the same steps, one counting characters and one turning a character count
 * into a byte offset. The title and body clamps measure with the first and cut with the second, so
 * their limits hold only while both agree on what one character is. Labels, visibility and the
 * comment mode are trimmed and then lower-cased, so that spelling variants compare equal.
 */
#include "sync/text_rules.h"

#include <algorithm>
#include <chrono>

#include "base/text.h"

namespace vc::sync {
namespace {

// Byte offset just past the first n characters (the whole text when it has
// fewer). A byte that starts no valid sequence counts as one character.
std::size_t offset_after_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < text.size(); ++count) {
    char32_t c = 0;
    const std::size_t before = i;
    // Stepping on from `before` moves exactly one byte after a failed decode, wherever the call
    // left `i`, so the walk cannot stall.
    if (!next_code_point(text, i, c)) i = before + 1;
  }
  return i;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t before = i;
    if (!next_code_point(text, i, c)) i = before + 1;
    ++count;
  }
  return count;
}

}  // namespace

bool is_discussions_mode(const std::optional<std::string> &comment_mode) {
  if (!comment_mode) return false;
  return ascii_lower(trim_unicode(*comment_mode)) == "discussions";
}

std::string error_body_excerpt(std::string_view body) {
  const std::string_view trimmed = trim_unicode(body);
  if (trimmed.empty()) return "empty response";
  // Past this return the text has more than 350 bytes, which keeps `trimmed[cut]` below in range.
  // The dots come on top of the limit, so the longest result is 353 bytes.
  if (trimmed.size() <= kErrorExcerptBytes) return std::string(trimmed);
  // Cut at 350 bytes, moved back to the start of a UTF-8 sequence so that the
  // excerpt stays valid text.
  std::size_t cut = kErrorExcerptBytes;
  while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
  return std::string(trimmed.substr(0, cut)) + "...";
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  if (n == 0) return {};
  return std::string(text.substr(0, offset_after_chars(text, n)));
}

std::string clamp_github_title(std::string_view title) {
  const std::string_view trimmed = trim_unicode(title);
  if (char_count(trimmed) <= kGithubTitleChars) return std::string(trimmed);
  // The dots count towards the limit: 257 characters become 253 plus 3, which is 256.
  return truncate_chars(trimmed, kGithubTitleChars - 3) + "...";
}

std::string clamp_github_body(std::string_view body) {
  if (char_count(body) <= kGithubBodyChars) return std::string(body);
  const std::size_t note_chars = char_count(kTruncationNote);
  // The last marker and everything after it form the tail. The marker starts with an ASCII `<`, so
  // the split falls between characters and the counts of head and tail add up.
  const std::size_t marker = body.rfind(kMarkerStart);
  if (marker != std::string_view::npos) {
    const std::string_view tail = body.substr(marker);
    const std::size_t tail_chars = char_count(tail);
    // Checking the sum first keeps the unsigned subtraction below from wrapping round.
    if (note_chars + tail_chars <= kGithubBodyChars) {
      return truncate_chars(body.substr(0, marker), kGithubBodyChars - note_chars - tail_chars) +
             std::string(kTruncationNote) + std::string(tail);
    }
  }
  return truncate_chars(body, kGithubBodyChars - note_chars) + std::string(kTruncationNote);
}

std::optional<std::string> marker_attribute(std::string_view text, std::string_view key) {
  const std::string needle = std::string(key) + "=";
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + needle.size();
  std::size_t end = start;
  while (end < text.size()) {
    if (text[end] == '>') break;
    std::size_t next = end;
    char32_t c = 0;
    if (!next_code_point(text, next, c)) {
      // A byte that does not decode stays in the value and neither ends it nor stops the scan.
      next = end + 1;
    } else if (is_unicode_white_space(c)) {
      break;
    }
    end = next;
  }
  std::string_view value = trim_unicode(text.substr(start, end - start));
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
  while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
  // Double quotes are stripped before single ones, so "'x'" gives x while '"x"' keeps its double
  // quotes. A value with nothing left counts as an absent key.
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> normalize_labels(const std::vector<std::string> &labels) {
  std::vector<std::string> kept;
  for (const std::string &label : labels) {
    const std::string_view trimmed = trim_unicode(label);
    if (trimmed.empty()) continue;
    std::string lower = ascii_lower(trimmed);
    // `kept` holds lower-cased labels, so the lower-cased form must be the one looked up.
    if (std::find(kept.begin(), kept.end(), lower) == kept.end()) kept.push_back(std::move(lower));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::string unix_stamp() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which is written as 0.
  return "unix-" + std::to_string(seconds < 0 ? 0 : seconds);
}

std::string default_sync_commit_message(const std::optional<std::string> &message) {
  // A message that is present but empty is returned as it is; only an absent one gets the default.
  if (message) return *message;
  return "vellumcraft sync " + unix_stamp();
}

std::optional<std::string> trim_optional_string(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  return std::string(trim_unicode(*text));
}

std::optional<std::string> normalize_visibility(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  return ascii_lower(trim_unicode(*text));
}

bool compare_names_case_insensitive(std::string_view a, std::string_view b) {
  const std::string la = ascii_lower(a);
  const std::string lb = ascii_lower(b);
  // Names that differ only in ASCII case are equivalent here, so their relative order is up to the
  // caller's sort.
  return la < lb;
}

}  // namespace vc::sync
