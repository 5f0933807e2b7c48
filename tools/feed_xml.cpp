/*
 * Parses an XML document held in memory into a linked tree of nodes, and separately estimates how
 * much namespace and attribute load a document would put on a parser. The parser moves one shared
 * cursor through an optional declaration, the root element and whatever surrounds it, and gives up
 * with a null result on the first thing it does not accept, a DOCTYPE included. Strings in the
 * tree are views, either into the caller's bytes or into a buffer of decoded text, so the input
 * has to outlive the tree and the next read invalidates it. The estimate works on a rough ASCII
 * rendering of the document, accepts broken markup, and yields a message when a limit is passed.
 */
#include "tools/feed_xml.h"

#include "base/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vc::tools::feed_xml {
namespace {

// Limits well below the full parser's (10,000,000 bytes for a text or an
// attribute value, a depth of 256), so that no document read here meets one
// there.
constexpr std::size_t kMaxDocument = std::size_t{8} << 20;
// Counts elements on a path, root included: start_tag() refuses an element that already has 200
// open ancestors, even an empty one.
constexpr std::size_t kMaxDepth = 200;
constexpr std::size_t kMaxAttributes = kMaxAttributesPerElement;
// Bytes of a whole qualified name, prefix and colon included.
constexpr std::size_t kMaxName = 1000;

constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// What each byte means to the scanners: one bit for each context that stops
// on it. Control characters (but tab, line feed, carriage return) and every
// byte from 0x80 stop them all.
enum : std::uint8_t {
  kStopText = 1,
  kStopAttr = 2,
  kStopCdata = 4,
  kStopComment = 8,
  kStopPi = 16,
  // Names are ASCII here. A byte from 0x80 carries neither name bit, so it ends the name, and the
  // check for what may follow a name then refuses the document.
  kNameStart = 32,
  kNameChar = 64,
};

struct Classes {
  std::uint8_t of[256];
};

constexpr Classes make_classes() {
  Classes t{};
  for (int b = 0; b < 256; ++b) {
    std::uint8_t v = 0;
    if (b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) {
      v |= kStopText | kStopAttr | kStopCdata | kStopComment | kStopPi;
    }
    if (is_ascii_alpha(b) || b == '_') v |= kNameStart | kNameChar;
    if (is_ascii_digit(b) || b == '-' || b == '.') v |= kNameChar;
    t.of[b] = v;
  }
  // "]" stops text so that root_element() can refuse a bare "]]>", and a carriage return stops it
  // because line ends are rewritten, which means the text can't be a plain view of the input.
  for (unsigned char c : {'<', '&', '\r', ']'}) t.of[c] |= kStopText;
  // Both quotes stop the scan whichever one opened the value; attribute_value() tells the closing
  // quote from an ordinary one.
  for (unsigned char c : {'<', '&', '\r', '\n', '\t', '"', '\''}) t.of[c] |= kStopAttr;
  for (unsigned char c : {']', '\r'}) t.of[c] |= kStopCdata;
  t.of[static_cast<unsigned char>('-')] |= kStopComment;
  t.of[static_cast<unsigned char>('?')] |= kStopPi;
  return t;
}
constexpr Classes kClasses = make_classes();

// The cast matters where char is signed: a byte such as 0xE2 would otherwise index the table with
// a negative number.
std::uint8_t class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Leaves out the other control characters, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF.
bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the UTF-8 sequence at `p` when it encodes a character XML
// allows, else 0.
std::size_t utf8_char(const char *p, const char *end) {
  const auto *s = reinterpret_cast<const unsigned char *>(p);
  const std::size_t left = static_cast<std::size_t>(end - p);
  const unsigned c = s[0];
  // Checks the bound before it reads, so a sequence cut off by the end of the input counts as
  // malformed. The lead byte itself is read unchecked: callers need p < end.
  auto cont = [&](std::size_t i) { return i < left && (s[i] & 0xC0) == 0x80; };
  // Covers ASCII, stray continuation bytes, and 0xC0 and 0xC1, which could only start an overlong
  // form.
  if (c < 0xC2) return 0;
  // No range check is needed: the two-byte forms left run from 0x80 to 0x7FF, and XML allows them
  // all.
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    // For E2 82 AC this is 0x2000 | 0x80 | 0x2C = 0x20AC.
    const std::uint32_t cp = ((c & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    // The lower bound refuses overlong forms such as E0 80 80; is_xml_char() refuses encoded
    // surrogates.
    return cp >= 0x800 && is_xml_char(cp) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const std::uint32_t cp = ((c & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    // A lead of F0 can still encode a value below 0x10000, and F4 one above 0x10FFFF, so both ends
    // are checked.
    return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

// Writes one to four bytes without a bound and returns the position after them. decode() relies on
// a reference being longer than its character: "&lt;" takes four bytes for one, "&#x10000;" nine
// for four.
char *put_utf8(char *out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// A character or predefined entity reference at `p` (on its "&"): the
// character it stands for, and the position after its ";". nullptr for
// anything else.
const char *reference(const char *p, const char *end, std::uint32_t &cp) {
  const char *q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    // Lower-case "x" is the one accepted marker; "&#X41;" fails at the "X", which is no decimal
    // digit.
    const bool hex = q < end && *q == 'x';
    if (hex) ++q;
    const char *digits = q;
    std::uint32_t value = 0;
    for (; q < end && *q != ';'; ++q) {
      const char c = *q;
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return nullptr;
      }
      value = value * (hex ? 16 : 10) + d;
      // Tested after each digit, so the value can't overflow: the largest one carried on is
      // 0x10FFFF, and 0x10FFFF * 16 + 15 still fits in 32 bits.
      if (value > 0x10FFFF) return nullptr;
    }
    // Refuses a reference without ";", one without digits ("&#;"), and characters XML forbids,
    // such as "&#0;".
    if (q == end || q == digits || !is_xml_char(value)) return nullptr;
    cp = value;
    return q + 1;
  }
  struct Named {
    std::string_view name;
    char value;
  };
  // The names include the ";" so that a prefix match is a full match: "&ltx;" does not pass for
  // "&lt;".
  static constexpr Named kNamed[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  const std::string_view rest(q, static_cast<std::size_t>(end - q));
  for (const auto &n : kNamed) {
    if (rest.starts_with(n.name)) {
      cp = static_cast<std::uint8_t>(n.value);
      return q + n.name.size();
    }
  }
  return nullptr;
}

// Blocks of objects handed out in order and taken back all at once; the
// blocks stay for the next document.
template <class T>
class Pool {
 public:
  // Also the upper bound for a single take(): a run has to fit in one block.
  static constexpr std::size_t kBlock = 4096;

  T *take(std::size_t n) {
    // A run must be contiguous, because attributes are used as an array. With 6 objects left and
    // 10 asked for, those 6 are skipped until the next reset().
    if (n > left_) {
      // The new objects are not cleared, so whoever takes one must assign it in full. Growing the
      // vector moves the owning pointers and not the arrays, so pointers handed out earlier stay
      // valid.
      if (next_ == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
      cur_ = blocks_[next_++].get();
      left_ = kBlock;
    }
    T *out = cur_;
    cur_ += n;
    left_ -= n;
    return out;
  }

  void reset() {
    // A very large document does not keep its memory.
    if (blocks_.size() > 64) blocks_.resize(64);
    // Starts again at the first block, so the next document overwrites the objects of the last
    // one. A left_ of zero makes the next take() fetch a block before it uses cur_.
    next_ = 0;
    left_ = 0;
    cur_ = nullptr;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t next_ = 0;
  std::size_t left_ = 0;
  T *cur_ = nullptr;
};

// Selects the rewriting done by decode(): text resolves references and normalizes line ends, an
// attribute also turns literal tabs and line ends into spaces, and CDATA normalizes line ends
// alone.
enum class Decode { kText, kAttribute, kCdata };

}  // namespace

// The working state of one parse, kept between reads so that its memory is reused. The parsing
// methods return false for refused input and may leave the cursor anywhere, even null, so a false
// result has to end the read.
struct Reader::State {
  struct Open {
    std::string_view qname;
    Node *node;
    // The newest child, which lets append() link a sibling without walking the list.
    Node *last;
    // Size of `ns` before this element's declarations; end_tag() cuts the list back to it.
    std::size_t ns_mark;
  };
  struct Binding {
    std::string_view prefix;  // empty for the default namespace
    std::string_view uri;
  };
  struct RawAttr {
    std::string_view qname;
    // Offset of the colon in qname, or npos without one.
    std::size_t colon;
    std::string_view value;
    // The value had references or blanks to rewrite, so it lies in the text buffer and not in the
    // input.
    bool decoded;
    bool is_ns;
  };

  Pool<Node> nodes;
  Pool<Attr> attrs;
  std::unique_ptr<char[]> text;  // decoded texts; never longer than the document
  std::size_t text_capacity = 0;
  // First free byte of `text`. It only advances during a read, because nodes already made hold
  // views of what lies before it.
  char *text_end = nullptr;
  // Elements entered but not yet closed, innermost last. Once it is empty again, the root has
  // ended.
  std::vector<Open> open;
  std::vector<Binding> ns;
  std::vector<RawAttr> raw;
  const char *p = nullptr;
  const char *end = nullptr;
  Node *root = nullptr;

  // The first byte from `q` that the context `stop` stops on, or `end`.
  [[gnu::always_inline]] const char *scan(const char *q, std::uint8_t stop) const {
#if defined(__SSE2__)
    // Sixteen bytes at a time: finds the bytes any context might stop on
    // (below 0x20 as signed bytes: controls and everything from 0x80; the
    // markup characters) and asks the table about each.
    const __m128i below = _mm_set1_epi8(0x20);
    // Together with the signed comparison, these must cover each byte make_classes() marks as a
    // stop. A stop character added there and not here would be passed over in the 16-byte steps.
    const __m128i marks[] = {_mm_set1_epi8('<'), _mm_set1_epi8('&'), _mm_set1_epi8(']'), _mm_set1_epi8('-'),
                             _mm_set1_epi8('?'), _mm_set1_epi8('"'), _mm_set1_epi8('\'')};
    while (end - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
      __m128i hits = _mm_cmplt_epi8(v, below);
      for (const __m128i &mark : marks) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, mark));
      // Takes the candidates from the lowest bit, which is the earliest byte, and clears one per
      // round. A candidate may not matter in this context, such as "-" in text, hence the look at
      // the table.
      for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits != 0; bits &= bits - 1) {
        const int i = __builtin_ctz(bits);
        if (class_of(q[i]) & stop) return q + i;
      }
      q += 16;
    }
#endif
    // Handles the tail of fewer than 16 bytes, or the whole range on a build without SSE2.
    while (end - q >= 4) {
      if (class_of(q[0]) & stop) return q;
      if (class_of(q[1]) & stop) return q + 1;
      if (class_of(q[2]) & stop) return q + 2;
      if (class_of(q[3]) & stop) return q + 3;
      q += 4;
    }
    while (q < end && !(class_of(*q) & stop)) ++q;
    return q;
  }

  bool starts(std::string_view s) const {
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
  }

  // Tells whether there was a blank at all; start_tag() uses that to demand one between
  // attributes.
  bool skip_space() {
    const char *before = p;
    while (p < end && is_space(*p)) ++p;
    return p != before;
  }

  // A control character or a non-ASCII sequence the scanner stopped on:
  // steps over a valid character, refuses the rest.
  bool step_special() {
    // An ASCII byte that gets here is one the caller had no case for, which leaves the forbidden
    // control characters.
    if (static_cast<unsigned char>(*p) < 0x80) return false;
    const std::size_t n = utf8_char(p, end);
    if (n == 0) return false;
    p += n;
    return true;
  }

  // Reads a name with at most one colon and gives the colon's offset: 2 for "dc:title", npos for
  // "title". Both parts must begin with a name-start character, so "a:", ":a" and "a:1" are
  // refused.
  bool qname(std::string_view &out, std::size_t &colon) {
    const char *start = p;
    if (p == end || !(class_of(*p) & kNameStart)) return false;
    ++p;
    colon = std::string_view::npos;
    while (p < end) {
      if (class_of(*p) & kNameChar) {
        ++p;
      } else if (*p == ':') {
        if (colon != std::string_view::npos) return false;
        colon = static_cast<std::size_t>(p - start);
        ++p;
        if (p == end || !(class_of(*p) & kNameStart)) return false;
        ++p;
      } else {
        break;
      }
    }
    if (static_cast<std::size_t>(p - start) > kMaxName) return false;
    out = std::string_view(start, static_cast<std::size_t>(p - start));
    return true;
  }

  // Rewrites a range that the caller has already scanned, which is why the result of reference()
  // is used without a null check. No step writes more bytes than it reads, so the results of one
  // document fit in a buffer of the document's size.
  std::string_view decode(const char *q, const char *stop, Decode mode) {
    char *out = text_end;
    while (q < stop) {
      const char c = *q;
      if (c == '&' && mode != Decode::kCdata) {
        std::uint32_t cp = 0;
        q = reference(q, stop, cp);
        // Written directly, past the blank handling below: "&#10;" in an attribute stays a line
        // feed, while a literal one becomes a space.
        out = put_utf8(out, cp);
      } else if (c == '\r') {
        *out++ = mode == Decode::kAttribute ? ' ' : '\n';
        ++q;
        // A carriage return and line feed count as one line end and give one character.
        if (q < stop && *q == '\n') ++q;
      } else if (mode == Decode::kAttribute && (c == '\t' || c == '\n')) {
        *out++ = ' ';
        ++q;
      } else {
        *out++ = c;
        ++q;
      }
    }
    const std::string_view result(text_end, static_cast<std::size_t>(out - text_end));
    text_end = out;
    return result;
  }

  // Links a node as the last child of the innermost open element, so there must be one. An element
  // has to be appended before it is pushed itself.
  void append(Node *node) {
    Open &parent = open.back();
    if (parent.last) {
      parent.last->next = node;
    } else {
      parent.node->first_child = node;
    }
    parent.last = node;
  }

  // Adds a text node under the open element. Neighbouring pieces are not merged: "a<!--x-->b"
  // gives two nodes, and a CDATA section gets one of its own.
  void add_text(const char *start, const char *stop, bool plain, Decode mode) {
    Node *node = nodes.take(1);
    const std::string_view value =
        plain ? std::string_view(start, static_cast<std::size_t>(stop - start)) : decode(start, stop, mode);
    *node = Node{nullptr, nullptr, {}, {}, value, nullptr, 0, false};
    append(node);
  }

  bool lookup(std::string_view prefix, std::string_view &uri) const {
    if (prefix == "xml") {
      uri = kXmlNs;
      return true;
    }
    // Goes from the newest declaration to the oldest, so an inner one hides an outer one for the
    // same prefix.
    for (std::size_t i = ns.size(); i-- > 0;) {
      if (ns[i].prefix == prefix) {
        uri = ns[i].uri;
        return true;
      }
    }
    uri = {};
    // Without a default declaration an unprefixed name simply has no namespace; an undeclared
    // prefix is an error.
    return prefix.empty();
  }

  // Starts on the opening quote and ends after the closing one. The first pass checks the value
  // and notes whether it needs rewriting; the common plain value is then returned as a view
  // without a copy.
  bool attribute_value(std::string_view &value, bool &decoded) {
    const char quote = *p++;
    const char *start = p;
    bool plain = true;
    for (;;) {
      p = scan(p, kStopAttr);
      if (p == end) return false;
      const char c = *p;
      if (c == quote) break;
      // The closing quote was handled above, so this is the other kind, which is ordinary content.
      if (c == '"' || c == '\'') {
        ++p;
      } else if (c == '<') {
        return false;
      } else if (c == '&') {
        std::uint32_t cp = 0;
        p = reference(p, end, cp);
        if (!p) return false;
        plain = false;
      } else if (c == '\t' || c == '\n' || c == '\r') {
        plain = false;
        ++p;
      } else if (!step_special()) {
        return false;
      }
    }
    value = plain ? std::string_view(start, static_cast<std::size_t>(p - start)) : decode(start, p, Decode::kAttribute);
    decoded = !plain;
    ++p;
    return true;
  }

  // At "<" and a name.
  bool start_tag() {
    ++p;
    std::string_view name;
    std::size_t colon = 0;
    if (!qname(name, colon)) return false;
    raw.clear();
    bool empty = false;
    for (;;) {
      const bool spaced = skip_space();
      if (p == end) return false;
      if (*p == '>') {
        ++p;
        break;
      }
      if (*p == '/') {
        if (end - p < 2 || p[1] != '>') return false;
        p += 2;
        empty = true;
        break;
      }
      // A blank must precede each attribute, so a="1"b="2" is refused. The limit also bounds the
      // pairwise duplicate check below.
      if (!spaced || raw.size() == kMaxAttributes) return false;
      RawAttr a{};
      if (!qname(a.qname, a.colon)) return false;
      skip_space();
      if (p == end || *p != '=') return false;
      ++p;
      skip_space();
      if (p == end || (*p != '"' && *p != '\'')) return false;
      if (!attribute_value(a.value, a.decoded)) return false;
      for (const auto &b : raw) {
        if (b.qname == a.qname) return false;
      }
      raw.push_back(a);
    }
    if (open.size() >= kMaxDepth) return false;

    // Taken before this element's declarations are added, so that they go out of scope with it.
    const std::size_t mark = ns.size();
    std::uint32_t count = 0;
    // Declarations are collected before any prefix is resolved, because a tag may use a prefix
    // that it declares itself, as in <a:x xmlns:a="u">.
    for (auto &a : raw) {
      std::string_view prefix;
      if (a.qname == "xmlns") {
        prefix = {};
      } else if (a.colon == 5 && a.qname.starts_with("xmlns")) {
        // The colon at offset 5 puts the prefix at 6: "xmlns:dc" declares "dc". An empty address
        // is refused for a prefix, but xmlns="" is accepted and cancels the default namespace.
        prefix = a.qname.substr(6);
        if (prefix == "xml" || prefix == "xmlns" || a.value.empty()) return false;
      } else {
        ++count;
        continue;
      }
      // The full parser keeps a declaration's references partly undecoded,
      // and refuses the reserved addresses.
      if (a.decoded || a.value == kXmlNs || a.value == kXmlnsNs) return false;
      a.is_ns = true;
      ns.push_back(Binding{prefix, a.value});
    }

    std::string_view prefix;
    std::string_view local = name;
    if (colon != std::string_view::npos) {
      prefix = name.substr(0, colon);
      local = name.substr(colon + 1);
      if (prefix == "xmlns") return false;
    }
    std::string_view uri;
    if (!lookup(prefix, uri)) return false;

    Attr *list = count ? attrs.take(count) : nullptr;
    std::uint32_t i = 0;
    for (const auto &a : raw) {
      if (a.is_ns) continue;
      std::string_view attr_local = a.qname;
      // Stays empty for an unprefixed attribute: the default namespace applies to elements, not to
      // attributes.
      std::string_view attr_ns;
      if (a.colon != std::string_view::npos) {
        attr_local = a.qname.substr(a.colon + 1);
        if (!lookup(a.qname.substr(0, a.colon), attr_ns)) return false;
        // Different spellings can mean the same attribute: a:x and b:x collide when both prefixes
        // are bound to the same address. The comparison of written names above can't see that.
        for (std::uint32_t j = 0; j < i; ++j) {
          if (list[j].name == attr_local && list[j].ns == attr_ns) return false;
        }
      }
      list[i++] = Attr{attr_local, attr_ns, a.value};
    }

    Node *node = nodes.take(1);
    *node = Node{nullptr, nullptr, local, uri, {}, list, count, true};
    if (open.empty()) {
      root = node;
    } else {
      append(node);
    }
    // An empty element is not pushed, so its declarations are dropped at once. When the root is
    // such an element, `open` stays empty and root_element() finishes right away.
    if (empty) {
      ns.resize(mark);
    } else {
      open.push_back(Open{name, node, nullptr, mark});
    }
    return true;
  }

  // At "</".
  bool end_tag() {
    p += 2;
    std::string_view name;
    std::size_t colon = 0;
    if (!qname(name, colon)) return false;
    skip_space();
    // Compares the names as written, prefix included; another prefix for the same namespace does
    // not close the element.
    if (p == end || *p != '>' || open.empty() || open.back().qname != name) return false;
    ++p;
    // Has to come before the pop, which discards the mark.
    ns.resize(open.back().ns_mark);
    open.pop_back();
    return true;
  }

  // At "<!--".
  bool comment() {
    p += 4;
    for (;;) {
      p = scan(p, kStopComment);
      if (p == end) return false;
      if (*p == '-') {
        if (end - p >= 2 && p[1] == '-') {
          // XML allows "--" in a comment only as part of its end, so "<!--a--->" is refused as
          // well.
          if (end - p < 3 || p[2] != '>') return false;
          p += 3;
          return true;
        }
        ++p;
      } else if (!step_special()) {
        return false;
      }
    }
  }

  // At "<?".
  bool processing_instruction() {
    p += 2;
    std::string_view target;
    std::size_t colon = 0;
    if (!qname(target, colon) || colon != std::string_view::npos) return false;
    // The target "xml" in any letter case is reserved. This also refuses a declaration anywhere
    // but at the very start, where read() takes it first.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
      return false;
    }
    if (starts("?>")) {
      p += 2;
      return true;
    }
    if (!skip_space()) return false;
    for (;;) {
      p = scan(p, kStopPi);
      if (p == end) return false;
      if (*p == '?') {
        ++p;
        if (p < end && *p == '>') {
          ++p;
          return true;
        }
      } else if (!step_special()) {
        return false;
      }
    }
  }

  // At "<![CDATA[".
  bool cdata() {
    p += 9;
    const char *start = p;
    bool plain = true;
    for (;;) {
      p = scan(p, kStopCdata);
      if (p == end) return false;
      if (*p == ']') {
        // A "]" that does not begin the end mark is content and is passed singly: "]]]>" yields
        // one "]" and then the end.
        if (end - p >= 3 && p[1] == ']' && p[2] == '>') break;
        ++p;
      } else if (*p == '\r') {
        plain = false;
        ++p;
      } else if (!step_special()) {
        return false;
      }
    }
    // An empty section leaves no node.
    if (p != start) add_text(start, p, plain, Decode::kCdata);
    p += 3;
    return true;
  }

  // `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>`, at its
  // first blank.
  bool declaration() {
    // Reads one key="value" pair with either quote and leaves the cursor after it. Values are
    // restricted to ASCII without "<" or "&".
    auto value = [&](std::string_view key, std::string_view &out) {
      if (!starts(key)) return false;
      p += key.size();
      skip_space();
      if (p == end || *p != '=') return false;
      ++p;
      skip_space();
      if (p == end || (*p != '"' && *p != '\'')) return false;
      const char quote = *p++;
      const char *start = p;
      while (p < end && *p != quote && static_cast<unsigned char>(*p) < 0x80 && *p != '<' && *p != '&') ++p;
      if (p == end || *p != quote) return false;
      out = std::string_view(start, static_cast<std::size_t>(p - start));
      ++p;
      return true;
    };
    auto lower_equals = [](std::string_view value, std::string_view lower) {
      if (value.size() != lower.size()) return false;
      for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] + 32) : value[i];
        if (c != lower[i]) return false;
      }
      return true;
    };
    std::string_view v;
    skip_space();
    if (!value("version", v) || v != "1.0") return false;
    // The order is fixed: version, encoding, standalone. An item without a blank before it is not
    // looked for, and the test for "?>" then fails on it.
    bool spaced = skip_space();
    if (spaced && starts("encoding")) {
      // The scanners read bytes as UTF-8, so a document that names another encoding is refused
      // here.
      if (!value("encoding", v) || !(lower_equals(v, "utf-8") || lower_equals(v, "utf8"))) return false;
      spaced = skip_space();
    }
    if (spaced && starts("standalone")) {
      if (!value("standalone", v) || (v != "yes" && v != "no")) return false;
      skip_space();
    }
    if (!starts("?>")) return false;
    p += 2;
    return true;
  }

