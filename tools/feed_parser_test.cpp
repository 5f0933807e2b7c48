/*
 * Runs feed documents through the parser at two depths: parse_feed gives the full model, while
 * parse_feed_document followed by build_feed_result gives the reply that a caller of the tool
 * would see. A table of sample documents, one row per dialect or quirk, is shared by the reply
 * test, the model test and the comparison of the two XML readers, and the model test picks its
 * rows by position. For XML, the libxml2-only reader serves as the reference that the quick reader
 * and the combined path must equal, in values and in error texts. The remaining tests feed
 * hostile, broken or oversized input and check refusals, size bounds and time bounds, and the last
 * one covers date parsing together with date formatting.
 */
#include "tools/feed_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/json.h"
#include "testing/temp_dir.h"
#include "tools/feeds.h"

namespace vc::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The reply members a document gives with the item limit of 20.
OrderedJson reply_of(std::string_view document) {
  auto feed = parse_feed_document(document);
  // EXPECT is needed here because ASSERT macros return without a value, which does not compile in
  // a function that returns JSON. The failure is recorded and the next line then leaves before the
  // feed is dereferenced.
  EXPECT_TRUE(feed.ok()) << feed.error();
  if (!feed.ok()) return nullptr;
  OrderedJson out = to_json(build_feed_result(*feed, 20, "http://x.test/", std::nullopt));
  // Picks two members out of the reply, so the rows need not repeat the address and the other
  // arguments given to build_feed_result. The ordered JSON type keeps "feed" before "items", which
  // matters because callers compare dumped text.
  return OrderedJson{{"feed", out["feed"]}, {"items", out["items"]}};
}

// One row of the table below. The name goes into the failure trace, so it should tell the row
// apart from the others; the raw strings must outlive nothing but the program, as literals do.
struct FormatCase {
  const char *name;
  const char *document;
  const char *expected;  // {"feed":...,"items":[...]}
};

