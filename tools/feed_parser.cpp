/*
 * Turns the bytes of an RSS, RDF, Atom or JSON feed into one ParsedFeed and reads the dates in
 * them. parse_feed picks JSON or XML by the first significant character. XML goes to the quick
 * reader first and to libxml2 when that one gives no answer; both trees pass through the same
 * templates, which reach nodes through overloaded accessors, so each mapping rule is written once.
 * Dates of all formats go through parse_feed_date and come out as UTC seconds. An unreadable date
 * or length leaves its field unset and does not fail the document.
 */
#include "tools/feed_parser.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "tools/feed_xml.h"

namespace vc::tools {
namespace {

// ---------------------------------------------------------------- dates

// Reads exactly `count` digits at `pos`.
bool read_digits(std::string_view text, std::size_t &pos, std::size_t count, std::int64_t &out) {
  // `pos` and `out` change only on success. The callers ask for two digits at a time, so the value
  // cannot overflow.
  if (pos + count > text.size()) return false;
  std::int64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!is_ascii_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

// Reads one to `max` digits at `pos`.
bool read_some_digits(std::string_view text, std::size_t &pos, std::size_t max, std::int64_t &out,
                      std::size_t *count = nullptr) {
  // Digits beyond `max` stay in the text for the caller's next check: with a max of 2, "123" gives
  // 12 and leaves "3". The largest max in use is 9, well inside 64 bits.
  std::size_t n = 0;
  std::int64_t value = 0;
  while (pos + n < text.size() && n < max && is_ascii_digit(text[pos + n])) {
    value = value * 10 + (text[pos + n] - '0');
    ++n;
  }
  if (n == 0) return false;
  pos += n;
  out = value;
  if (count) *count = n;
  return true;
}

// May leave `pos` at the end of the text, so callers test it again before they index.
void skip_blanks(std::string_view text, std::size_t &pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) ++pos;
}

// The month must be 1 to 12, as it indexes the table unchecked. By the Gregorian rule 2000 has a
// 29 February and 1900 has none.
unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

// The parts as written, in local time. The parsers fill them in and assemble judges whether they
// make a real date and time.
struct Fields {
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
  std::int64_t offset_minutes = 0;  // local time minus UTC
};

// Checks the parts and folds them into seconds since 1970-01-01 UTC. The offset is subtracted:
// 2024-01-01 00:30 at +05:30 (330 minutes) becomes 2023-12-31 19:00 UTC.
std::optional<FeedDateTime> assemble(const Fields &f) {
  // The month is tested before the day, because the chain then stops before days_in_month could
  // read outside its table.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, static_cast<unsigned>(f.month))) {
    return std::nullopt;
  }
  if (f.hour > 24 || f.minute > 59 || f.second > 60) return std::nullopt;
  // 24:00:00 passes as the end of a day, and the sum below carries it into the next date; 24:00:01
  // is refused.
  if (f.hour == 24 && (f.minute != 0 || f.second != 0 || f.nanos != 0)) return std::nullopt;
  if (f.offset_minutes <= -24 * 60 || f.offset_minutes >= 24 * 60) return std::nullopt;
  FeedDateTime out;
  // Second 60 is stored as 59 with the flag set, so 2016-12-31T23:59:60Z gives 1483228799 and does
  // not spill into the next day.
  const bool leap = f.second == 60;
  out.seconds = days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) * 86400 +
                f.hour * 3600 + f.minute * 60 + (leap ? 59 : f.second) - f.offset_minutes * 60;
  out.nanoseconds = f.nanos;
  out.leap_second = leap;
  return out;
}

// "Z", "+05:30", "+0530", "-05", or nothing (UTC).
bool read_numeric_zone(std::string_view text, std::size_t &pos, std::int64_t &offset) {
  if (pos >= text.size()) {
    offset = 0;
    return true;
  }
  const char c = text[pos];
  if (c == 'Z' || c == 'z') {
    ++pos;
    offset = 0;
    return true;
  }
  if (c != '+' && c != '-') return false;
  ++pos;
  std::int64_t hours = 0, minutes = 0;
  if (!read_digits(text, pos, 2, hours)) return false;
  if (pos < text.size() && text[pos] == ':') ++pos;
  // The minutes may be left out, but a digit here must be the first of two: "+05" is 300 minutes,
  // "+05:30" is 330, and "+053" fails.
  if (pos < text.size() && is_ascii_digit(text[pos]) && !read_digits(text, pos, 2, minutes)) return false;
  if (minutes > 59) return false;
  offset = (hours * 60 + minutes) * (c == '-' ? -1 : 1);
  return true;
}

// Reads dates that begin with the year, down to year and month alone: "2024-05" becomes 1 May. A
// time needs at least hour and minute, and a zone is looked for only after a time. Text left over
// at the end fails the whole reading.
std::optional<FeedDateTime> parse_iso_date(std::string_view text) {
  Fields f;
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::size_t year_digits = 0;
  // Fewer than four digits are not taken as a year. The cap of nine keeps the later sum of seconds
  // well inside 64 bits.
  if (!read_some_digits(text, pos, 9, f.year, &year_digits) || year_digits < 4) return std::nullopt;
  if (negative) f.year = -f.year;
  if (pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  if (!read_digits(text, pos, 2, f.month)) return std::nullopt;
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    if (!read_digits(text, pos, 2, f.day)) return std::nullopt;
  } else {
    f.day = 1;
  }
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == 't' || text[pos] == ' ')) {
    ++pos;
    if (!read_digits(text, pos, 2, f.hour)) return std::nullopt;
    if (pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    if (!read_digits(text, pos, 2, f.minute)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!read_digits(text, pos, 2, f.second)) return std::nullopt;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        std::uint32_t nanos = 0;
        std::size_t digits = 0;
        while (pos < text.size() && is_ascii_digit(text[pos])) {
          // Digits after the ninth are stepped over, which truncates the fraction and keeps
          // `nanos` below one billion.
          if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
          ++digits;
          ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction up to nanoseconds: ".5" starts as 5 and after eight rounds is
        // 500000000.
        for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
        f.nanos = nanos;
      }
    }
    // Allows a blank before the zone, as in "2024-05-06 10:00:00 +0200".
    skip_blanks(text, pos);
    if (!read_numeric_zone(text, pos, f.offset_minutes)) return std::nullopt;
  }
  skip_blanks(text, pos);
  if (pos != text.size()) return std::nullopt;
  return assemble(f);
}