  // White space, comments and processing instructions around the root.
  bool misc() {
    for (;;) {
      skip_space();
      if (starts("<!--")) {
        if (!comment()) return false;
      } else if (starts("<?")) {
        if (!processing_instruction()) return false;
      } else {
        // Anything else is left for the caller to judge, so true does not mean the end was
        // reached.
        return true;
      }
    }
  }

  // The root element and everything in it, at its "<".
  bool root_element() {
    // Nesting is kept in `open` and not in recursive calls, so depth costs no call stack. Each
    // round takes the text up to the next "<" and then the one construct that starts there.
    if (!start_tag()) return false;
    while (!open.empty()) {
      const char *start = p;
      bool plain = true;
      for (;;) {
        p = scan(p, kStopText);
        if (p == end) return false;
        const char c = *p;
        if (c == '<') break;
        if (c == '&') {
          std::uint32_t cp = 0;
          p = reference(p, end, cp);
          if (!p) return false;
          plain = false;
        } else if (c == '\r') {
          plain = false;
          ++p;
        } else if (c == ']') {
          if (end - p >= 3 && p[1] == ']' && p[2] == '>') return false;
          ++p;
        } else if (!step_special()) {
          return false;
        }
      }
      // Text made of nothing but white space also becomes a node.
      if (p != start) add_text(start, p, plain, Decode::kText);
      if (end - p < 2) return false;
      const char next = p[1];
      bool ok = false;
      if (next == '/') {
        ok = end_tag();
      } else if (next == '!') {
        // Other "<!" constructs leave `ok` false and end the read.
        if (starts("<!--")) {
          ok = comment();
        } else if (starts("<![CDATA[")) {
          ok = cdata();
        }
      } else if (next == '?') {
        ok = processing_instruction();
      } else {
        ok = start_tag();
      }
      if (!ok) return false;
    }
    return true;
  }

