// What the provider reply fuzz targets share: how an input becomes a reader
// choice, an HTTP status and a body, the checks that trap, and the
// properties both providers' readers must keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "sync/core/paging.h"

namespace vc::sync::fuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The answer being read (reply_of sets it).
inline std::string_view current_body;

// No message quotes what the JSON reader had read, nor the whole of a long
// answer (an excerpt of it at most).
template <class T>
void check_message(const Result<T> &r) {
  if (r.ok()) return;
  check(r.error().find("last read") == std::string::npos);
  const std::string_view whole = trim_unicode(current_body);
  check(whole.size() < 1024 || r.error().find(whole) == std::string::npos);
}

struct Reply {
  int reader = 0;
  int status = 0;
  std::string_view body;
};

// The first byte picks one of `readers` readers, the second an HTTP status
// (from a table), the rest is the body. None for an input too short, and for
// a body that itself holds the reader's words: messages may quote an excerpt
// of the answer, and such a body says nothing about the reader.
inline std::optional<Reply> reply_of(const std::uint8_t *data, std::size_t size, int readers) {
  if (size < 2) return std::nullopt;
  static constexpr int kStatuses[] = {200, 201, 204, 301, 302, 400, 401, 403, 404, 409, 422, 429, 500, 502, 99};
  Reply reply;
  reply.reader = data[0] % readers;
  reply.status = kStatuses[data[1] % std::size(kStatuses)];
  reply.body = std::string_view(reinterpret_cast<const char *>(data + 2), size - 2);
  if (reply.body.find("last read") != std::string_view::npos) return std::nullopt;
  current_body = reply.body;
  return reply;
}

// A body read as JSON, its message checked; none when it is no JSON.
inline std::optional<OrderedJson> json_of(std::string_view body) {
  auto parsed = parse_answer_json(body);
  check_message(parsed);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

// One page of a listing, read under texts of no provider.
inline Result<OrderedJson> listing_page(int status, std::string_view body) {
  static constexpr ListingMessages kMessages{"listing", "Failed to list", "Failed to parse: ", "not an array"};
  auto page = listing_page_answer(kMessages, status, body);
  check_message(page);
  return page;
}

// The lines of the body, the last one without its line break.
inline std::vector<std::string_view> lines_of(std::string_view body) {
  std::vector<std::string_view> lines;
  for (std::string_view rest = body; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

// A relative folder without ".", ".." or empty segments and without
// backslashes.
inline bool safe_folder(std::string_view root) {
  if (root.empty() || root.find('\\') != std::string_view::npos) return false;
  const std::string padded = "/" + std::string(root) + "/";
  return padded.find("//") == std::string::npos && padded.find("/./") == std::string::npos &&
         padded.find("/../") == std::string::npos;
}

// Labels as the listings give them: lower-case, none blank, in strict order.
inline bool normalised(const std::vector<std::string> &labels) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty() || labels[i] != ascii_lower(labels[i])) return false;
    if (i > 0 && !(labels[i - 1] < labels[i])) return false;
  }
  return true;
}

}  // namespace vc::sync::fuzz