// KeepsTheModelBeyondTheReply refers to rows 1 and 3 to 7 by index, so new rows belong at the end
// and the existing ones must stay in order. Some rows pin finer rules: a guid of blanks gives a
// null id while "  g  " keeps its blanks; an item without a guid takes its link as id; and of two
// Atom links without a rel, "/one" and "/one-b", the later is expected.
const FormatCase kFormats[] = {
    {"RSS 2.0: guid, description as content, offset date, channel link",
     R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom">
<channel><title>News &amp; Views</title><link>https://news.test/</link>
<atom:link rel="self" href="https://news.test/rss"/>
<description>Daily</description>
<item><title>First</title><link>https://news.test/1</link><guid isPermaLink="false">id-1</guid>
<pubDate>Tue, 10 Jun 2003 09:30:00 +0530</pubDate><description><![CDATA[<p>Hello</p>]]></description></item>
<item><title>Second</title><link>/2</link><pubDate>not a date</pubDate></item>
</channel></rss>)",
     R"({"feed":{"title":"News & Views","link":"https://news.test/","description":"Daily"},"items":[
{"id":"id-1","title":"First","link":"https://news.test/1","date":"2003-06-10 04:00:00 UTC","content":"<p>Hello</p>","enclosure":null},
{"id":"/2","title":"Second","link":"/2","date":null,"content":null,"enclosure":null}]})"},
    {"RSS 2.0: full content wins over description; enclosures and media stay out",
     R"(<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"
  xmlns:media="http://search.yahoo.com/mrss/" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"
  xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel><title>Pod</title><itunes:summary>About</itunes:summary>
<item><guid>  g  </guid><title>Ep</title><description>short</description><content:encoded>long</content:encoded>
<dc:date>2024-01-05T10:00:00.250+02:00</dc:date>
<enclosure url="https://cdn.test/ep.mp3" type="audio/mpeg" length="123"/><itunes:duration>1:02:03</itunes:duration>
<media:content url="https://cdn.test/v.mp4" type="video/mp4" medium="video"/></item>
<item><guid>   </guid><title>Blank id</title></item>
</channel></rss>)",
     R"({"feed":{"title":"Pod","link":null,"description":"About"},"items":[
{"id":"  g  ","title":"Ep","link":null,"date":"2024-01-05 08:00:00.250 UTC","content":"long","enclosure":null},
{"id":null,"title":"Blank id","link":null,"date":null,"content":null,"enclosure":null}]})"},
    {"RSS 0.91",
     R"(<rss version="0.91"><channel><title>Old</title><link>http://old.test/</link><description>D</description>
<item><title>A</title><link>http://old.test/a</link><description>text</description></item></channel></rss>)",
     R"({"feed":{"title":"Old","link":"http://old.test/","description":"D"},"items":[
{"id":"http://old.test/a","title":"A","link":"http://old.test/a","date":null,"content":"text","enclosure":null}]})"},
    {"RSS 1.0: items beside the channel, rdf:about as id, dc:date",
     R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
  xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel rdf:about="http://r.test/"><title>R1</title><link>http://r.test/</link><description>RDF</description></channel>
<item rdf:about="http://r.test/a"><title>A</title><link>http://r.test/a</link><dc:date>2003-12-13T18:30:02Z</dc:date>
<description>sum</description></item></rdf:RDF>)",
     R"({"feed":{"title":"R1","link":"http://r.test/","description":"RDF"},"items":[
{"id":"http://r.test/a","title":"A","link":"http://r.test/a","date":"2003-12-13 18:30:02 UTC","content":"sum","enclosure":null}]})"},
    {"RSS 0.90",
     R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://my.netscape.com/rdf/simple/0.9/">
<channel><title>Ninety</title><link>http://n.test/</link></channel>
<item><title>I</title><link>http://n.test/i</link></item></rdf:RDF>)",
     R"({"feed":{"title":"Ninety","link":"http://n.test/","description":null},"items":[
{"id":"http://n.test/i","title":"I","link":"http://n.test/i","date":null,"content":null,"enclosure":null}]})"},
    {"Atom 1.0: html title kept, xhtml content, published before updated, rel choice",
     R"(<feed xmlns="http://www.w3.org/2005/Atom"><title type="html">A &lt;b&gt;bold&lt;/b&gt; feed</title>
<subtitle>Sub</subtitle><link rel="self" href="/atom.xml"/><link rel="alternate" href="https://a.test/"/>
<id>urn:feed</id><updated>2024-02-01T00:00:00Z</updated>
<entry><id>urn:1</id><title>One</title><link rel="edit" href="/e/1"/><link href="/one"/><link href="/one-b"/>
<published>2024-01-01T12:00:00-01:00</published><updated>2024-01-02T00:00:00Z</updated>
<summary>S</summary><content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>Body <em>x</em></p></div></content></entry>
<entry><id>urn:2</id><title>Two</title><link rel="self" href="/s"/><link rel="edit" href="/e"/>
<updated>2024-01-03T00:00:00.123456Z</updated><summary type="html">&lt;i&gt;sum&lt;/i&gt;</summary></entry>
<entry><id>urn:3</id><link rel="Alternate" href="/first"/><link rel="self" href="/second"/><link rel="enclosure"/></entry>
</feed>)",
     R"({"feed":{"title":"A <b>bold</b> feed","link":"https://a.test/","description":"Sub"},"items":[
{"id":"urn:1","title":"One","link":"/one-b","date":"2024-01-01 13:00:00 UTC","content":"<p>Body <em>x</em></p>","enclosure":null},
{"id":"urn:2","title":"Two","link":"/s","date":"2024-01-03 00:00:00.123456 UTC","content":"<i>sum</i>","enclosure":null},
{"id":"urn:3","title":null,"link":"/first","date":null,"content":null,"enclosure":null}]})"},
    {"Atom 0.3: tagline, issued and modified",
     R"(<feed version="0.3" xmlns="http://purl.org/atom/ns#"><title>Old Atom</title><tagline>T</tagline>
<link rel="alternate" type="text/html" href="http://o.test/"/>
<entry><id>tag:o,1</id><title>E</title><link rel="alternate" href="http://o.test/e"/>
<issued>2004-05-06T07:08:09+01:00</issued><modified>2004-05-07T00:00:00Z</modified>
<content type="text/html" mode="escaped">&lt;p&gt;c&lt;/p&gt;</content></entry></feed>)",
     R"({"feed":{"title":"Old Atom","link":"http://o.test/","description":"T"},"items":[
{"id":"tag:o,1","title":"E","link":"http://o.test/e","date":"2004-05-06 06:08:09 UTC","content":"<p>c</p>","enclosure":null}]})"},
    {"JSON Feed 1.1 read by the feed parser (a numeric id)",
     R"({"version":"https://jsonfeed.org/version/1.1","title":"J","home_page_url":"https://j.test/",
"feed_url":"https://j.test/feed.json","description":"JD",
"items":[{"id":7,"url":"https://j.test/7","title":"Seven","content_text":"txt","summary":"s","date_modified":"2024-01-05T10:00:00+02:00"}]})",
     R"({"feed":{"title":"J","link":"https://j.test/","description":"JD"},"items":[
{"id":"7","title":"Seven","link":"https://j.test/7","date":"2024-01-05 08:00:00 UTC","content":"txt","enclosure":null}]})"},
    {"RSS 2.0 in a default namespace; the content module's address in its other spellings",
     R"(<rss version="2.0" xmlns="http://backend.userland.com/rss2" xmlns:content="http://purl.org/rss/1.0/modules/content">
<channel><title>U</title><link>http://u.test/</link><description>D</description>
<item><guid>1</guid><description>short</description><content:encoded>long</content:encoded></item>
<item xmlns:c="https://purl.org/rss/1.0/modules/content/"><guid>2</guid><description>s</description><c:encoded>l</c:encoded></item>
</channel></rss>)",
     R"({"feed":{"title":"U","link":"http://u.test/","description":"D"},"items":[
{"id":"1","title":null,"link":null,"date":null,"content":"long","enclosure":null},
{"id":"2","title":null,"link":null,"date":null,"content":"l","enclosure":null}]})"},
};

