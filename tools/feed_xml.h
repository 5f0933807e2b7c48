// The feed reader's quick XML reader: a strict, single-pass reader for the
// documents most feeds are — well-formed XML 1.0 in UTF-8 (or with no
// declaration), with elements, attributes, namespaces, text, CDATA sections,
// comments, processing instructions, the five predefined entities and
// character references. It builds a light tree in memory it keeps between
// documents.
//
// It declines every document it would not read exactly as the full parser
// (libxml2 in recover mode) does: a DOCTYPE, another encoding, an entity it
// does not know, markup that is not well-formed, a name outside ASCII, a
// document over its size limit. The caller then reads that document with the
// full parser; the two give the same tree for every document this one takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vc::tools::feed_xml {

struct Attr {
  std::string_view name;  // local name
  std::string_view ns;    // namespace address; empty for none
  std::string_view value;
};

struct Node {
  const Node *first_child;
  const Node *next;
  std::string_view name;  // an element's local name
  std::string_view ns;    // an element's namespace address; empty for none
  std::string_view text;  // a text node's characters (CDATA sections included)
  const Attr *attrs;
  std::uint32_t attr_count;
  bool element;
};

// Reads one document at a time; the tree lives until the next read.
class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // The root element, or nullptr when the document needs the full parser.
  const Node *read(std::string_view bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vc::tools::feed_xml