// Returns 1 to 12, or 0 when nothing matches. Only the first three letters count, in either case,
// so "Sept" and "SEPTEMBER" both give 9.
int month_from_name(std::string_view name) {
  static constexpr const char *kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  if (name.size() < 3) return 0;
  const std::string lower = ascii_lower(name.substr(0, 3));
  for (int i = 0; i < 12; ++i) {
    if (lower == kMonths[i]) return i + 1;
  }
  return 0;
}

// Zone names of RFC 822 and the common ones feeds use beside them.
std::optional<std::int64_t> named_zone(std::string_view name) {
  // The result is in minutes, local time minus UTC, as Fields wants it: "EST" gives -300. An
  // unknown name gives nullopt and not zero, so that it is not mistaken for UTC.
  const std::string z = ascii_lower(name);
  struct Zone {
    const char *name;
    int hours;
  };
  static constexpr Zone kZones[] = {{"ut", 0},   {"utc", 0},  {"gmt", 0},  {"z", 0},    {"est", -5}, {"edt", -4},
                                    {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto &zone : kZones) {
    if (z == zone.name) return zone.hours * 60;
  }
  // Military zones: A-I = -1..-9, K-M = -10..-12, N-Y = +1..+12 (RFC 1123
  // readers treat them as unknown; "Z" is UTC above).
  if (z.size() == 1 && z[0] >= 'a' && z[0] <= 'y' && z[0] != 'j') {
    const char c = z[0];
    // The alphabet is split where J is left out: "i" gives -9 hours, "k" goes on at -10, "n"
    // starts over at +1 and "y" ends at +12.
    if (c <= 'i') return -(c - 'a' + 1) * 60;
    if (c <= 'm') return -(c - 'k' + 10) * 60;
    return (c - 'n' + 1) * 60;
  }
  return std::nullopt;
}

// Reads day, month name, year and an optional time, as in "Mon, 06 Sep 2021 10:00:00 +0200".
// Hyphens around the month are accepted too ("06-Sep-2021"), and a date without a time means
// midnight UTC.
std::optional<FeedDateTime> parse_rfc822_date(std::string_view text) {
  Fields f;
  std::size_t pos = 0;
  skip_blanks(text, pos);
  // An optional weekday name and comma.
  if (pos < text.size() && !is_ascii_digit(text[pos])) {
    // The weekday is skipped without being compared with the date, so a wrong one does no harm.
    while (pos < text.size() && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z'))) {
      ++pos;
    }
    if (pos < text.size() && text[pos] == ',') ++pos;
    skip_blanks(text, pos);
  }
  if (!read_some_digits(text, pos, 2, f.day)) return std::nullopt;
  skip_blanks(text, pos);
  if (pos < text.size() && text[pos] == '-') ++pos;
  const std::size_t month_start = pos;
  while (pos < text.size() && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z'))) ++pos;
  f.month = month_from_name(text.substr(month_start, pos - month_start));
  if (f.month == 0) return std::nullopt;
  skip_blanks(text, pos);
  if (pos < text.size() && text[pos] == '-') ++pos;
  std::size_t year_digits = 0;
  if (!read_some_digits(text, pos, 4, f.year, &year_digits)) return std::nullopt;
  if (year_digits == 2) {
    // Two-digit years turn at 50: 49 becomes 2049 and 50 becomes 1950. Years of one or three
    // digits are refused.
    f.year += f.year < 50 ? 2000 : 1900;
  } else if (year_digits != 4) {
    return std::nullopt;
  }
  skip_blanks(text, pos);
  if (pos < text.size() && is_ascii_digit(text[pos])) {
    // The hour may have one digit ("9:05"); minutes and seconds need two.
    if (!read_some_digits(text, pos, 2, f.hour)) return std::nullopt;
    if (pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    if (!read_digits(text, pos, 2, f.minute)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!read_digits(text, pos, 2, f.second)) return std::nullopt;
    }
    skip_blanks(text, pos);
    if (pos < text.size()) {
      if (text[pos] == '+' || text[pos] == '-') {
        const char sign = text[pos++];
        std::int64_t hhmm = 0;
        std::size_t digits = 0;
        if (!read_some_digits(text, pos, 4, hhmm, &digits)) return std::nullopt;
        // Up to two digits are hours alone, three or four are hours and minutes run together: "+2"
        // is two hours, "-0730" splits into 7 and 30, "+530" into 5 and 30.
        std::int64_t hours = digits <= 2 ? hhmm : hhmm / 100;
        std::int64_t minutes = digits <= 2 ? 0 : hhmm % 100;
        if (pos < text.size() && text[pos] == ':' && digits <= 2) {
          ++pos;
          if (!read_digits(text, pos, 2, minutes)) return std::nullopt;
        }
        if (minutes > 59) return std::nullopt;
        f.offset_minutes = (hours * 60 + minutes) * (sign == '-' ? -1 : 1);
      } else {
        const std::size_t zone_start = pos;
        while (pos < text.size() && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z'))) {
          ++pos;
        }
        auto zone = named_zone(text.substr(zone_start, pos - zone_start));
        // A zone that cannot be read fails the whole date, since reading it as UTC could shift the
        // moment by hours.
        if (!zone) return std::nullopt;
        f.offset_minutes = *zone;
        // "GMT+2" and the like are read as the bare zone name followed by
        // nothing we trust; refuse them rather than guess.
      }
    }
  }
  skip_blanks(text, pos);
  // Anything after the zone refuses the date, a remark in brackets included.
  if (pos != text.size()) return std::nullopt;
  return assemble(f);
}

// ---------------------------------------------------------------- XML

constexpr const char *kAtom10Ns = "http://www.w3.org/2005/Atom";
// These addresses are compared as exact strings, trailing slash and scheme included; only the
// content module gets the looser test below.
constexpr const char *kAtom03Ns = "http://purl.org/atom/ns#";
constexpr const char *kRss10Ns = "http://purl.org/rss/1.0/";
constexpr const char *kRss090Ns = "http://my.netscape.com/rdf/simple/0.9/";
constexpr const char *kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// The content module's address as feeds write it: with or without the
// trailing slash, over http or https.
bool is_content_ns(std::string_view ns) {
  if (ns.starts_with("https://")) {
    ns.remove_prefix(8);
  } else if (ns.starts_with("http://")) {
    ns.remove_prefix(7);
  } else {
    return false;
  }
  if (ns.ends_with('/')) ns.remove_suffix(1);
  return ns == "purl.org/rss/1.0/modules/content";
}
// The default namespaces some RSS 2.0 feeds give their elements.
constexpr std::string_view kRss2Namespaces[] = {"http://backend.userland.com/rss2",
                                                "http://blogs.law.harvard.edu/tech/rss"};
constexpr const char *kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr const char *kMediaNs = "http://search.yahoo.com/mrss/";
constexpr const char *kItunesNs = "http://www.itunes.com/dtds/podcast-1.0.dtd";
constexpr const char *kXhtmlNs = "http://www.w3.org/1999/xhtml";

// The parser context does not own the document it hands out, so each needs a deleter of its own.
struct DocFree {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct CtxtFree {
  void operator()(xmlParserCtxt *ctxt) const { xmlFreeParserCtxt(ctxt); }
};

const char *as_chars(const xmlChar *text) { return reinterpret_cast<const char *>(text); }

// A missing name or namespace reads as an empty view, which spares the comparisons a null test.
// The views point into the tree and must not outlive it.
std::string_view local_name(const xmlNode *node) { return node->name ? as_chars(node->name) : ""; }
std::string_view ns_of(const xmlNode *node) { return node->ns && node->ns->href ? as_chars(node->ns->href) : ""; }

bool is_element(const xmlNode *node) { return node->type == XML_ELEMENT_NODE; }
const xmlNode *first_child(const xmlNode *node) { return node->children; }
const xmlNode *next_sibling(const xmlNode *node) { return node->next; }

// The same for the quick reader's tree (see feed_xml.h): the mapping below
// reads either tree through these.
using QuickNode = const feed_xml::Node *;
// The templates below find these overloads by ordinary lookup where they are defined, so an
// accessor for either tree has to stand above the first template that calls it.
std::string_view local_name(QuickNode node) { return node->name; }
std::string_view ns_of(QuickNode node) { return node->ns; }
bool is_element(QuickNode node) { return node->element; }
QuickNode first_child(QuickNode node) { return node->first_child; }
QuickNode next_sibling(QuickNode node) { return node->next; }

// Whether an element has the local name and namespace ("" for none).
template <class Node>
bool is(Node node, std::string_view ns, std::string_view name) {
  return is_element(node) && local_name(node) == name && ns_of(node) == ns;
}

// The text of an element: its character data, with entity references that
// were not replaced kept as written, and the text of nested elements.
void append_text(const xmlNode *node, std::string &out) {
  // Walks the children in document order, so "a", a nested element holding "b", and "c" give
  // "abc". Comments and processing instructions fall to the default and add nothing.
  for (const xmlNode *child = node->children; child; child = child->next) {
    switch (child->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (child->content) out.append(as_chars(child->content));
        break;
      case XML_ENTITY_REF_NODE:
        // An undeclared name such as nbsp gets here through the empty entity that
        // entity_or_placeholder adds, and is written back as "&nbsp;".
        out.push_back('&');
        out.append(local_name(child));
        out.push_back(';');
        break;
      case XML_ELEMENT_NODE:
        append_text(child, out);
        break;
      default:
        break;
    }
  }
}

// Has to give the same text as the libxml2 version above, because feed_diff_fuzz compares feeds
// built from both trees.
void append_text(QuickNode node, std::string &out) {
  for (QuickNode child = node->first_child; child; child = child->next) {
    if (child->element) {
      append_text(child, out);
    } else {
      out.append(child->text);
    }
  }
}

template <class Node>
std::string text_of(Node node) {
  std::string out;
  append_text(node, out);
  return out;
}

// Returns the first match. Without `ns` the attribute must have no namespace, so a prefixed url
// does not answer for a plain one. An empty value is an empty string, a missing attribute nullopt.
std::optional<std::string> attribute(const xmlNode *node, const char *name, const char *ns = nullptr) {
  for (const xmlAttr *attr = node->properties; attr; attr = attr->next) {
    if (!attr->name || std::strcmp(as_chars(attr->name), name) != 0) continue;
    const bool attr_has_ns = attr->ns && attr->ns->href;
    if (ns ? !(attr_has_ns && std::strcmp(as_chars(attr->ns->href), ns) == 0) : attr_has_ns) continue;
    std::string value;
    // Entity references are not replaced, so one value can be split over several child nodes; they
    // are joined here.
    for (const xmlNode *child = attr->children; child; child = child->next) {
      if (child->type == XML_TEXT_NODE && child->content) {
        value.append(as_chars(child->content));
      } else if (child->type == XML_ENTITY_REF_NODE) {
        value.append("&").append(local_name(child)).append(";");
      }
    }
    return value;
  }
  return std::nullopt;
}

// Keeps the rule of the libxml2 version: an empty `ns` asks for an attribute without a namespace.
std::optional<std::string> attribute(QuickNode node, std::string_view name, std::string_view ns = {}) {
  for (std::uint32_t i = 0; i < node->attr_count; ++i) {
    const feed_xml::Attr &attr = node->attrs[i];
    if (attr.name == name && attr.ns == ns) return std::string(attr.value);
  }
  return std::nullopt;
}

// The whole trimmed text must be a decimal number that fits 64 bits: " 1024 " gives 1024, while
// "12 MB", "-1", an empty text and an overflow give nullopt.
std::optional<std::uint64_t> parse_length(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  const std::string_view t = trim_unicode(*text);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

template <class Node>
std::optional<FeedDateTime> date_of(Node node) {
  return parse_feed_date(text_of(node));
}

// The markup inside an element, serialised (Atom's xhtml content: the
// children of its one div). The quick reader's tree does not serialise:
// such a document is read again with libxml2.
std::optional<std::string> inner_markup(QuickNode) { return std::nullopt; }

// With no xhtml div among its children, the element itself is the container. A failed buffer
// allocation yields the plain text, so unlike the quick tree's version this one returns a value in
// every case.
std::optional<std::string> inner_markup(const xmlNode *node) {
  const xmlNode *container = node;
  for (const xmlNode *child = node->children; child; child = child->next) {
    if (is(child, kXhtmlNs, "div")) {
      container = child;
      break;
    }
  }
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  if (!buffer) return text_of(node);
  for (xmlNode *child = container->children; child; child = child->next) {
    xmlNodeDump(buffer.get(), node->doc, child, 0, 0);
  }
  return std::string(as_chars(xmlBufferContent(buffer.get())), static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

template <class Node>
void read_media(Node node, std::vector<FeedMedia> &media, std::optional<std::string> &thumbnail) {
  // A group hands its children a thumbnail slot of its own, so a picture meant for the group is
  // not taken for one of the whole item until the group is done.
  if (is(node, kMediaNs, "group")) {
    std::optional<std::string> group_thumbnail;
    std::optional<std::string> group_title, group_description;
    // Marks where this group's media begin, so that its defaults do not reach media read earlier.
    const std::size_t first = media.size();
    for (Node child = first_child(node); child; child = next_sibling(child)) {
      if (is(child, kMediaNs, "title")) group_title = text_of(child);
      if (is(child, kMediaNs, "description")) group_description = text_of(child);
      read_media(child, media, group_thumbnail);
    }
    // Runs after the last child, so a title placed behind the media still counts. A medium's own
    // values win: in a group titled "A", a medium titled "B" keeps "B".
    for (std::size_t i = first; i < media.size(); ++i) {
      if (!media[i].title) media[i].title = group_title;
      if (!media[i].description) media[i].description = group_description;
      if (!media[i].thumbnail) media[i].thumbnail = group_thumbnail;
    }
    if (!thumbnail) thumbnail = group_thumbnail;
    return;
  }
  if (is(node, kMediaNs, "thumbnail")) {
    if (!thumbnail) thumbnail = attribute(node, "url");
    return;
  }
  if (!is(node, kMediaNs, "content")) return;
  auto url = attribute(node, "url");
  if (!url) return;
  FeedMedia m;
  m.url = std::move(*url);
  m.type = attribute(node, "type");
  m.length = parse_length(attribute(node, "fileSize"));
  m.medium = attribute(node, "medium");
  m.duration = attribute(node, "duration");
  for (Node child = first_child(node); child; child = next_sibling(child)) {
    if (is(child, kMediaNs, "title")) m.title = text_of(child);
    if (is(child, kMediaNs, "description")) m.description = text_of(child);
    // The first thumbnail wins, while a repeated title or description replaces the one before.
    // This thumbnail stays with its medium and is not passed up to the caller.
    if (is(child, kMediaNs, "thumbnail") && !m.thumbnail) m.thumbnail = attribute(child, "url");
  }
  media.push_back(std::move(m));
}

// The elements every RSS version and RSS 1.0 module share.
template <class Node>
class RssReader {
 public:
  RssReader(std::string_view core_ns) : core_ns_(core_ns) {}

  // Elements with no namespace count as core ones too, even when the root has a namespace.
  bool core(Node node, std::string_view name) const {
    return is_element(node) && local_name(node) == name && (ns_of(node) == core_ns_ || ns_of(node).empty());
  }

  // One pass over the direct children. Where several elements can fill a single field, the first
  // in document order wins, whichever it is; links, authors and items are collected.
  void read_channel(Node channel, ParsedFeed &feed) const {
    for (Node n = first_child(channel); n; n = next_sibling(n)) {
      if (!is_element(n)) continue;
      if (core(n, "title") && !feed.title) {
        feed.title = text_of(n);
      } else if (core(n, "link")) {
        feed.links.push_back(FeedLink{text_of(n), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
      } else if (core(n, "description") && !feed.description) {
        feed.description = text_of(n);
      } else if (core(n, "language") || is(n, kDcNs, "language")) {
        if (!feed.language) feed.language = text_of(n);
      } else if (core(n, "image")) {
        for (Node c = first_child(n); c; c = next_sibling(c)) {
          if (core(c, "url") && !feed.logo) feed.logo = text_of(c);
        }
      } else if (core(n, "lastBuildDate") || is(n, kDcNs, "date")) {
        // A date that does not parse leaves the slot empty, so a later date element can still fill
        // it.
        if (!feed.updated) feed.updated = date_of(n);
      } else if (core(n, "pubDate")) {
        if (!feed.updated) feed.updated = date_of(n);
      } else if (is(n, kAtom10Ns, "link")) {
        add_atom_link(n, feed.links);
      } else if (core(n, "managingEditor") || is(n, kDcNs, "creator") || is(n, kItunesNs, "author")) {
        feed.authors.push_back(FeedPerson{text_of(n), std::nullopt, std::nullopt});
      } else if (is(n, kItunesNs, "image")) {
        if (!feed.logo) feed.logo = attribute(n, "href");
      } else if (is(n, kItunesNs, "summary") || is(n, kItunesNs, "subtitle")) {
        if (!feed.description) feed.description = text_of(n);
      } else if (core(n, "item")) {
        feed.entries.push_back(read_item(n));
      }
    }
  }

  // One pass over the item's children; the id and the shared thumbnail are settled only after it,
  // when all links and media are known.
  FeedEntry read_item(Node item) const {
    FeedEntry entry;
    std::optional<std::string> guid;
    std::optional<std::string> thumbnail;
    for (Node n = first_child(item); n; n = next_sibling(n)) {
      if (!is_element(n)) continue;
      if (core(n, "title")) {
        if (!entry.title) entry.title = text_of(n);
      } else if (core(n, "link")) {
        entry.links.push_back(FeedLink{text_of(n), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
      } else if (is(n, kAtom10Ns, "link")) {
        add_atom_link(n, entry.links);
      } else if (core(n, "description")) {
        if (!entry.summary) entry.summary = text_of(n);
      } else if (is_element(n) && local_name(n) == "encoded" && is_content_ns(ns_of(n))) {
        if (!entry.content) entry.content = FeedContent{text_of(n), std::string("html"), std::nullopt};
      } else if (core(n, "guid")) {
        if (!guid) guid = text_of(n);
      } else if (core(n, "pubDate") || is(n, kDcNs, "date")) {
        if (!entry.published) entry.published = date_of(n);
      } else if (is(n, kAtom10Ns, "updated")) {
        if (!entry.updated) entry.updated = date_of(n);
      } else if (core(n, "author") || is(n, kDcNs, "creator") || is(n, kItunesNs, "author")) {
        entry.authors.push_back(FeedPerson{text_of(n), std::nullopt, std::nullopt});
      } else if (core(n, "category") || is(n, kDcNs, "subject")) {
        entry.categories.push_back(text_of(n));
      } else if (core(n, "enclosure")) {
        if (auto url = attribute(n, "url")) {
          FeedMedia m;
          m.url = std::move(*url);
          m.type = attribute(n, "type");
          m.length = parse_length(attribute(n, "length"));
          entry.media.push_back(std::move(m));
        }
      } else if (is(n, kItunesNs, "summary")) {
        if (!entry.summary) entry.summary = text_of(n);
      } else if (is(n, kItunesNs, "duration")) {
        if (!entry.media.empty() && !entry.media.back().duration) entry.media.back().duration = text_of(n);
      } else if (is(n, kItunesNs, "image")) {
        if (!thumbnail) thumbnail = attribute(n, "href");
      } else if (ns_of(n) == kMediaNs) {
        read_media(n, entry.media, thumbnail);
      }
    }
    // The item's thumbnail goes to each medium that has none of its own.
    if (thumbnail) {
      for (auto &m : entry.media) {
        if (!m.thumbnail) m.thumbnail = thumbnail;
      }
    }
    // The id is the guid, or else rdf:about, or else the address of the first link. With none of
    // these it stays empty.
    if (guid) {
      entry.id = std::move(*guid);
    } else if (auto about = attribute(item, "about", kRdfNs)) {
      entry.id = std::move(*about);
    } else if (!entry.links.empty()) {
      entry.id = entry.links.front().href;
    }
    return entry;
  }

  // A link without an address is skipped. Atom links keep their rel here, while the links RSS
  // itself defines are stored without one.
  static void add_atom_link(Node n, std::vector<FeedLink> &links) {
    auto href = attribute(n, "href");
    if (!href) return;
    links.push_back(FeedLink{std::move(*href), attribute(n, "rel"), attribute(n, "type"), attribute(n, "title"),
                             parse_length(attribute(n, "length"))});
  }

 private:
  // A view into the tree or a constant, which must outlive the reader; map_feed uses the reader up
  // while both still exist.
  std::string_view core_ns_;
};

// `declined` is set when the document needs what only libxml2's tree gives.
template <class Node>
class AtomReader {
 public:
  // The namespace is fixed here, so atom() matches elements of one Atom version only. `declined`
  // is kept by reference, which lets the const methods set it, and must outlive the reader.
  AtomReader(bool v03, bool &declined) : v03_(v03), ns_(v03 ? kAtom03Ns : kAtom10Ns), declined_(declined) {}

  bool atom(Node node, std::string_view name) const { return is(node, ns_, name); }

  // A text construct: html and text as their character data, xhtml as the
  // markup inside its div; Atom 0.3's base64 mode decoded is not attempted
  // (its text is kept).
  std::string text_construct(Node node) const {
    const auto type = attribute(node, "type");
    const auto mode = attribute(node, "mode");
    // Markup is announced by the type "xhtml", by an XML media type such as "image/svg+xml", or in
    // Atom 0.3 by the mode "xml".
    if ((type && *type == "xhtml") || (v03_ && mode && *mode == "xml") ||
        (type && (type->ends_with("+xml") || type->ends_with("/xml")))) {
      auto markup = inner_markup(node);
      // Happens on the quick tree only. The empty text returned next goes no further, since
      // read_quick drops the whole feed once the flag is set.
      if (!markup) declined_ = true;
      return std::move(markup).value_or("");
    }
    return text_of(node);
  }

  // A repeated child replaces the one before. The name "url" for the address is accepted in Atom
  // 0.3 only.
  FeedPerson person(Node node) const {
    FeedPerson p;
    for (Node c = first_child(node); c; c = next_sibling(c)) {
      if (atom(c, "name")) p.name = text_of(c);
      if (atom(c, "email")) p.email = text_of(c);
      if (atom(c, "uri") || (v03_ && atom(c, "url"))) p.uri = text_of(c);
    }
    return p;
  }

  // Adds the link when it has an address; returns it, or nullptr.
  const FeedLink *add_link(Node n, std::vector<FeedLink> &links) const {
    auto href = attribute(n, "href");
    if (!href) return nullptr;
    auto rel = attribute(n, "rel");
    links.push_back(FeedLink{std::move(*href), std::move(rel), attribute(n, "type"), attribute(n, "title"),
                             parse_length(attribute(n, "length"))});
    // The pointer goes into the vector and is invalid once that grows; read_entry is done with it
    // before it adds another link.
    return &links.back();
  }

  // The Atom 0.3 names (tagline, modified) are tried beside the 1.0 ones whatever the version, as
  // atom() has already tied them to the right namespace.
  void read_feed(Node root, ParsedFeed &feed) const {
    for (Node n = first_child(root); n; n = next_sibling(n)) {
      if (!is_element(n)) continue;
      if (atom(n, "title")) {
        if (!feed.title) feed.title = text_construct(n);
      } else if (atom(n, "subtitle") || atom(n, "tagline")) {
        if (!feed.description) feed.description = text_construct(n);
      } else if (atom(n, "link")) {
        add_link(n, feed.links);
      } else if (atom(n, "id")) {
        if (!feed.id) feed.id = text_of(n);
      } else if (atom(n, "updated") || atom(n, "modified")) {
        if (!feed.updated) feed.updated = date_of(n);
      } else if (atom(n, "icon")) {
        if (!feed.icon) feed.icon = text_of(n);
      } else if (atom(n, "logo")) {
        if (!feed.logo) feed.logo = text_of(n);
      } else if (atom(n, "author")) {
        feed.authors.push_back(person(n));
      } else if (atom(n, "entry")) {
        feed.entries.push_back(read_entry(n));
      }
    }
    // The language comes from xml:lang on the root element; the attribute is not looked up on
    // entries.
    if (auto lang = attribute(root, "lang", "http://www.w3.org/XML/1998/namespace")) feed.language = lang;
  }

  // The id is the text of the id element alone; no link stands in for it as in RssReader.
  FeedEntry read_entry(Node node) const {
    FeedEntry entry;
    std::optional<std::string> thumbnail;
    for (Node n = first_child(node); n; n = next_sibling(n)) {
      if (!is_element(n)) continue;
      if (atom(n, "id")) {
        entry.id = text_of(n);
      } else if (atom(n, "title")) {
        if (!entry.title) entry.title = text_construct(n);
      } else if (atom(n, "link")) {
        const FeedLink *link = add_link(n, entry.links);
        // An enclosure is stored twice, as a link and as a medium, so both lists are complete on
        // their own.
        if (link && link->rel && *link->rel == "enclosure") {
          FeedMedia m;
          m.url = link->href;
          m.type = link->type;
          m.length = link->length;
          m.title = link->title;
          entry.media.push_back(std::move(m));
        }
      } else if (atom(n, "content")) {
        if (!entry.content) {
          FeedContent content;
          content.type = attribute(n, "type");
          content.src = attribute(n, "src");
          // With a src the content lies at another address, so the element's own text is not read
          // as the body.
          if (!content.src) content.body = text_construct(n);
          entry.content = std::move(content);
        }
      } else if (atom(n, "summary")) {
        if (!entry.summary) entry.summary = text_construct(n);
      } else if (atom(n, "published") || atom(n, "issued")) {
        if (!entry.published) entry.published = date_of(n);
      } else if (atom(n, "updated") || atom(n, "modified")) {
        if (!entry.updated) entry.updated = date_of(n);
      } else if (atom(n, "author")) {
        entry.authors.push_back(person(n));
      } else if (atom(n, "category")) {
        if (auto term = attribute(n, "term")) entry.categories.push_back(std::move(*term));
      } else if (ns_of(n) == kMediaNs) {
        read_media(n, entry.media, thumbnail);
      }
    }
    if (thumbnail) {
      for (auto &m : entry.media) {
        if (!m.thumbnail) m.thumbnail = thumbnail;
      }
    }
    return entry;
  }

 private:
  bool v03_;
  std::string_view ns_;
  bool &declined_;
};

// Parse-time behaviour shared by every document: recover from errors, never
// touch the network, substitute no entities, load no DTD, print nothing.
constexpr int kXmlOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                            XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_NOXINCNODE;

// Refuses every external resource a document names: entities, DTDs.
xmlParserInputPtr no_external_entities(const char *, const char *, xmlParserCtxtPtr) { return nullptr; }

// Swallows the report only. libxml2 still keeps the last error in the context, where read_full
// fetches its message.
void ignore_error(void *, xmlErrorPtr) {}

// An entity the document does not declare (the HTML "&nbsp;" that many feeds
// use) is declared on the spot with no content, so that its reference stays
// in the tree, and in the text as written, instead of being dropped.
xmlEntityPtr entity_or_placeholder(void *user_data, const xmlChar *name) {
  // Declared and predefined entities such as "amp" are answered in the usual way.
  if (xmlEntityPtr known = xmlSAX2GetEntity(user_data, name)) return known;
  auto *ctxt = static_cast<xmlParserCtxtPtr>(user_data);
  // Inside the DTD an unknown entity stays unknown; the placeholder is meant for references in the
  // document itself.
  if (!ctxt || ctxt->inSubset != 0 || !ctxt->myDoc) return nullptr;
  xmlDocPtr doc = ctxt->myDoc;
  // An entity has to live in an internal subset. A document without a DOCTYPE has none, so one is
  // made under the root's name.
  if (!doc->intSubset) {
    const xmlNode *root = xmlDocGetRootElement(doc);
    if (!root || !xmlCreateIntSubset(doc, root->name, nullptr, nullptr)) return nullptr;
  }
  return xmlAddDocEntity(doc, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, BAD_CAST "");
}

// libxml2 ends its messages with a line break, which would otherwise end up inside the error text.
std::string trimmed_message(const char *message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The model of a feed from its root element, read from either tree.
template <class Node>
Result<ParsedFeed> map_feed(Node root, bool &declined) {
  ParsedFeed feed;
  const std::string_view name = local_name(root);
  const std::string_view ns = ns_of(root);
  // An rss root in a namespace not listed is not taken as RSS and runs on to the error at the end.
  if (name == "rss" && (ns.empty() || std::find(std::begin(kRss2Namespaces), std::end(kRss2Namespaces), ns) !=
                                           std::end(kRss2Namespaces))) {
    const auto version = attribute(root, "version").value_or("2.0");
    // A missing version and any other than these two count as 2.0, so "0.93" does as well.
    feed.format = version == "0.91" ? FeedFormat::kRss091 : version == "0.92" ? FeedFormat::kRss092 : FeedFormat::kRss20;
    RssReader<Node> reader(ns);
    for (Node n = first_child(root); n; n = next_sibling(n)) {
      // Only the first channel is read. An rss root without one still succeeds and gives an empty
      // feed, unlike RDF below.
      if (reader.core(n, "channel")) {
        reader.read_channel(n, feed);
        break;
      }
    }
    return feed;
  }
  if (name == "RDF" && ns == kRdfNs) {
    // RSS 1.0 is assumed until a channel or item in the 0.90 namespace turns up. The search comes
    // first because the reader needs its core namespace when it is built.
    std::string_view core_ns = kRss10Ns;
    feed.format = FeedFormat::kRss10;
    for (Node n = first_child(root); n; n = next_sibling(n)) {
      if (is(n, kRss090Ns, "channel") || is(n, kRss090Ns, "item")) {
        core_ns = kRss090Ns;
        feed.format = FeedFormat::kRss090;
        break;
      }
    }
    RssReader<Node> reader(core_ns);
    // The channel holds only its description; items, image and text input
    // are its siblings.
    bool seen_channel = false;
    for (Node n = first_child(root); n; n = next_sibling(n)) {
      // A second channel matches none of the branches and is skipped.
      if (reader.core(n, "channel") && !seen_channel) {
        seen_channel = true;
        reader.read_channel(n, feed);
      } else if (reader.core(n, "item")) {
        feed.entries.push_back(reader.read_item(n));
      } else if (reader.core(n, "image")) {
        for (Node c = first_child(n); c; c = next_sibling(c)) {
          if (reader.core(c, "url") && !feed.logo) feed.logo = text_of(c);
        }
      }
    }
    if (!seen_channel) return Error::invalid_argument("RDF document without a channel");
    return feed;
  }
  if (name == "feed" && (ns == kAtom10Ns || ns == kAtom03Ns)) {
    feed.format = ns == kAtom10Ns ? FeedFormat::kAtom10 : FeedFormat::kAtom03;
    AtomReader<Node>(ns == kAtom03Ns, declined).read_feed(root, feed);
    return feed;
  }
  return Error::invalid_argument("the root element <" + std::string(name) + "> is no feed");
}

}  // namespace

namespace {

Error refused(const std::string &why) { return Error::invalid_argument(why); }

// There are two ways to fail: nullopt means that libxml2 has to read the document, an error inside
// the Result means that it was read and is no feed.
std::optional<Result<ParsedFeed>> read_quick(std::string_view bytes) {
  // One reader for each thread keeps its memory from one document to the next.
  thread_local feed_xml::Reader reader;
  const feed_xml::Node *root = reader.read(bytes);
  if (!root) return std::nullopt;
  bool declined = false;
  auto feed = map_feed(root, declined);
  // The declined feed has gaps where markup belongs, so nothing of it is kept and libxml2 starts
  // again from the bytes.
  if (declined) return std::nullopt;
  return feed;
}

Result<ParsedFeed> read_full(std::string_view bytes) {
  static std::once_flag init;
  // This setup holds for the whole process and has to precede the first parse; call_once makes
  // threads that arrive together wait for it.
  std::call_once(init, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(no_external_entities);
  });
  // libxml2 takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return Error::resource_exhausted("document too large");
  }
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) return Error::resource_exhausted("out of memory");
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // These replace defaults that xmlNewParserCtxt has filled in, and for this context only.
  // entity_or_placeholder still calls the default lookup itself.
  ctxt->sax->serror = ignore_error;
  ctxt->sax->getEntity = entity_or_placeholder;
  // Recovery is on, so a damaged document can still come back as a tree; null is left for input
  // that yields none. No encoding is passed, which leaves its detection to libxml2.
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kXmlOptions));
  if (!doc) {
    const xmlError *error = xmlCtxtGetLastError(ctxt.get());
    return Error::invalid_argument(error && error->message ? trimmed_message(error->message) : "not an XML document");
  }
  const xmlNode *root = xmlDocGetRootElement(doc.get());
  if (!root) return Error::invalid_argument("no root element");
  // map_feed wants the flag, but it stays false here, because inner_markup on libxml2's nodes
  // gives a value in every case.
  bool declined = false;
  return map_feed(root, declined);
}

}  // namespace

// A refusal is a final answer and therefore a Result, not nullopt. parse_xml_feed_full makes the
// same check first, so both return the same error, as feed_diff_fuzz expects.
std::optional<Result<ParsedFeed>> parse_xml_feed_quick(std::string_view bytes) {
  if (auto why = feed_xml::refusal(bytes)) return Result<ParsedFeed>(refused(*why));
  return read_quick(bytes);
}

Result<ParsedFeed> parse_xml_feed_full(std::string_view bytes) {
  if (auto why = feed_xml::refusal(bytes)) return refused(*why);
  return read_full(bytes);
}

namespace {

// The quick reader takes the documents it reads exactly as libxml2 does;
// libxml2 reads the rest. A document over the readers' limits is read by
// neither.
Result<ParsedFeed> parse_xml_feed(std::string_view bytes) {
  if (auto why = feed_xml::refusal(bytes)) return refused(*why);
  // An error from the quick reader is final too; only nullopt leads on to libxml2.
  if (auto quick = read_quick(bytes)) return std::move(*quick);
  return read_full(bytes);
}

// ---------------------------------------------------------------- JSON Feed

std::optional<std::string> json_string(const Json &object, const char *key) {
  // A value of the wrong type counts as missing: a number as the title drops the title, not the
  // document.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

FeedPerson json_person(const Json &author) {
  FeedPerson p;
  // Anything but an object still gives a person, with no name or address, so the number of authors
  // matches the list.
  if (!author.is_object()) return p;
  p.name = json_string(author, "name").value_or("");
  p.uri = json_string(author, "url");
  return p;
}

Result<ParsedFeed> parse_json_feed_document(std::string_view bytes) {
  VC_TRY(Json doc, parse_json(decode_utf8_lenient(bytes)));
  if (!doc.is_object()) return Error::invalid_argument("a JSON Feed is an object");
  const auto version = json_string(doc, "version");
  // The version address tells a JSON Feed from any other JSON object, so it is required.
  if (!version || !version->starts_with("https://jsonfeed.org/version/")) {
    return Error::invalid_argument("the JSON document is no JSON Feed (no version)");
  }
  ParsedFeed feed;
  // Only an address ending in "/1" is taken as 1.0; whatever else follows the prefix, "/1.1"
  // included, counts as 1.1.
  feed.format = version->ends_with("/1") ? FeedFormat::kJsonFeed10 : FeedFormat::kJsonFeed11;
  feed.title = json_string(doc, "title");
  feed.description = json_string(doc, "description");
  if (auto home = json_string(doc, "home_page_url")) {
    feed.links.push_back(FeedLink{std::move(*home), std::string("alternate"), std::nullopt, std::nullopt, std::nullopt});
  }
  if (auto self = json_string(doc, "feed_url")) {
    feed.links.push_back(FeedLink{std::move(*self), std::string("self"), std::nullopt, std::nullopt, std::nullopt});
  }
  // The names are shifted: the format's favicon fills `icon`, and its icon fills `logo`.
  feed.icon = json_string(doc, "favicon");
  feed.logo = json_string(doc, "icon");
  feed.language = json_string(doc, "language");
  // An authors array wins even when it is empty; the single author is read only without such an
  // array.
  if (auto it = doc.find("authors"); it != doc.end() && it->is_array()) {
    for (const auto &a : *it) feed.authors.push_back(json_person(a));
  } else if (auto one = doc.find("author"); one != doc.end()) {
    feed.authors.push_back(json_person(*one));
  }
  auto items = doc.find("items");
  // A document without a list of items is still a feed, just one with no entries.
  if (items == doc.end() || !items->is_array()) return feed;
  for (const auto &item : *items) {
    if (!item.is_object()) continue;
    FeedEntry entry;
    if (auto id = item.find("id"); id != item.end()) {
      // A numeric id keeps its JSON spelling, so 42 becomes "42". Other types leave the id empty
      // for the link fallback below.
      if (id->is_string()) entry.id = id->get<std::string>();
      else if (id->is_number()) entry.id = id->dump();
    }
    entry.title = json_string(item, "title");
    if (auto url = json_string(item, "url")) {
      entry.links.push_back(FeedLink{std::move(*url), std::string("alternate"), std::nullopt, std::nullopt, std::nullopt});
    }
    if (auto external = json_string(item, "external_url")) {
      entry.links.push_back(FeedLink{std::move(*external), std::string("related"), std::nullopt, std::nullopt, std::nullopt});
    }
    // Only one body is kept, and HTML wins when an item has both.
    if (auto html = json_string(item, "content_html")) {
      entry.content = FeedContent{std::move(*html), std::string("html"), std::nullopt};
    } else if (auto text = json_string(item, "content_text")) {
      entry.content = FeedContent{std::move(*text), std::string("text"), std::nullopt};
    }
    entry.summary = json_string(item, "summary");
    if (auto d = json_string(item, "date_published")) entry.published = parse_feed_date(*d);
    if (auto d = json_string(item, "date_modified")) entry.updated = parse_feed_date(*d);
    if (auto it = item.find("authors"); it != item.end() && it->is_array()) {
      for (const auto &a : *it) entry.authors.push_back(json_person(a));
    } else if (auto one = item.find("author"); one != item.end()) {
      entry.authors.push_back(json_person(*one));
    }
    if (auto tags = item.find("tags"); tags != item.end() && tags->is_array()) {
      for (const auto &t : *tags) {
        if (t.is_string()) entry.categories.push_back(t.get<std::string>());
      }
    }
    if (auto image = json_string(item, "image")) {
      FeedMedia m;
      m.url = std::move(*image);
      m.medium = "image";
      entry.media.push_back(std::move(m));
    }
    if (auto attachments = item.find("attachments"); attachments != item.end() && attachments->is_array()) {
      for (const auto &a : *attachments) {
        if (!a.is_object()) continue;
        auto url = json_string(a, "url");
        if (!url) continue;
        FeedMedia m;
        m.url = std::move(*url);
        m.type = json_string(a, "mime_type");
        m.title = json_string(a, "title");
        // Only a whole number that is not negative counts; -1 or 1.5 leaves the length unset.
        if (auto size = a.find("size_in_bytes"); size != a.end() && size->is_number_unsigned()) {
          m.length = size->get<std::uint64_t>();
        }
        if (auto seconds = a.find("duration_in_seconds"); seconds != a.end() && seconds->is_number()) {
          // The duration is text in the model, as the XML formats give it, so 1800 is stored as
          // "1800".
          m.duration = seconds->dump();
        }
        entry.media.push_back(std::move(m));
      }
    }
    // Has to follow the links, whose order decides: the item's own url comes before external_url.
    if (entry.id.empty() && !entry.links.empty()) entry.id = entry.links.front().href;
    feed.entries.push_back(std::move(entry));
  }
  return feed;
}

// Skips a UTF-8 byte order mark, then JSON's white space, and wants an opening brace. An array or
// empty input therefore goes the XML way.
bool starts_like_json(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const auto first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '{';
}

}  // namespace

std::string_view feed_format_name(FeedFormat format) {
  switch (format) {
    case FeedFormat::kRss090: return "RSS 0.90";
    case FeedFormat::kRss091: return "RSS 0.91";
    case FeedFormat::kRss092: return "RSS 0.92";
    case FeedFormat::kRss10: return "RSS 1.0";
    case FeedFormat::kRss20: return "RSS 2.0";
    case FeedFormat::kAtom03: return "Atom 0.3";
    case FeedFormat::kAtom10: return "Atom 1.0";
    case FeedFormat::kJsonFeed10: return "JSON Feed 1.0";
    case FeedFormat::kJsonFeed11: return "JSON Feed 1.1";
  }
  return "";
}

Result<ParsedFeed> parse_feed(std::string_view bytes) {
  if (starts_like_json(bytes)) return parse_json_feed_document(bytes);
  return parse_xml_feed(bytes);
}

std::optional<FeedDateTime> parse_feed_date(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return std::nullopt;
  // A cheap test for dates that begin with the year. "06 Sep 2021 10:00:00 -0500" passes it too,
  // by the hyphen of its zone; parse_iso_date then refuses the two-digit start and the text goes
  // on to parse_rfc822_date.
  if (t.size() >= 7 && (is_ascii_digit(t[0]) || t[0] == '+' || t[0] == '-') &&
      t.find('-', 1) != std::string_view::npos && (t.size() < 3 || is_ascii_digit(t[1]))) {
    if (auto iso = parse_iso_date(t)) return iso;
  }
  return parse_rfc822_date(t);
}

// Howard Hinnant's civil calendar algorithms.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is shifted to begin in March, which puts the leap day at its end. 1970-01-01 falls in
  // year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Rounds down for negative years as well: -1 gives era -1 and yoe 399, where plain division
  // would give era 0 and a negative yoe.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes days_from_civil. Day 0 becomes 719468, which gives era 4, doe 135080, yoe 369, doy 306
// and mp 10, and from these 1 January 1970.
void civil_from_days(std::int64_t z, std::int64_t &year, unsigned &month, unsigned &day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of `doe` first, so that every year counts 365 days in the division.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year, which reverses the shift made in
  // days_from_civil.
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

}  // namespace vc::tools