TEST(FeedParser, MapsEachFormatIntoTheReply) {
  for (const auto &c : kFormats) {
    SCOPED_TRACE(c.name);
    // The expected text is parsed and dumped again, so its line breaks and spacing do not count,
    // but the order of its members does. A slip in a row's expected JSON surfaces at value() and
    // not as a difference in the feed.
    EXPECT_EQ(dump_json(reply_of(c.document)), dump_json(parse_ordered_json(c.expected).value()));
  }
}

// Checks what the reply drops: enclosures are null there, and the format, the media list and a
// summary beside full content do not appear at all. Without this test, a loss of those fields in
// the model would go unnoticed by the table test.
TEST(FeedParser, KeepsTheModelBeyondTheReply) {
  auto feed = parse_feed(kFormats[1].document);
  ASSERT_TRUE(feed.ok()) << feed.error();
  EXPECT_EQ(feed->format, FeedFormat::kRss20);
  // at() throws when the entry list is empty, which fails the test instead of reading past the
  // end. The reference stays valid because feed lives to the end of the test.
  const FeedEntry &e = feed->entries.at(0);
  // Two objects are expected from one item: the enclosure first, then the media:content element,
  // in document order. The size is asserted because the lines below index both.
  ASSERT_EQ(e.media.size(), 2u);
  EXPECT_EQ(e.media[0].url, "https://cdn.test/ep.mp3");
  EXPECT_EQ(e.media[0].type, "audio/mpeg");
  EXPECT_EQ(e.media[0].length, 123u);
  // The itunes:duration element stands beside the enclosure in the item, not inside it, yet its
  // text is expected on the first media object, exactly as written and not converted to seconds.
  EXPECT_EQ(e.media[0].duration, "1:02:03");
  EXPECT_EQ(e.media[1].medium, "video");
  // With both texts present, content:encoded supplies the content, as the reply for this row
  // shows, and the short description must survive as the summary.
  EXPECT_EQ(e.summary, "short");

  auto atom = parse_feed(kFormats[5].document);
  ASSERT_TRUE(atom.ok());
  EXPECT_EQ(atom->format, FeedFormat::kAtom10);
  EXPECT_EQ(atom->id, "urn:feed");
  EXPECT_EQ(parse_feed(kFormats[6].document)->format, FeedFormat::kAtom03);
  // This row and the next both have an rdf:RDF root; what sets RSS 1.0 apart from 0.90 in these
  // documents is the default namespace, not a version attribute.
  EXPECT_EQ(parse_feed(kFormats[3].document)->format, FeedFormat::kRss10);
  EXPECT_EQ(parse_feed(kFormats[4].document)->format, FeedFormat::kRss090);
  EXPECT_EQ(parse_feed(kFormats[7].document)->format, FeedFormat::kJsonFeed11);
}

