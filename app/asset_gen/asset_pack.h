// Build-time side of the embedded asset table: reads the generated front end,
// compresses every file with Brotli, builds the perfect-hash index and the
// script hashes, and writes the table as a C++ source plus one binary blob
// that the source pulls in with `.incbin`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.h"
#include "base/result.h"

namespace vc::app {

struct PackedFile {
  std::string key;                      // "/_nuxt/entry.css"
  std::vector<std::uint8_t> compressed;  // one Brotli stream
  std::size_t original_size = 0;
};

struct PackedAssets {
  std::uint64_t hash_key = 0;
  std::vector<AssetDisplacement> disps;
  std::vector<PackedFile> files;           // slot order of the index
  std::vector<std::string> script_hashes;  // key order
};

struct AssetIndexPlan {
  std::uint64_t hash_key = 0;
  std::vector<AssetDisplacement> disps;
  std::vector<std::size_t> slots;  // slots[i]: the position in `keys` of the key in slot i
};

// Finds a hash key and displacement pairs (one pair per five keys) that give
// every key a slot of its own. Fails on a duplicate key.
Result<AssetIndexPlan> build_asset_index(std::span<const std::string> keys);

// "'sha256-" + Base64 of the SHA-256 of the text after each CR LF and each
// lone CR became LF + "'".
std::string script_hash(std::string_view text);

// Whether the key names a script whose hash the table carries.
bool is_script_key(std::string_view key);

// One Brotli stream (quality 0 to 11), in the mode that suits the file.
Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes, std::string_view key,
                                                  int quality = 11);

struct PackOptions {
  int quality = 11;
  unsigned threads = 0;  // 0: one per hardware thread, at most 8
};

// Packs every regular file below `root`. The front end must hold "/index.html".
Result<PackedAssets> pack_front_end(const std::filesystem::path &root, const PackOptions &options = {});

// The values, concatenated in table order.
std::vector<std::uint8_t> table_blob(const PackedAssets &packed);

// The generated C++ source defining embedded_assets(); `blob_path` is where
// the blob of table_blob() is written.
std::string table_source(const PackedAssets &packed, const std::string &blob_path);

// An in-memory table over packed data, for tests and tools. It points into
// `packed`, which must outlive it and stay unchanged.
struct TableView {
  TableView() = default;
  TableView(TableView &&) = default;  // the vectors' buffers, and so the spans, move along
  TableView(const TableView &) = delete;
  TableView &operator=(const TableView &) = delete;
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> hashes;
  AssetTable table;
};
TableView view_of(const PackedAssets &packed);

}  // namespace vc::app
