// The front end, carried inside the executable: every file of the generated
// static site, Brotli-compressed, in one read-only table fixed at build time,
// with a perfect-hash index and the SHA-256 hashes of its scripts. The desktop
// shell answers every request of the application's own origin from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/asset_index.h"
#include "base/result.h"

namespace vc::app {

// One file: its key ("/index.html", "/_nuxt/builds/latest.json") and its
// contents as one Brotli stream.
struct AssetEntry {
  std::string_view key;
  const std::uint8_t *data = nullptr;
  std::size_t size = 0;
  std::span<const std::uint8_t> value() const { return {data, size}; }
};

// The inline-script hashes of one page.
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  // Entries in slot order of the index; list_assets returns this order.
  std::uint64_t hash_key = 0;
  std::span<const AssetDisplacement> disps;
  std::span<const AssetEntry> entries;
  // "'sha256-<Base64>'" of every ".js" and ".mjs" file, in key order.
  std::span<const std::string_view> script_hashes;
  // Per-page hashes with an index of their own (empty: no page has any).
  std::uint64_t page_hash_key = 0;
  std::span<const AssetDisplacement> page_disps;
  std::span<const PageScriptHashes> pages;
};

// The table compiled into this program.
const AssetTable &embedded_assets();

// The provider's operations.
// The file's bytes, decompressed into a fresh buffer; none when no entry has
// the key (exact, case-sensitive) or its value does not decompress.
std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable &table, std::string_view key);
// Every entry with its stored (compressed) value, in table order.
std::span<const AssetEntry> list_assets(const AssetTable &table);
// The global script hashes followed by the page's own.
std::vector<std::string_view> script_hashes(const AssetTable &table, std::string_view page_key);

// The entry with exactly this key, or null: one hash, one displacement step,
// one key comparison, no allocation.
const AssetEntry *find_asset(const AssetTable &table, std::string_view key);

// Decodes one Brotli stream in 4,096-byte steps; none when it is damaged.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

// The answer to one request of the application's origin.
struct AssetResponse {
  std::string key;  // the entry that answers
  std::vector<std::uint8_t> body;
  std::string_view content_type;
};

// The key a request path names: the query and fragment are cut off, one
// trailing "/" dropped, percent-escapes decoded (invalid UTF-8 becomes
// U+FFFD, an invalid escape stays as written), and the "/"-separated
// components joined behind one leading "/". The origin's root gives
// "/index.html".
std::string asset_key_for_path(std::string_view request_path);

// Serves a request path: the key itself, else key + ".html", else
// key + "/index.html", else "/index.html". Fails with
// "asset not found: <path>" only when even "/index.html" is missing.
Result<AssetResponse> resolve_asset_request(const AssetTable &table, std::string_view request_path);

// The content type for a key, by its extension.
std::string_view asset_content_type(std::string_view key);

// The HTTP headers of a response: its content type, and the framing rules.
// Every page of the app's origin may be framed only by the app's own pages;
// the studio preview frame, which shows markup it is sent, also runs in a
// sandbox of its own origin, so nothing in it reaches the app's pages or
// their bridge.
std::vector<std::pair<std::string, std::string>> asset_response_headers(const AssetResponse &response);

}  // namespace vc::app