TEST(FeedParser, ItemLimitKeepsTheFirstInDocumentOrder) {
  std::string doc = "<rss version=\"2.0\"><channel><title>T</title>";
  for (int i = 1; i <= 5; ++i) doc += "<item><guid>" + std::to_string(i) + "</guid></item>";
  doc += "</channel></rss>";
  auto feed = parse_feed_document(doc);
  ASSERT_TRUE(feed.ok());
  auto two = build_feed_result(*feed, 2, "u", std::nullopt);
  ASSERT_EQ(two.items.size(), 2u);
  EXPECT_EQ(two.items[0].id, "1");
  EXPECT_EQ(two.items[1].id, "2");
  // A limit of zero means no items, not "no limit", and the feed's own members are still filled
  // in.
  auto none = build_feed_result(*feed, 0, "u", std::nullopt);
  EXPECT_THAT(none.items, IsEmpty());
  EXPECT_EQ(none.feed.title, "T");
}

TEST(FeedParser, ReadsDeclaredEncodings) {
  // "Caf\xE9 \x80" in windows-1252 is "Café €".
  const std::string cp1252 =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss version=\"2.0\"><channel><title>Caf\xE9 \x80</title>"
      "</channel></rss>";
  // Byte 0x80 is the telling one: windows-1252 maps it to the euro sign, U+20AC, written in UTF-8
  // as E2 82 AC, whereas ISO-8859-1 has a control character there. Treating the two encodings
  // alike would still pass on the 0xE9.
  EXPECT_EQ(parse_feed(cp1252)->title, "Caf\xC3\xA9 \xE2\x82\xAC");
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>na\xEFve</title></channel></rss>";
  EXPECT_EQ(parse_feed(latin1)->title, "na\xC3\xAFve");
  std::string utf16 = "\xFF\xFE";  // little-endian, with its byte-order mark
  // The text is plain ASCII, so each UTF-16LE unit is the character's byte followed by a zero
  // byte: "<" becomes 3C 00. A character outside ASCII would need a real conversion here.
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                            "<title>wide</title></feed>")) {
    utf16 += c;
    // Appended as a char, so the zero is stored; appending it as a C string would add nothing. The
    // string's length, not a terminator, marks the end of the document.
    utf16 += '\0';
  }
  auto wide = parse_feed(utf16);
  ASSERT_TRUE(wide.ok()) << wide.error();
  EXPECT_EQ(wide->title, "wide");
}

TEST(FeedParser, RecoversFromCommonFaults) {
  // An undefined HTML entity, a bare ampersand and an unclosed element.
  auto feed = parse_feed(
      "<rss version=\"2.0\"><channel><title>A&nbsp;B & C</title><item><title>One</title><description>x<br>y"
      "</description></item><item><title>Two</title></item></channel></rss>");
  ASSERT_TRUE(feed.ok()) << feed.error();
  // Matches a part of the title because how recovery treats the bare ampersand after it is left
  // open. The unknown entity, however, must stay in the text as written.
  EXPECT_THAT(*feed->title, HasSubstr("A&nbsp;B"));
  // One entry is enough: the unclosed <br> upsets the pairing of the end tags after it, so where
  // the second item ends up depends on libxml2's recovery.
  ASSERT_GE(feed->entries.size(), 1u);
  EXPECT_EQ(feed->entries[0].title, "One");
}

