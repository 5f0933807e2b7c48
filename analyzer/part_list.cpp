/*
 * Keeps parts as finished JSON text from the moment they are added, so closing the reply needs
 * only a bracket at each end. Later parts share one buffer with an index of their commas, while an
 * optional first part waits apart until into_json joins them.
 */
#include "analyzer/part_list.h"

#include "base/json.h"
#include "base/json_writer.h"
#include "base/memory_hint.h"

namespace vc::analyzer {
namespace {

std::string decode_json_string(std::string_view text) { return Json::parse(text).get<std::string>(); }

}  // namespace

PartList::PartList(const std::vector<std::string> &parts) {
  for (const std::string &p : parts) push_back(p);
}

// With `,"b","c"` in rest_ the commas sit at 0 and 4, so the second of these parts is read from 5
// to the end. A first part shifts the index by one; even an empty one is stored as two quotes, so
// first_ being empty means there is none.
std::string PartList::operator[](std::size_t i) const {
  if (!first_.empty()) {
    if (i == 0) return decode_json_string(first_);
    --i;
  }
  const std::size_t start = rest_starts_.at(i) + 1;
  const std::size_t end = i + 1 < rest_starts_.size() ? rest_starts_[i + 1] : rest_.size();
  return decode_json_string(std::string_view(rest_).substr(start, end - start));
}

void PartList::push_back(std::string_view part) {
  rest_starts_.push_back(rest_.size());
  rest_ += ',';
  append_json_string(rest_, part);
}

std::size_t PartList::append_written(std::string_view written, const std::vector<std::size_t> &starts) {
  const std::size_t base = rest_.size();
  // Offsets arrive relative to `written`, so they are shifted by the length already held.
  for (const std::size_t s : starts) rest_starts_.push_back(base + s);
  rest_ += written;
  return rest_.size();
}

void PartList::set_first(std::string_view part) {
  first_.clear();
  append_json_string(first_, part);
}

std::span<char> PartList::reserve(std::size_t bytes) {
  reserve_large(rest_, bytes);
  return {rest_.data(), rest_.capacity()};
}

std::string PartList::into_json(std::string_view head) && {
  std::string out = std::move(rest_);
  rest_starts_.clear();
  // `out` is `,"b","c"` (or empty): its first comma becomes the array's
  // opening bracket when no part goes in front.
  std::string front(head);
  if (first_.empty()) {
    if (out.empty()) {
      out = "[";
    } else {
      out[0] = '[';
    }
  } else {
    front += '[';
    front += first_;
    first_.clear();
  }
  // Head, bracket and first part go in with one insert, so the long text behind them shifts once.
  out.insert(0, front);
  out += ']';
  return out;
}

}  // namespace vc::analyzer
