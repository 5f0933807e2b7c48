/*
 * Answers requests from the embedded table. A request path is normalised to a key, a few candidate
 * keys are looked up through the perfect-hash index, and the first entry that decompresses becomes
 * the response, with its content type and headers derived from the key that answered. The
 * functions keep no state between calls: the table is passed in and only read, and each body is a
 * fresh buffer.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "base/text.h"
#include "base/percent_coding.h"

namespace vc::app {
namespace {

constexpr std::size_t kDecodeStep = 4096;

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are lower case and without the dot, because asset_content_type lowers the key's
// extension before comparing.
constexpr std::array<ContentType, 13> kContentTypes{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"txt", "text/plain"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"png", "image/png"},
    {"jpeg", "image/jpeg"},
    {"woff", "application/font-woff"},
    {"woff2", "application/font-woff"},
    {"ttf", "application/font-sfnt"},
}};

}  // namespace

const AssetEntry *find_asset(const AssetTable &table, std::string_view key) {
  const std::size_t n = table.entries.size();
  // Unknown keys hash to some slot too, so only the comparison below decides a match. An empty
  // index yields n, which the range check turns into null before any entry is read.
  const std::size_t slot = asset_slot(asset_hash(key, table.hash_key), table.disps, n);
  if (slot >= n) return nullptr;
  const AssetEntry &entry = table.entries[slot];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::size_t used = 0;
  const std::uint8_t *next_in = stored.data();
  std::size_t avail_in = stored.size();
  for (;;) {
    // Each pass adds room for 4,096 bytes after those already decoded. The resize may move the
    // buffer, so next_out is computed anew, while next_in and avail_in carry on where the decoder
    // stopped.
    out.resize(used + kDecodeStep);
    std::uint8_t *next_out = out.data() + used;
    std::size_t avail_out = kDecodeStep;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    used = static_cast<std::size_t>(next_out - out.data());
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Success must consume the whole value; anything after the stream, a
    // truncated stream or a decoding error counts as damage.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    // Cuts off the unused tail of the last step.
    out.resize(used);
    return out;
  }
}

std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable &table, std::string_view key) {
  const AssetEntry *entry = find_asset(table, key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->value());
}

std::span<const AssetEntry> list_assets(const AssetTable &table) { return table.entries; }

std::vector<std::string_view> script_hashes(const AssetTable &table, std::string_view page_key) {
  std::vector<std::string_view> out(table.script_hashes.begin(), table.script_hashes.end());
  const std::size_t n = table.pages.size();
  // With no pages, slot and n are both 0, so the check below fails and only the global hashes are
  // returned.
  const std::size_t slot = asset_slot(asset_hash(page_key, table.page_hash_key), table.page_disps, n);
  if (slot < n && table.pages[slot].page == page_key) {
    const auto &own = table.pages[slot].hashes;
    out.insert(out.end(), own.begin(), own.end());
  }
  return out;
}

std::string asset_key_for_path(std::string_view path) {
  // Cutting comes before decoding, so an escaped "%3F" stays part of the name instead of starting
  // a query.
  if (const std::size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string decoded = decode_utf8_lenient(percent_decode(path));
  std::string key;
  key.reserve(decoded.size() + 1);
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string_view part(decoded.data() + start, end - start);
    // Dropping empty and "." components gives one spelling per key: "/a//./b/?q=1" becomes "/a/b".
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/index.html") : key;
}

Result<AssetResponse> resolve_asset_request(const AssetTable &table, std::string_view request_path) {
  const std::string key = asset_key_for_path(request_path);
  // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html". The
  // content type follows the candidate that answers, since "/about" itself has no extension.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string &candidate : candidates) {
    const AssetEntry *entry = find_asset(table, candidate);
    if (entry == nullptr) continue;
    auto body = brotli_decompress(entry->value());
    if (!body) continue;  // a damaged value counts as a missing one
    return AssetResponse{candidate, std::move(*body), asset_content_type(candidate)};
  }
  return Error::not_found("asset not found: " + std::string(request_path));
}

std::string_view asset_content_type(std::string_view key) {
  // Only the last component is searched for a dot, so "/v1.2/readme" has no extension.
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string extension = ascii_lower(name.substr(dot + 1));
  for (const ContentType &entry : kContentTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return "application/octet-stream";
}

std::vector<std::pair<std::string, std::string>> asset_response_headers(const AssetResponse &response) {
  std::vector<std::pair<std::string, std::string>> headers;
  headers.emplace_back("Content-Type", std::string(response.content_type));
  // Tests the key that answered, not the requested path, so "/studio-preview-shell" resolved
  // through ".html" is sandboxed as well.
  const bool preview = response.key == "/studio-preview-shell.html";
  headers.emplace_back("Content-Security-Policy",
                       preview ? "sandbox allow-scripts; frame-ancestors 'self'" : "frame-ancestors 'self'");
  headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
  return headers;
}

}  // namespace vc::app