// The quick reader takes the plain documents and gives what libxml2 gives;
// it hands everything else to libxml2.
void expect_same_as_libxml2(const Result<ParsedFeed> &quick, std::string_view document) {
  // Takes a Result, not an optional, so the caller must first settle whether the quick reader
  // accepted the document. The same helper therefore also serves for the outcome of parse_feed.
  const auto full = parse_xml_feed_full(document);
  // The two must agree on success before either value is touched. The message prints the error of
  // the side that failed, since the other side has none. A failed ASSERT leaves this helper, not
  // the test that called it.
  ASSERT_EQ(quick.ok(), full.ok()) << (quick.ok() ? full.error() : quick.error());
  if (full.ok()) {
    // The defaulted comparison covers every member, down to links and media of each entry and the
    // format. A mismatch reports just "false", so finding the differing field takes a look at both
    // values.
    EXPECT_TRUE(*quick == *full);
  } else {
    // A refusal must match in wording too, so users see the same reason whichever reader found it.
    EXPECT_EQ(quick.error(), full.error());
  }
}

TEST(FeedParser, QuickReaderGivesWhatLibxml2Gives) {
  // The first document mixes line ends and references. By XML's rules "a\r\nb\rc" reads as three
  // lines split by "\n", and the length attribute " 7\r\n\tz" becomes " 7  z", while the "&#10;"
  // in the url stays a real line feed. The second rebinds prefix a inside the author, so a:name
  // there is not Atom, and a:link after it is Atom again. The last is well-formed but no feed.
  const std::string taken[] = {
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='no' ?>\r\n<?xml-stylesheet href=\"s.xsl\"?>"
      "<!-- c --><rss version=\"0.92\"><channel><title>a\r\nb\rc &#233;&#x20AC;&lt;&gt;&amp;&quot;&apos; "
      "<![CDATA[<b>x\r\n</b>]]>\xC3\xA9</title><item><title>1</title><link> /1 </link>"
      "<enclosure url=\"/a?x=1&amp;y=&#10;2\" length=\" 7\r\n\tz\"/></item></channel></rss>\n<!-- end -->",
      "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\" xmlns=\"urn:other\" xml:lang=\"de\"><a:title "
      "type=\"html\">t<?pi d?>u<!---->v</a:title><a:entry><a:id>e</a:id><a:author xmlns:a=\"urn:x\"><a:name>n"
      "</a:name></a:author><a:link href='/e' rel=\"alternate\"/><a:summary xmlns=\"\">s</a:summary></a:entry>"
      "</a:feed>",
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
      "<channel><title>R</title></channel><item rdf:about=\"urn:1\"><title>I</title></item></rdf:RDF>",
      "<html><body/></html>",
  };
  for (const auto &doc : taken) {
    SCOPED_TRACE(doc);
    const auto quick = parse_xml_feed_quick(doc);
    // Having a value means the quick reader took the document, even when that value is an error,
    // as for the <html> root. Without this check a reader that declined everything would pass the
    // comparison.
    ASSERT_TRUE(quick.has_value());
    expect_same_as_libxml2(*quick, doc);
  }
  for (const auto &c : kFormats) {
    // Rows the quick reader declines are skipped here, so this loop checks agreement and says
    // nothing about which rows are taken.
    if (auto quick = parse_xml_feed_quick(c.document)) expect_same_as_libxml2(*quick, c.document);
  }
}