  // Parses one document and returns its root, or null when it is empty, too large or refused. The
  // tree of the previous read is invalid from here on, even when this read fails.
  const Node *read(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxDocument) return nullptr;
    nodes.reset();
    attrs.reset();
    open.clear();
    ns.clear();
    root = nullptr;
    // The buffer is reused unless it is too small or far too large. A document of 1,000,000 bytes
    // keeps one of up to 4,000,000 + 1,048,576 bytes.
    if (text_capacity < bytes.size() || text_capacity > 4 * bytes.size() + (std::size_t{1} << 20)) {
      text = std::make_unique_for_overwrite<char[]>(bytes.size());
      text_capacity = bytes.size();
    }
    text_end = text.get();
    p = bytes.data();
    end = p + bytes.size();
    if (starts("\xEF\xBB\xBF")) p += 3;
    // The blank tells a declaration from an instruction such as "<?xml-stylesheet", which misc()
    // handles.
    if (starts("<?xml") && end - p > 5 && is_space(p[5])) {
      p += 5;
      if (!declaration()) return nullptr;
    }
    // After the root, misc() must reach the end exactly, so trailing text or a second element
    // refuses the document.
    if (!misc() || p == end || *p != '<' || !root_element() || !misc() || p != end) return nullptr;
    return root;
  }
};

