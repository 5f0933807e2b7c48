// The Markdown parts of an analysis, held the way the reply carries them:
// each part as a JSON string, written once, so that the reply is the same
// text closed off (write_repo_analysis) and never a copy of the parts.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vc::analyzer {

class PartList {
 public:
  PartList() = default;
  PartList(const std::vector<std::string> &parts);  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return first_.empty() ? rest_starts_.size() : rest_starts_.size() + 1; }
  bool empty() const { return size() == 0; }
  // A part read back from its JSON string (tests and tools; the reply never
  // decodes it).
  std::string operator[](std::size_t i) const;
  std::string front() const { return (*this)[0]; }
  std::string back() const { return (*this)[size() - 1]; }

  void push_back(std::string_view part);
  // Appends parts already written as JSON strings, each preceded by a comma
  // (`,"...","..."`); `starts` holds the offset of each part's comma in
  // `written`.
  // Returns the bytes written so far.
  std::size_t append_written(std::string_view written, const std::vector<std::size_t> &starts);
  // Puts one part in front of the others. The move of the text behind it is
  // left to `into_json`, which makes it together with the reply's head.
  void set_first(std::string_view part);
  // Room for about `bytes` of written parts, so that the text is not moved
  // as it grows. Returns the buffer, which stays in place while the parts
  // fit in it (and is not to be written through).
  std::span<char> reserve(std::size_t bytes);

  // The text `head` + the parts as a JSON array: the list's own buffer,
  // moved once to make room for the head and the first part.
  std::string into_json(std::string_view head) &&;

 private:
  std::string first_;  // the first part as a JSON string, or empty
  // The other parts, each written as `,"..."`; rest_starts_ holds the
  // offset of each comma.
  std::string rest_;
  std::vector<std::size_t> rest_starts_;
};

}  // namespace vc::analyzer