TEST(FeedParser, QuickReaderLeavesTheRestToLibxml2) {
  // Each document carries one feature that must lead to a decline. Not all of them are malformed:
  // the ISO-8859-1, DOCTYPE and XHTML title documents are proper XML that the quick reader leaves
  // alone. In the others the fault is one where libxml2's recovery decides the result, such as an
  // undeclared prefix, a repeated attribute, "]]>" in text or a reference to character zero.
  const std::string declined[] = {
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>caf\xE9</title></channel></rss>",
      "<rss><channel><title>caf\xE9</title></channel></rss>",  // not UTF-8
      "<!DOCTYPE rss><rss><channel><title>t</title></channel></rss>",
      "<rss><channel><title>A&nbsp;B</title></channel></rss>",
      "<rss><channel><title>A & B</title></channel></rss>",
      "<rss><channel><title>t</channel></rss>",
      "<rss><channel><title>t</title></channel></rss><rss/>",
      "<rss><channel><x:title>t</x:title></channel></rss>",
      "<rss><channel><title a=\"1\" a=\"2\">t</title></channel></rss>",
      "<rss><channel><title>]]></title></channel></rss>",
      "<?xml version=\"1.1\"?><rss/>",
      "<rss><channel><title>&#0;</title></channel></rss>",
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title type=\"xhtml\"><div "
      "xmlns=\"http://www.w3.org/1999/xhtml\"><b>T</b></div></title></feed>",
  };
  for (const auto &doc : declined) {
    SCOPED_TRACE(doc);
    EXPECT_FALSE(parse_xml_feed_quick(doc).has_value());
    // parse_feed is expected to fall back here, so its result must equal libxml2's own, whether
    // that is a feed or an error.
    const auto feed = parse_feed(doc);
    expect_same_as_libxml2(feed, doc);
  }
}

// What libxml2 reads in time quadratic in the attributes of one element or
// the namespace declarations in force is refused before either reader runs,
// in every encoding and however the markup is written; the limits leave room
// for every real feed.
TEST(FeedParser, RefusesDocumentsOverTheReadersLimits) {
  // attributes(2, "a") gives ` a0="v" a1="v"`. The leading blank lets the result follow an element
  // name directly, and the running number keeps the names distinct, so the count is the only thing
  // tested. With "xmlns:a" as the prefix, the same code makes namespace declarations.
  auto attributes = [](int n, const char *prefix) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(" ") + prefix + std::to_string(i) + "=\"v\"";
    return out;
  };
  // Widens ASCII text as in the encoding test, with a byte-order mark in front. A limit check that
  // looked at raw bytes for ASCII markup would miss the attributes in this form.
  auto utf16 = [](const std::string &text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string(1, c) + '\0';
    return out;
  };
  const std::string too_many = "an element carries more than 256 attributes";
  const std::string in_force = "more than 256 namespace declarations are in force at once";
  // 257 attributes is the first count over the limit. The namespace row has 200 declarations on
  // the root and 100 on the channel: neither element exceeds 256, but 300 are in force inside the
  // channel. In the entity row "&#60;" turns into "<" when the entity is declared, so its
  // replacement text holds a start tag with 300 attributes.
  const std::pair<std::string, std::string> refused[] = {
      {"<rss version=\"2.0\"><channel" + attributes(257, "a") + "><title>t</title></channel></rss>", too_many},
      {"<rss version=\"2.0\"><channel" + attributes(300, "a") + "><title>a&nbsp;b</title></channel></rss>", too_many},
      {utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel" + attributes(300, "a") + "/></rss>"),
       too_many},
      {"<rss" + attributes(200, "xmlns:a") + "><channel" + attributes(100, "xmlns:b") + "/></rss>", in_force},
      {"<!DOCTYPE rss [<!ENTITY e \"&#60;x" + attributes(300, "a") + "/>\">]><rss>&e;</rss>", too_many},
      {"<!DOCTYPE rss [<!ATTLIST channel xmlns:a CDATA \"u\">]><rss><channel/></rss>",
       "the document's DTD declares attribute defaults, which feeds do not use"},
      {"<!DOCTYPE rss [<!ENTITY % p \"\"> %p;]><rss><channel/></rss>",
       "the document's DTD uses parameter entities, which feeds do not use"},
  };
  for (const auto &[doc, why] : refused) {
    // These documents run to thousands of characters, so the trace shows the first 80; substr
    // accepts shorter ones as they are.
    SCOPED_TRACE(doc.substr(0, 80));
    const auto start = std::chrono::steady_clock::now();
    auto feed = parse_feed_document(doc);
    ASSERT_FALSE(feed.ok());
    // parse_feed_document puts its own prefix before the reason, and the bare reader on the next
    // line must give that same reason without it.
    EXPECT_EQ(feed.error(), "Parse failed: " + why);
    EXPECT_EQ(parse_xml_feed_full(doc).error(), why);
    // The span covers both parses. A reader that refused the document after doing the slow work
    // first would give the right text but could fail here. The steady clock is immune to changes
    // of the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // At the limits, and with declarations that go out of force in turn.
  std::string items;
  // The 50 items declare 500 namespaces in all, but each item's 10 end with it. With the 200 on
  // the root, at most 210 are in force at once, so a check that forgot to count down at end tags
  // would refuse this document.
  for (int i = 0; i < 50; ++i) items += "<item" + attributes(10, "xmlns:i") + "><title>i</title></item>";
  // The first two documents sit exactly at 256, the second as 200 plus 56, which shows that the
  // limit itself is allowed. The last shows that a DTD with a plain general entity is still read,
  // unlike the attribute defaults and parameter entities above.
  const std::string taken[] = {
      "<rss version=\"2.0\"><channel" + attributes(256, "a") + "><title>t</title></channel></rss>",
      "<rss" + attributes(200, "xmlns:a") + "><channel" + attributes(56, "xmlns:b") + "><title>t</title></channel></rss>",
      "<rss" + attributes(200, "xmlns:a") + "><channel><title>t</title>" + items + "</channel></rss>",
      "<!DOCTYPE rss [<!ENTITY nbsp \"&#160;\">]><rss><channel><title>a&nbsp;b</title></channel></rss>",
  };
  for (const auto &doc : taken) {
    SCOPED_TRACE(doc.substr(0, 80));
    auto feed = parse_feed_document(doc);
    ASSERT_TRUE(feed.ok()) << feed.error();
  }
}

