/*
 * Checks the asset lookup against a table packed at run time from a small folder, an empty table,
 * bare Brotli streams and the table compiled into the program. The fixture writes its files to a
 * temporary folder, packs them and opens a view over the pack once for the suite; its tests
 * compare what the lookup returns with the map the files were written from. The tests of the
 * compiled table walk the real front-end folder, and the hash test takes its digests from the
 * sha256sum program, so both must be present when the tests run.
 */
#include "app/assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "app/asset_gen/asset_pack.h"
#include "base/base64.h"
#include "testing/temp_dir.h"

namespace vc::app {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;
using ::testing::Contains;
using ::testing::Not;

// Built from iterators and not from a C string, so zero bytes inside the content are kept.
std::string text_of(const std::vector<std::uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// A small front end with every kind of file the lookup treats apart.
class FixtureTable : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the packing is paid for once. The tests share
  // the result and must leave it unchanged.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const fs::path root = dir_->path();
    // The expected side of the comparisons: each key with the exact bytes of its file. /sw.js ends
    // its lines in CR LF and /lone.js mixes lone CR, CR LF and LF, which gives the script hashes
    // all three line ends to treat alike.
    files_ = new std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><title>shell</title>"},
        {"/200.html", "<!doctype html><title>200</title>"},
        {"/404.html", "<!doctype html><title>404</title>"},
        {"/pm-hub/index.html", "<!doctype html><title>hub</title>"},
        {"/pm-hub/_payload.json", "[{}]"},
        {"/about.html", "<p>about</p>"},
        {"/studio-preview-shell.html", "<p>preview</p>"},
        {"/_nuxt/builds/latest.json", R"({"id":"x"})"},
        {"/_nuxt/pdf.worker.mjs", "export const w = 1;\n"},
        {"/_nuxt/entry.css", "body{margin:0}"},
        {"/sw.js", "self.addEventListener('activate', () => {})\r\n// done\r\n"},
        {"/lone.js", "a\rb\r\nc\n"},
        {"/docs/read me.txt", "spaces"},
        {"/caf\xC3\xA9.txt", "utf-8 name"},
        {"/bad\xEF\xBF\xBD.txt", "replacement character"},
        {"/100%.txt", "bare percent"},
        {"/50%zz.txt", "bad escape"},
        {"/empty.txt", ""},
    };
    // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so this entry
    // covers a large value whose packed form is about as big as its source.
    std::mt19937 rng(7);
    std::string noise(200000, '\0');
    // Each draw has 32 bits, of which the cast keeps the low eight.
    for (char &c : noise) c = static_cast<char>(rng());
    (*files_)["/game/assets/terrain/noise.png"] = noise;
    // substr(1) drops the leading slash. Joining root with an absolute path would replace root,
    // and the file would land outside the temporary folder.
    for (const auto &[key, content] : *files_) write_file(root / key.substr(1), content);
    auto packed = pack_front_end(root, PackOptions{5, 2});
    ASSERT_TRUE(packed.ok()) << packed.error();
    // The pack moves to the heap before the view is made, so the view is taken of the object that
    // lives until the suite ends and not of the local result.
    packed_ = new PackedAssets(std::move(packed).value());
    view_ = new TableView(view_of(*packed_));
  }
  // Frees in reverse order of creation: the view goes before the pack it was made from, and the
  // folder goes last. Deleting a null pointer does nothing, so this also works when the set-up
  // stopped before packing.
  static void TearDownTestSuite() {
    delete view_;
    delete packed_;
    delete files_;
    delete dir_;
  }
  const AssetTable &table() const { return view_->table; }

  // Static because googletest makes a new fixture object for each test, while the packed table has
  // to last for all of them.
  static testing::TempDir *dir_;
  static std::map<std::string, std::string> *files_;
  static PackedAssets *packed_;
  static TableView *view_;
};