// ---- the limits both readers share ----

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Code units of a UTF-16 or UCS-4 text, each as one character: itself when
// ASCII, else "x".
std::string wide_view(std::string_view bytes, std::size_t unit, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() / unit);
  // An incomplete unit at the end is dropped.
  for (std::size_t i = 0; i + unit <= bytes.size(); i += unit) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      // Puts the most significant byte first in either order: for little-endian 3C 00 it reads 00,
      // then 3C, and gets "<".
      const auto b = static_cast<unsigned char>(bytes[big_endian ? i + k : i + unit - 1 - k]);
      value = (value << 8) | b;
    }
    out.push_back(value < 0x80 ? static_cast<char>(value) : 'x');
  }
  return out;
}

// EBCDIC: the characters markup is made of are the same in every code page.
std::string ebcdic_view(std::string_view bytes) {
  // Bytes without a case below stay "x", so the view is as long as the input.
  std::string out(bytes.size(), 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    switch (static_cast<unsigned char>(bytes[i])) {
      case 0x4C: out[i] = '<'; break;
      case 0x6E: out[i] = '>'; break;
      case 0x7E: out[i] = '='; break;
      case 0x7F: out[i] = '"'; break;
      case 0x7D: out[i] = '\''; break;
      case 0x61: out[i] = '/'; break;
      case 0x6F: out[i] = '?'; break;
      case 0x5A: out[i] = '!'; break;
      case 0x60: out[i] = '-'; break;
      case 0x40: out[i] = ' '; break;
      case 0x7A: out[i] = ':'; break;
      default: break;
    }
  }
  return out;
}