// Each level refers ten times to the one below, so a fully expanded lol9 would hold 10 to the 9th
// copies of "lol", about 3 GB, from a document of under a kilobyte or so.
TEST(FeedParser, EntityExpansionCannotBlowUp) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    // Level 1 refers to the base entity, which has no number; level 2 refers to lol1, and so on up
    // to lol9.
    for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]><rss version=\"2.0\"><channel><title>&lol9;</title><item><title>&lol9;</title></item></channel></rss>";
  const auto start = std::chrono::steady_clock::now();
  auto feed = parse_feed(laughs);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  // Either outcome passes: the document may be refused, or it may give a title that stays short.
  // The bound of 1000 leaves room for the reference as written but not for three levels of
  // expansion, which would be 3000 bytes.
  if (feed.ok() && feed->title) {
    EXPECT_LT(feed->title->size(), 1000u);
  }
  if (feed.ok()) {
    // An entry without a title counts as length zero.
    for (const auto &e : feed->entries) EXPECT_LT(e.title.value_or("").size(), 1000u);
  }
}

TEST(FeedParser, NamesNoExternalFile) {
  const testing::TempDir dir;
  const std::string secret = "TOP-SECRET-CONTENT";
  // The file exists with known text, so a reader that did follow the reference would have
  // something to reveal. Pointing at a missing file would let the test pass for the wrong reason.
  dir.write("secret", secret);
  const std::string file = "file://" + (dir / "secret");
  // Three ways to name a file: an external general entity used in the text, an external DTD
  // subset, and an external parameter entity used inside the internal subset.
  const std::string docs[] = {
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + file +
          "\">]><rss version=\"2.0\"><channel><title>&xxe;</title><item><description>&xxe;</description></item>"
          "</channel></rss>",
      "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + file + "\"><rss><channel><title>t</title></channel></rss>",
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY % p SYSTEM \"" + file + "\">%p;]><rss><channel><title>t"
          "</title></channel></rss>",
  };
  for (const auto &doc : docs) {
    auto feed = parse_feed_document(doc);
    // Refusing the document is acceptable too, but then the error text must not quote the file
    // either.
    if (!feed.ok()) {
      EXPECT_THAT(feed.error(), Not(HasSubstr(secret)));
      continue;
    }
    // The whole reply is dumped and searched, so the text is caught in whichever member it might
    // appear.
    const std::string reply = dump_json(to_json(build_feed_result(*feed, 20, "u", std::nullopt)));
    EXPECT_THAT(reply, Not(HasSubstr(secret)));
  }
}