testing::TempDir *FixtureTable::dir_ = nullptr;
std::map<std::string, std::string> *FixtureTable::files_ = nullptr;
PackedAssets *FixtureTable::packed_ = nullptr;
TableView *FixtureTable::view_ = nullptr;

// Runs each request through the full lookup and checks which file answered, its content type and
// its decompressed body. /pm-hub is answered by an index.html and /about by about.html; no fixture
// path has both forms, so the order between these two fallbacks is not pinned here.
TEST_F(FixtureTable, RequestPathsFindTheirFileWithFallbacksAndContentTypes) {
  // path is the request as sent, with escapes, query and fragment; key is the file expected to
  // answer it.
  struct Case {
    const char *path;
    const char *key;
    const char *type;
  };
  // Worked examples: %20 becomes a space, and %C3%A9 and %c3%a9 both become the bytes C3 A9. /50%7
  // ends in the middle of an escape, so it stays as written, names no file and gets the shell.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/pm-hub", "/pm-hub/index.html", "text/html"},
      {"/pm-hub/", "/pm-hub/index.html", "text/html"},
      {"//pm-hub//", "/pm-hub/index.html", "text/html"},
      {"/pm-hub/_payload.json", "/pm-hub/_payload.json", "application/json"},
      {"/about", "/about.html", "text/html"},
      // A path that names no file gets the editor shell, never the 404 page.
      {"/no/such/route", "/index.html", "text/html"},
      {"/404.html", "/404.html", "text/html"},
      {"/200.html", "/200.html", "text/html"},
      // Keys are case-sensitive.
      {"/PM-HUB", "/index.html", "text/html"},
      {"/About", "/index.html", "text/html"},
      {"/docs/read%20me.txt", "/docs/read me.txt", "text/plain"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
      {"/caf%c3%a9.txt", "/caf\xC3\xA9.txt", "text/plain"},
      // Decoded bytes that are not UTF-8 become U+FFFD.
      {"/bad%FF.txt", "/bad\xEF\xBF\xBD.txt", "text/plain"},
      // Invalid escapes stay as written.
      {"/100%.txt", "/100%.txt", "text/plain"},
      {"/50%zz.txt", "/50%zz.txt", "text/plain"},
      {"/50%7", "/index.html", "text/html"},
      {"/studio-preview-shell.html?nonce=abc123", "/studio-preview-shell.html", "text/html"},
      {"/pm-hub/?tab=2#top", "/pm-hub/index.html", "text/html"},
      {"/_nuxt/pdf.worker.mjs", "/_nuxt/pdf.worker.mjs", "text/javascript"},
      {"/sw.js", "/sw.js", "text/javascript"},
      {"/_nuxt/entry.css", "/_nuxt/entry.css", "text/css"},
      {"/_nuxt/builds/latest.json", "/_nuxt/builds/latest.json", "application/json"},
      {"/game/assets/terrain/noise.png", "/game/assets/terrain/noise.png", "image/png"},
      {"/empty.txt", "/empty.txt", "text/plain"},
  };
  for (const Case &c : cases) {
    // Adds the request path to a failure message, since all cases share the same assertions.
    SCOPED_TRACE(c.path);
    auto response = resolve_asset_request(table(), c.path);
    // A failed case ends the whole test, because the lines below dereference the response.
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->content_type, c.type);
    // at() throws when a case names a key that the fixture lacks, so a mistyped key cannot pass
    // unnoticed.
    EXPECT_EQ(text_of(response->body), files_->at(c.key));
  }
}