// Encodings in which every byte below 0x80 stands for its ASCII character.
bool ascii_transparent(const std::string &name) {
  static constexpr std::string_view kPrefixes[] = {"utf-8", "utf8", "us-ascii", "ascii", "iso-8859-", "iso8859-",
                                                   "iso_8859-", "latin", "windows-", "cp125", "koi8", "euc-",
                                                   "shift_jis", "shift-jis", "sjis", "gb2312", "gbk", "gb18030",
                                                   "big5", "tis-620", "macintosh"};
  // No declared encoding counts as transparent. Other names are matched by their beginning and
  // must already be lower case: "iso-8859-" covers "iso-8859-15".
  if (name.empty()) return true;
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// The encoding named by an XML declaration at the start, lower-cased.
std::string declared_encoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return {};
  const std::size_t end = text.find("?>");
  // Without a "?>" the end is npos, and the whole text is searched.
  const std::string_view declaration = text.substr(0, end);
  const std::size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return {};
  std::size_t i = declaration.find_first_of("\"'", key);
  if (i == std::string_view::npos) return {};
  // The value ends at the same kind of quote that opened it.
  const std::size_t close = declaration.find(declaration[i], i + 1);
  if (close == std::string_view::npos) return {};
  return lower_ascii(declaration.substr(i + 1, close - i - 1));
}

