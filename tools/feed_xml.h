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
#include <optional>
#include <string>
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

// Both readers' limits on what one document may ask of them. The full
// parser (libxml2 2.9) takes time quadratic in the attributes of one element
// and in the namespace declarations in force, so a document over these is
// refused before either reader sees it; no real feed comes near them.
inline constexpr std::size_t kMaxAttributesPerElement = 256;  // namespace declarations included
inline constexpr std::size_t kMaxNamespacesInForce = 256;

// Why the document is refused, or nullopt. The count is taken on the
// document as the full parser decodes it (by its byte-order mark, its first
// bytes or its declared encoding), and is never lower than the full
// parser's: a tag the parser would end early counts in full, an element
// left open keeps its declarations in force, and the general entities of
// the internal DTD subset count as markup of their own. A subset that
// declares attribute defaults or uses parameter entities is refused too.
std::optional<std::string> refusal(std::string_view bytes);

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