// Compares whole header lists, order included, for an ordinary page and for the preview page,
// which must be recognised with a query behind its name. For the image only the first header is
// pinned.
TEST_F(FixtureTable, ResponsesCarryTheirTypeAndRefuseForeignFramers) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  auto headers_of = [&](const char *path) {
    auto response = resolve_asset_request(table(), path);
    return response.ok() ? asset_response_headers(*response) : Headers{};
  };
  // The two framing headers state the same rule. X-Frame-Options is the older form, which browsers
  // that know frame-ancestors ignore when both are sent.
  EXPECT_EQ(headers_of("/pm-hub/"), (Headers{{"Content-Type", "text/html"},
                                             {"Content-Security-Policy", "frame-ancestors 'self'"},
                                             {"X-Frame-Options", "SAMEORIGIN"}}));
  EXPECT_EQ(headers_of("/game/assets/terrain/noise.png")[0], (std::pair<std::string, std::string>{"Content-Type", "image/png"}));
  // The preview frame always runs sandboxed, however it is framed.
  EXPECT_EQ(headers_of("/studio-preview-shell.html?nonce=abc123"),
            (Headers{{"Content-Type", "text/html"},
                     {"Content-Security-Policy", "sandbox allow-scripts; frame-ancestors 'self'"},
                     {"X-Frame-Options", "SAMEORIGIN"}}));
}

TEST_F(FixtureTable, ProviderOperations) {
  // Every file is found by its exact key and decompresses to its bytes, in
  // table order; other keys are absent.
  ASSERT_EQ(list_assets(table()).size(), files_->size());
  // Collects the distinct keys. Together with the equal counts and the lookup of each key in
  // files_, this shows that the table holds the fixture's files with none extra, missing or listed
  // twice.
  std::set<std::string> listed;
  for (const AssetEntry &entry : list_assets(table())) {
    listed.insert(std::string(entry.key));
    // Compares addresses: the lookup has to return the table's own element, not an equal copy.
    EXPECT_EQ(find_asset(table(), entry.key), &entry);
    auto bytes = get_asset(table(), entry.key);
    ASSERT_TRUE(bytes.has_value()) << entry.key;
    EXPECT_EQ(text_of(*bytes), files_->at(std::string(entry.key)));
  }
  EXPECT_EQ(listed.size(), files_->size());
  // Near misses of real keys: wrong case, no leading slash, a trailing slash, a folder without its
  // index.html. The exact lookup applies none of the request fallbacks, so /pm-hub is absent here
  // although a request for it succeeds.
  for (const char *absent : {"/INDEX.HTML", "index.html", "/index.html/", "/pm-hub", "", "/missing.js"}) {
    EXPECT_EQ(find_asset(table(), absent), nullptr) << absent;
    EXPECT_FALSE(get_asset(table(), absent).has_value()) << absent;
  }
  // Scripts: the ".js" and ".mjs" files in key order; no page has hashes of
  // its own.
  const std::vector<std::string> expected = {script_hash(files_->at("/_nuxt/pdf.worker.mjs")),
                                             script_hash(files_->at("/lone.js")), script_hash(files_->at("/sw.js"))};
  // Key order is byte order: '_' (0x5F) sorts before 'l' (0x6C) and 's' (0x73), so the worker
  // under /_nuxt comes first.
  for (const char *page : {"/index.html", "/nowhere"}) {
    const auto hashes = script_hashes(table(), page);
    EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected) << page;
  }
  // CR LF and lone CR hash like LF; a known digest pins the form.
  EXPECT_EQ(script_hash("a\rb\r\nc\n"), script_hash("a\nb\nc\n"));
  // CR LF is one line end, not two, so this text must not hash like one with a blank line in it.
  EXPECT_NE(script_hash("a\r\nb"), script_hash("a\n\nb"));
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// A value that does not decompress is reported as missing, and a request for it goes on to the
// shell instead of failing.
TEST_F(FixtureTable, DamagedValueCountsAsMissing) {
  // A copy, since changing the view's own list would damage the table for the other tests. The
  // copied entries still point into the shared pack, so they are redirected and never written
  // through.
  std::vector<AssetEntry> entries = view_->entries;
  // Both buffers must live until the last lookup below, because the entries hold only pointers
  // into them.
  std::vector<std::uint8_t> garbage(64, 0xA5);
  std::vector<std::uint8_t> truncated;
  for (AssetEntry &entry : entries) {
    if (entry.key == "/pm-hub/index.html") {
      entry.data = garbage.data();
      entry.size = garbage.size();
    }
    if (entry.key == "/about.html") {
      // Leaves out the last byte, so the stream starts well but never ends. The copy comes first
      // because it reads through the pointer and size that are replaced next.
      truncated.assign(entry.data, entry.data + entry.size - 1);
      entry.data = truncated.data();
      entry.size = truncated.size();
    }
  }
  AssetTable damaged = table();
  damaged.entries = entries;
  EXPECT_FALSE(get_asset(damaged, "/pm-hub/index.html").has_value());
  EXPECT_FALSE(get_asset(damaged, "/about.html").has_value());
  auto response = resolve_asset_request(damaged, "/pm-hub");
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->key, "/index.html");
}

