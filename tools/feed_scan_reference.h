// The feed discovery's patterns run by the backtracking engine: the
// reference its scanners (tools/feeds.h) are tested and fuzzed against. One
// text is read every way the scanners read theirs (as a page, a tag, a Link
// header entry, its parameters, an address), and what is found is written
// out, so that the two descriptions of one text must be equal.
#pragma once

#include <string>
#include <string_view>

#include "base/regex.h"
#include "base/text.h"
#include "tools/feeds.h"

namespace vc::tools {

namespace feed_scan_detail {

inline void put(std::string &out, std::string_view label, std::string_view value) {
  out.append(label).append(" [").append(value).append("]\n");
}

// Every match, left to right, never overlapping.
template <class F>
void each_match(const Regex &re, std::string_view text, F &&f) {
  RegexMatch m(re);
  std::size_t offset = 0;
  while (offset <= text.size() && found(re.find(text, offset, m))) {
    f(m);
    offset = m.end() > m.start() ? m.end() : m.end() + 1;
  }
}

// The quoted form of a Link header parameter, else its bare form.
inline std::string param(std::string_view params, const Regex (&forms)[2]) {
  for (const Regex &re : forms) {
    RegexMatch m(re);
    if (found(re.find(params, m))) return ascii_lower(m[1]);
  }
  return {};
}

}  // namespace feed_scan_detail

inline std::string describe_feed_patterns(std::string_view text) {
  using feed_scan_detail::each_match;
  using feed_scan_detail::put;
  static const Regex link_tag = Regex::fixed(R"((?is)<link\b[^>]*>)");
  static const Regex attribute = Regex::fixed(R"RE((?is)(\w[\w:-]*)\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))RE");
  static const Regex anchor = Regex::fixed(R"RE((?is)<a\b[^>]*href\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)[^>]*>(.*?)</a>)RE");
  static const Regex entry = Regex::fixed(R"((?is)^<([^>]+)>\s*(;.*)?$)");
  static const Regex extension = Regex::fixed(R"((?i)(\.rss|\.xml|\.atom)(\?|#|$))");
  static const Regex segment = Regex::fixed(R"((?i)/(feed|rss)(\?|#|$))");
  std::string out;
  each_match(link_tag, text, [&](const RegexMatch &m) { put(out, "link tag", m[0]); });
  std::map<std::string, std::string> attributes;
  each_match(attribute, text, [&](const RegexMatch &m) {
    attributes[ascii_lower(m[1])] = unquote_attribute(m[2]);
  });
  for (const auto &[name, value] : attributes) put(out, "attribute " + name, value);
  each_match(anchor, text, [&](const RegexMatch &m) {
    put(out, "anchor href", m[1]);
    put(out, "anchor text", m[2]);
  });
  RegexMatch m(entry);
  if (found(entry.find(text, m))) {
    put(out, "entry href", m[1]);
    put(out, "entry params", m.matched(2) ? m[2] : "(none)");
  }
  static const Regex rel[2] = {Regex::fixed(R"RE((?is)\brel\s*=\s*"([^"]+)")RE"),
                               Regex::fixed(R"RE((?is)\brel\s*=\s*([^;\s]+))RE")};
  static const Regex type[2] = {Regex::fixed(R"RE((?is)\btype\s*=\s*"([^"]+)")RE"),
                                Regex::fixed(R"RE((?is)\btype\s*=\s*([^;\s]+))RE")};
  put(out, "rel", feed_scan_detail::param(text, rel));
  put(out, "type", feed_scan_detail::param(text, type));
  put(out, "extension", found(extension.matches(text)) ? "yes" : "no");
  put(out, "segment", found(segment.matches(text)) ? "yes" : "no");
  return out;
}

inline std::string describe_feed_scanners(std::string_view text) {
  using feed_scan_detail::put;
  std::string out;
  for (const auto &tag : find_link_tags(text)) put(out, "link tag", tag);
  for (const auto &[name, value] : parse_tag_attributes(text)) put(out, "attribute " + name, value);
  for (const auto &a : find_anchors(text)) {
    put(out, "anchor href", a.href);
    put(out, "anchor text", a.text);
  }
  if (const auto entry = parse_link_header_entry(text)) {
    put(out, "entry href", entry->href);
    put(out, "entry params", entry->params.value_or("(none)"));
  }
  put(out, "rel", link_header_param(text, "rel"));
  put(out, "type", link_header_param(text, "type"));
  put(out, "extension", has_feed_extension(text) ? "yes" : "no");
  put(out, "segment", has_feed_segment(text) ? "yes" : "no");
  if (looks_like_feed_url(text) != (has_feed_extension(text) || has_feed_segment(text))) {
    put(out, "feed url", "differs");
  }
  return out;
}

}  // namespace vc::tools