TEST(FeedParser, RefusesWhatIsNoFeed) {
  // Just the prefix is compared, which leaves the wording of the reason free. The cases reach
  // different ends: an HTML page, text without markup, no bytes at all, and a JSON object without
  // the version that marks a JSON Feed.
  const std::pair<const char *, const char *> cases[] = {
      {"<!doctype html><html><head><title>x</title></head></html>", "Parse failed: "},
      {"just text", "Parse failed: "},
      {"", "Parse failed: "},
      {"{\"title\":\"no version\"}", "Parse failed: "},
  };
  for (const auto &[doc, prefix] : cases) {
    auto feed = parse_feed_document(doc);
    ASSERT_FALSE(feed.ok()) << doc;
    EXPECT_THAT(feed.error(), StartsWith(prefix));
  }
}

TEST(FeedDates, ReadsTheFormsFeedsUse) {
  // Local time minus offset gives UTC: 09:30 at +0530 is 04:00, and 04:00 EST, five hours behind,
  // is 09:00. The year "00" means 2000. The 1969 row is second -1, so a negative count must not be
  // taken for a failure. Fractions come out in groups of three digits, ".25" as ".250", and a year
  // past 9999 gets a plus sign.
  const std::pair<const char *, const char *> cases[] = {
      {"Tue, 10 Jun 2003 09:30:00 +0530", "2003-06-10 04:00:00 UTC"},
      {"Tue, 10 Jun 2003 04:00:00 GMT", "2003-06-10 04:00:00 UTC"},
      {"10 Jun 2003 04:00 EST", "2003-06-10 09:00:00 UTC"},
      {"Sat, 1 Jan 00 00:00:00 Z", "2000-01-01 00:00:00 UTC"},
      {"Wed, 31 Dec 1969 23:59:59 -0000", "1969-12-31 23:59:59 UTC"},
      {"2003-06-10T04:00:00.25Z", "2003-06-10 04:00:00.250 UTC"},
      {"2003-06-10T04:00:00.000000001Z", "2003-06-10 04:00:00.000000001 UTC"},
      {"2003-06-10 09:30:00+05:30", "2003-06-10 04:00:00 UTC"},
      {"2003-06-10", "2003-06-10 00:00:00 UTC"},
      {"2016-12-31T23:59:60Z", "2016-12-31 23:59:60 UTC"},
      {"10000-01-01T00:00:00Z", "+10000-01-01 00:00:00 UTC"},
      {"-0001-03-01T00:00:00Z", "-0001-03-01 00:00:00 UTC"},
  };
  for (const auto &[text, expected] : cases) {
    auto date = parse_feed_date(text);
    ASSERT_TRUE(date) << text;
    // Compares through format_feed_date, so a failure here may lie in the parsing or in the
    // formatting.
    EXPECT_EQ(format_feed_date(*date), expected) << text;
  }
  // Well-formed text with impossible values must fail and not roll over: month 13, 31 February and
  // hour 25 give no date at all.
  for (const char *bad : {"", "yesterday", "2003-13-01", "31 Feb 2003", "Tue, 10 Foo 2003 09:30:00 GMT",
                          "2003-06-10T25:00:00Z"}) {
    EXPECT_FALSE(parse_feed_date(bad)) << bad;
  }
}

}  // namespace
}  // namespace vc::tools