// Without any entry even the shell is missing, so the request fails. The error repeats the path as
// requested, query included, and not the key of the shell.
TEST(AssetLookup, MissingShellFailsWithThePath) {
  const AssetTable empty;
  EXPECT_EQ(find_asset(empty, "/index.html"), nullptr);
  auto response = resolve_asset_request(empty, "/feeds?x=1");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "asset not found: /feeds?x=1");
}

// The decoder must take the stream as it was produced and refuse it with one byte more, one byte
// less or no bytes at all.
TEST(AssetLookup, BrotliStreamsMustBeWholeAndAlone) {
  const std::string text(50000, 'x');
  auto packed = brotli_compress({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}, "/a.txt");
  ASSERT_TRUE(packed.ok());
  auto whole = brotli_decompress(*packed);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(text_of(*whole), text);
  std::vector<std::uint8_t> trailing = *packed;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing).has_value());
  std::vector<std::uint8_t> cut(packed->begin(), packed->end() - 1);
  EXPECT_FALSE(brotli_decompress(cut).has_value());
  // No input is an error and not an empty file, whereas /empty.txt in the fixture must come back
  // as a present value of zero bytes.
  EXPECT_FALSE(brotli_decompress({}).has_value());
}

// ---- The table compiled into the program, against the folder it came from.

std::vector<std::pair<std::string, fs::path>> front_end_files() {
  std::vector<std::pair<std::string, fs::path>> out;
  const fs::path root = VC_WEB_PUBLIC_DIR;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    // Folders get no entry of their own, but the iterator still descends into them.
    if (!entry.is_regular_file()) continue;
    std::string key;
    // Builds the key part by part: _nuxt/entry.css below the root has the parts _nuxt and
    // entry.css and becomes /_nuxt/entry.css.
    for (const fs::path &part : entry.path().lexically_relative(root)) key += "/" + part.string();
    out.emplace_back(key, entry.path());
  }
  // Directory iteration has no fixed order. The hash test compares its list with the table's
  // element by element, so it needs the files in key order.
  std::sort(out.begin(), out.end());
  return out;
}

// The SHA-256 of a file as `sha256sum` computes it, in Base64.
std::string sha256sum_base64(const fs::path &path) {
  const std::string command = "sha256sum '" + path.string() + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  // Room for 64 hex digits and a closing zero. The file name that sha256sum prints after the
  // digest is not read.
  char hex[65] = {};
  const std::size_t got = std::fread(hex, 1, 64, pipe);
  ::pclose(pipe);
  if (got != 64) return "";
  std::string digest;
  // Two hex digits make one byte: "e3" is 14 * 16 + 3 = 227. The 64 digits give 32 bytes, and
  // these are encoded, not the hex text.
  for (int i = 0; i < 64; i += 2) digest.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return base64_encode(digest);
}