std::string iconv_view(std::string_view bytes, const std::string &encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  // An encoding iconv does not know leaves the bytes as they are.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string out;
  // UTF-8 needs at most four bytes for a character, and a character takes at least one byte in
  // most encodings; should the space still run out, the E2BIG case keeps what was converted.
  out.resize(bytes.size() * 4 + 16);
  char *in = const_cast<char *>(bytes.data());
  std::size_t in_left = bytes.size();
  char *to = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &to, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;
    // A sequence it cannot read: the parser stops there or reads on; the
    // rest is counted as it stands.
    const std::size_t done = out.size() - out_left;
    // iconv has moved `in` and `out_left` to where it failed, so the converted part is kept and
    // the unread bytes follow it.
    out.resize(done);
    out.append(in, in_left);
    iconv_close(cd);
    return out;
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// The document with markup characters as ASCII, as the full parser decodes
// it.
std::string markup_view(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  using namespace std::string_view_literals;
  // The four-byte patterns come first because FF FE 00 00 also begins with the two-byte mark FF
  // FE. The sv suffix keeps the zero bytes, at which a plain string literal would end.
  if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv)) return wide_view(bytes, 4, true);
  if (starts("\xFF\xFE\x00\x00"sv) || starts("\x3C\x00\x00\x00"sv)) return wide_view(bytes, 4, false);
  if (starts("\xFE\xFF"sv) || starts("\x00\x3C\x00\x3F"sv)) return wide_view(bytes, 2, true);
  if (starts("\xFF\xFE"sv) || starts("\x3C\x00\x3F\x00"sv)) return wide_view(bytes, 2, false);
  if (starts("\x4C\x6F\xA7\x94"sv)) return ebcdic_view(bytes);
  // The mark is removed so that declared_encoding() finds "<?xml" at the very start.
  const std::string_view text = starts("\xEF\xBB\xBF"sv) ? bytes.substr(3) : bytes;
  const std::string encoding = declared_encoding(text);
  if (ascii_transparent(encoding)) return std::string(text);
  return iconv_view(text, encoding);
}

