// Small text and JSON rules shared by the sync code of both providers: the
// limits GitHub titles and bodies are clamped to, the hidden marker comment
// that ties a remote item to its workspace document or comment, label
// normalisation, the excerpt of an error answer, typed access to members of
// provider answers, the default commit message and argument normalisers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vc::sync {

inline constexpr std::size_t kErrorExcerptBytes = 350;
inline constexpr std::size_t kGithubTitleChars = 256;
inline constexpr std::size_t kGithubBodyChars = 65536;
inline constexpr std::string_view kTruncationNote =
    "\n\n[vellumcraft] Content truncated to fit GitHub body size limits.\n\n";
inline constexpr std::string_view kMarkerStart = "<!-- qel:";

// True only for "discussions" (trimmed, ASCII case-insensitive).
bool is_discussions_mode(const std::optional<std::string> &comment_mode);

// The trimmed body, cut to 350 bytes (never inside a UTF-8 sequence) with
// "..." appended; "empty response" for a blank body.
std::string error_body_excerpt(std::string_view body);

// The first n characters (Unicode scalar values) of the text.
std::string truncate_chars(std::string_view text, std::size_t n);

// The trimmed title, at most 256 characters (253 and "..." when longer).
std::string clamp_github_title(std::string_view title);

// The body, at most 65536 characters: a longer body keeps its last marker
// block whole behind the truncation note.
std::string clamp_github_body(std::string_view body);

// The value of the first `key=` anywhere in the text, without quotes.
std::optional<std::string> marker_attribute(std::string_view text, std::string_view key);

// Trimmed, lower-cased, without empties and repeats, in byte order.
std::vector<std::string> normalize_labels(const std::vector<std::string> &labels);

// Typed member access on provider answers and stored files.
template <class J>
std::optional<std::string> json_string_member(const J &value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->template get<std::string>();
}

template <class J>
std::optional<std::uint64_t> json_as_u64(const J &value) {
  if (value.is_number_unsigned()) return value.template get<std::uint64_t>();
  if (value.is_number_integer()) {
    const std::int64_t v = value.template get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

template <class J>
std::optional<std::uint64_t> json_u64_member(const J &value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(name);
  if (it == value.end()) return std::nullopt;
  return json_as_u64(*it);
}

// "unix-<seconds since 1970>".
std::string unix_stamp();

// The message, or "vellumcraft sync unix-<seconds>" when there is none.
std::string default_sync_commit_message(const std::optional<std::string> &message);

std::optional<std::string> trim_optional_string(const std::optional<std::string> &text);

// Trimmed and ASCII-lower-cased.
std::optional<std::string> normalize_visibility(const std::optional<std::string> &text);

// ASCII-case-insensitive byte order; true when a sorts strictly before b.
bool compare_names_case_insensitive(std::string_view a, std::string_view b);

}  // namespace vc::sync