// Equal counts and a successful lookup for each file mean that the table has no entry too many or
// too few. Contents are compared in full, so a front end that changed after the program was built
// fails here.
TEST(EmbeddedAssets, HoldExactlyTheFilesOfTheFrontEnd) {
  const auto files = front_end_files();
  const AssetTable &table = embedded_assets();
  ASSERT_EQ(list_assets(table).size(), files.size()) << "rebuild after scripts/build-web.sh";
  // Only the totals are compared later, since a single file that does not compress may be stored
  // larger than it is.
  std::size_t stored = 0, original = 0;
  for (const auto &[key, path] : files) {
    SCOPED_TRACE(key);
    const AssetEntry *entry = find_asset(table, key);
    ASSERT_NE(entry, nullptr);
    auto bytes = get_asset(table, key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(text_of(*bytes), read_file(path));
    stored += entry->size;
    original += bytes->size();
  }
  EXPECT_LT(stored, original);
  // What the back end and the windows rely on.
  const char *required[] = {"/index.html", "/200.html", "/404.html", "/_payload.json", "/sw.js",
                            "/studio-preview-shell.html", "/studio-preview-runtime.js", "/syntax_llm.txt",
                            "/favicon.ico", "/logo.png", "/_nuxt/builds/latest.json"};
  for (const char *key : required) EXPECT_NE(find_asset(table, key), nullptr) << key;
  // The routes end in a slash so that the file names can be appended directly: /sync/ gives
  // /sync/index.html and /sync/_payload.json.
  for (const char *route : {"/feeds/", "/pm-hub/", "/sports-matches/", "/site/", "/workspace-generator/", "/studio/",
                            "/studio-tutorial/", "/introduction/", "/game/", "/game-dev/map/",
                            "/game-dev/system-flow/", "/sync/", "/assistant/"}) {
    EXPECT_NE(find_asset(table, std::string(route) + "index.html"), nullptr) << route;
    EXPECT_NE(find_asset(table, std::string(route) + "_payload.json"), nullptr) << route;
  }
  // The shell fallback would also succeed here, but as text/html, so the content type proves that
  // the JSON file itself answered.
  auto latest = resolve_asset_request(table, "/_nuxt/builds/latest.json");
  ASSERT_TRUE(latest.ok());
  EXPECT_EQ(latest->content_type, "application/json");
}

// Recomputes the hashes independently of the program's own hashing: line ends are normalised here,
// the result goes to a scratch file and sha256sum digests that file.
TEST(EmbeddedAssets, ScriptHashesMatchSha256sumOfTheNormalisedScripts) {
  const testing::TempDir t;
  const fs::path scratch = t / "script";
  std::vector<std::string> expected;
  std::vector<std::string> raw_of_crlf;
  for (const auto &[key, path] : front_end_files()) {
    if (!is_script_key(key)) continue;
    std::string text = read_file(path), normalised;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        normalised.push_back(text[i]);
        continue;
      }
      normalised.push_back('\n');
      // Skips the LF of a CR LF pair, so "a\r\nb" becomes "a\nb". The bounds test comes first
      // because a CR may be the last character.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    // Collects only scripts that normalising changed; for the others the raw hash is the expected
    // one.
    if (normalised != text) raw_of_crlf.push_back("'sha256-" + sha256sum_base64(path) + "'");
    write_file(scratch, normalised);
    expected.push_back("'sha256-" + sha256sum_base64(scratch) + "'");
    // 32 bytes make 44 Base64 characters; with the 7 of sha256- and two quotes that is 53. A
    // failed sha256sum run would leave 9.
    EXPECT_EQ(expected.back().size(), 53u) << key;
  }
  const auto hashes = script_hashes(embedded_assets(), "/index.html");
  const std::vector<std::string> actual(hashes.begin(), hashes.end());
  EXPECT_EQ(actual, expected);
  // sw.js keeps CR LF line ends: a hash of its raw bytes would not match.
  ASSERT_FALSE(raw_of_crlf.empty());
  for (const std::string &raw : raw_of_crlf) EXPECT_THAT(actual, Not(Contains(raw)));
}

}  // namespace
}  // namespace vc::app