// Numeric character references decoded where they stand for ASCII
// characters (an entity's value may write its markup so).
std::string decode_ascii_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 2 < text.size() && text[i + 1] == '#') {
      std::uint32_t cp = 0;
      const char *after = reference(text.data() + i, text.data() + text.size(), cp);
      if (after != nullptr) {
        out.push_back(cp < 0x80 ? static_cast<char>(cp) : 'x');
        // One short of the position after the ";", because the loop adds one.
        i = static_cast<std::size_t>(after - text.data()) - 1;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

struct Load {
  std::size_t attributes = 0;  // the most on one element
  std::size_t in_force = 0;    // the most namespace declarations in force
};

bool name_char(char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '>' && c != '/' && c != '<'; }

// Counts the markup of a text: every start tag's attributes (an "=" outside
// quotes each) and namespace declarations, and the declarations in force.
// With `keep_open`, no element ever closes.
Load measure(std::string_view v, bool keep_open) {
  Load load;
  struct Open {
    std::string_view name;
    std::size_t declarations;
  };
  std::vector<Open> open;
  std::size_t in_force = 0;
  std::size_t i = 0;
  auto skip_past = [&](std::size_t from, std::string_view end) {
    const std::size_t at = v.find(end, from);
    return at == std::string_view::npos ? v.size() : at + end.size();
  };
  while ((i = v.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = v.substr(i);
    if (rest.starts_with("<!--")) {
      i = skip_past(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skip_past(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skip_past(i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i += 2;  // a declaration: what its values hold is looked at below
    } else if (rest.starts_with("</")) {
      std::size_t j = i + 2;
      while (j < v.size() && name_char(v[j])) ++j;
      const std::string_view name = v.substr(i + 2, j - i - 2);
      // An end tag that does not match the innermost open element is ignored, so its declarations
      // keep counting.
      if (!keep_open && !open.empty() && open.back().name == name) {
        in_force -= open.back().declarations;
        open.pop_back();
      }
      i = j;
    } else {
      std::size_t j = i + 1;
      while (j < v.size() && name_char(v[j])) ++j;
      const std::string_view name = v.substr(i + 1, j - i - 1);
      std::size_t attributes = 0;
      std::size_t declarations = 0;
      bool empty = false;
      // Where the word before the next "=" begins; at the "=" it shows whether the attribute is a
      // declaration.
      std::size_t word_start = j;
      while (j < v.size() && v[j] != '>' && v[j] != '<') {
        const char c = v[j];
        if (c == '"' || c == '\'') {
          // A quoted value is skipped so that "=" or ">" in it is not counted as markup. It also
          // ends at "<", which lets the outer loop resume at a possible tag after an unclosed
          // quote.
          std::size_t close = j + 1;
          while (close < v.size() && v[close] != c && v[close] != '<') ++close;
          j = close < v.size() && v[close] == c ? close + 1 : close;
          word_start = j;
          continue;
        }
        if (c == '=') {
          ++attributes;
          std::string_view word = v.substr(word_start, j - word_start);
          while (!word.empty() && (word.front() == ' ' || word.front() == '\t' || word.front() == '\n' ||
                                   word.front() == '\r' || word.front() == '/')) {
            word.remove_prefix(1);
          }
          if (word.starts_with("xmlns")) ++declarations;
          word_start = j + 1;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
          // a blank before the name of the next attribute or its "="
        }
        empty = c == '/';
        ++j;
      }
      // Declarations of an empty element count towards the peak but are not carried on. A tag that
      // stops at "<" or at the end of the text is treated as left open.
      if (j < v.size() && v[j] == '>' && empty) {
        load.in_force = std::max(load.in_force, in_force + declarations);
      } else {
        open.push_back(Open{name, declarations});
        in_force += declarations;
        load.in_force = std::max(load.in_force, in_force);
      }
      load.attributes = std::max(load.attributes, attributes);
      i = j;
    }
  }
  return load;
}

// The internal subset of a DOCTYPE, or empty.
std::string_view internal_subset(std::string_view v) {
  const std::size_t doctype = v.find("<!DOCTYPE");
  if (doctype == std::string_view::npos) return {};
  std::size_t i = doctype + 9;
  // Quoted identifiers are jumped over, since they may contain "[" or ">".
  while (i < v.size() && v[i] != '[' && v[i] != '>') {
    if (v[i] == '"' || v[i] == '\'') {
      const std::size_t close = v.find(v[i], i + 1);
      i = close == std::string_view::npos ? v.size() : close;
    }
    ++i;
  }
  if (i >= v.size() || v[i] != '[') return {};
  const std::size_t start = i + 1;
  // A "]" inside quotes or a comment does not end the subset. If either is unterminated, the whole
  // rest is returned.
  for (i = start; i < v.size() && v[i] != ']'; ++i) {
    if (v[i] == '"' || v[i] == '\'') {
      const std::size_t close = v.find(v[i], i + 1);
      if (close == std::string_view::npos) return v.substr(start);
      i = close;
    } else if (v.substr(i).starts_with("<!--")) {
      const std::size_t close = v.find("-->", i + 4);
      if (close == std::string_view::npos) return v.substr(start);
      i = close + 2;
    }
  }
  return v.substr(start, i - start);
}

}  // namespace

// Returns the reason to refuse the document, or nullopt when it is within the limits.
std::optional<std::string> refusal(std::string_view bytes) {
  const std::string view = markup_view(bytes);
  Load load = measure(view, false);
  if (const std::string_view subset = internal_subset(view); !subset.empty()) {
    const std::string decoded = decode_ascii_references(subset);
    // Defaults would put attributes on elements whose start tags don't show them, so counting tags
    // could not account for them.
    if (decoded.find("<!ATTLIST") != std::string::npos) {
      return "the document's DTD declares attribute defaults, which feeds do not use";
    }
    for (std::size_t p = decoded.find('%'); p != std::string::npos; p = decoded.find('%', p + 1)) {
      // "%" before a blank is a declaration (<!ENTITY % name), and before a quote it is the end of
      // a value such as "50%". Followed by anything else it is taken as a reference like %name;.
      const char next = p + 1 < decoded.size() ? decoded[p + 1] : ' ';
      if (next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '"' && next != '\'') {
        return "the document's DTD uses parameter entities, which feeds do not use";
      }
    }
    // Entities may hold markup of their own, nested in each other.
    const Load entities = measure(decoded, true);
    // Attributes belong to a single element, so the larger count decides. Declarations are added,
    // because an entity may be expanded inside the document's most deeply nested element.
    load.attributes = std::max(load.attributes, entities.attributes);
    load.in_force += entities.in_force;
  }
  if (load.attributes > kMaxAttributesPerElement) {
    return "an element carries more than " + std::to_string(kMaxAttributesPerElement) + " attributes";
  }
  if (load.in_force > kMaxNamespacesInForce) {
    return "more than " + std::to_string(kMaxNamespacesInForce) + " namespace declarations are in force at once";
  }
  return std::nullopt;
}

// Defined here along with the destructor because the unique_ptr needs the complete State to create
// and destroy it.
Reader::Reader() : state_(std::make_unique<State>()) {}
Reader::~Reader() = default;

// The returned nodes belong to this Reader and last until its next read() or its destruction.
const Node *Reader::read(std::string_view bytes) { return state_->read(bytes); }

}  // namespace vc::tools::feed_xml
