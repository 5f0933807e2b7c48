#include "app/asset_gen/asset_pack.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "base/text.h"

namespace vc::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeysPerDisplacement = 5;
constexpr int kIndexAttempts = 1000;

std::uint64_t splitmix64(std::uint64_t &state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Tries one hash key; fills `plan` and returns true when every key found a
// slot of its own.
bool try_index(std::span<const std::string> keys, std::uint64_t hash_key, AssetIndexPlan &plan) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = (n + kKeysPerDisplacement - 1) / kKeysPerDisplacement;
  std::vector<AssetHash> hashes(n);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = asset_hash(keys[i], hash_key);
    buckets[hashes[i].g % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr std::size_t kFree = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> slots(n, kFree);
  std::vector<std::uint64_t> tried(n, 0);  // generation that last claimed a slot
  std::uint64_t generation = 0;
  std::vector<AssetDisplacement> disps(bucket_count);
  std::vector<std::uint32_t> placed;
  const auto n32 = static_cast<std::uint32_t>(n);
  for (std::size_t b : order) {
    const std::vector<std::size_t> &bucket = buckets[b];
    if (bucket.empty()) break;  // sorted by size: the rest are empty too
    bool found = false;
    for (std::uint32_t d1 = 0; d1 < n32 && !found; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n32 && !found; ++d2) {
        ++generation;
        placed.clear();
        bool fits = true;
        for (std::size_t key : bucket) {
          const std::uint32_t slot = displaced_slot(hashes[key], {d1, d2}, n32);
          if (slots[slot] != kFree || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
          placed.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < bucket.size(); ++k) slots[placed[k]] = bucket[k];
        disps[b] = {d1, d2};
        found = true;
      }
    }
    if (!found) return false;
  }
  plan.hash_key = hash_key;
  plan.disps = std::move(disps);
  plan.slots = std::move(slots);
  return true;
}

std::string lower_extension(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : ascii_lower(name.substr(dot + 1));
}

BrotliEncoderMode mode_for(std::string_view key) {
  const std::string ext = lower_extension(key);
  if (ext == "woff" || ext == "woff2" || ext == "ttf" || ext == "otf") return BROTLI_MODE_FONT;
  if (ext == "html" || ext == "js" || ext == "mjs" || ext == "css" || ext == "json" || ext == "txt" ||
      ext == "svg" || ext == "xml" || ext == "md") {
    return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::from_errno(errno, "cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error::from_errno(errno, "cannot read " + path.string());
  return bytes;
}

Error cannot_list(const fs::path &root, const std::error_code &ec) {
  return Error::from_errno(ec.value(), "cannot list " + root.string() + ": " + ec.message());
}

// A C++ string literal holding exactly these bytes.
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += "\"";
  return out;
}

// An assembler string literal for a file name.
std::string asm_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\"";
  return out;
}

// SHA-256 of the values in table order, in hex: it changes the generated
// source whenever the blob changes.
std::string blob_digest(const PackedAssets &packed) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (const PackedFile &f : packed.files) EVP_DigestUpdate(ctx, f.compressed.data(), f.compressed.size());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    hex += buf;
  }
  return hex;
}

}  // namespace

Result<AssetIndexPlan> build_asset_index(std::span<const std::string> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  if (auto dup = std::adjacent_find(sorted.begin(), sorted.end()); dup != sorted.end()) {
    return Error::already_exists("duplicate asset key " + std::string(*dup));
  }
  if (keys.size() > std::numeric_limits<std::uint32_t>::max()) return Error::resource_exhausted("too many assets");
  AssetIndexPlan plan;
  if (keys.empty()) return plan;
  std::uint64_t seed = 0x76656c6c756d6372ULL;  // fixed, so that builds are reproducible
  for (int attempt = 0; attempt < kIndexAttempts; ++attempt) {
    if (try_index(keys, splitmix64(seed), plan)) return plan;
  }
  return Error::internal("could not build a perfect-hash index for " + std::to_string(keys.size()) + " keys");
}

std::string script_hash(std::string_view text) {
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised.push_back(text[i]);
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(normalised.data(), normalised.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char *>(digest), length)) + "'";
}

bool is_script_key(std::string_view key) { return ends_with(key, ".js") || ends_with(key, ".mjs"); }

Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes, std::string_view key,
                                                  int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  if (out.empty()) out.resize(bytes.size() + 1024);  // the bound overflowed: fall back to a generous size
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(std::clamp(quality, BROTLI_MIN_QUALITY, BROTLI_MAX_QUALITY), BROTLI_DEFAULT_WINDOW, mode_for(key), bytes.size(), bytes.data(), &size,
                             out.data())) {
    return Error::internal("Brotli compression failed for " + std::string(key));
  }
  out.resize(size);
  return out;
}

Result<PackedAssets> pack_front_end(const fs::path &root, const PackOptions &options) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return Error::not_found("front-end folder not found: " + root.string());

  struct Source {
    std::string key;
    fs::path path;
  };
  std::vector<Source> sources;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return cannot_list(root, ec);
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return cannot_list(root, ec);
    if (!it->is_regular_file(ec)) continue;
    const fs::path rel = it->path().lexically_relative(root);
    std::string key;
    for (const fs::path &part : rel) key += "/" + part.string();
    sources.push_back({std::move(key), it->path()});
  }
  std::sort(sources.begin(), sources.end(), [](const Source &a, const Source &b) { return a.key < b.key; });
  if (!std::any_of(sources.begin(), sources.end(), [](const Source &s) { return s.key == "/index.html"; })) {
    return Error::not_found("the front end has no index.html: " + root.string());
  }

  std::vector<std::string> keys;
  keys.reserve(sources.size());
  for (const Source &s : sources) keys.push_back(s.key);
  VC_TRY(AssetIndexPlan plan, build_asset_index(keys));

  // Compress (and hash scripts) in parallel; the results land by key position.
  std::vector<PackedFile> files(sources.size());
  std::vector<std::string> hashes(sources.size());
  std::vector<std::optional<Error>> errors(sources.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < sources.size(); i = next++) {
      auto bytes = read_file(sources[i].path);
      if (!bytes.ok()) {
        errors[i] = std::move(bytes).take_error();
        continue;
      }
      if (is_script_key(sources[i].key)) {
        hashes[i] = script_hash(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
      }
      auto compressed = brotli_compress(*bytes, sources[i].key, options.quality);
      if (!compressed.ok()) {
        errors[i] = std::move(compressed).take_error();
        continue;
      }
      files[i] = PackedFile{sources[i].key, std::move(compressed).value(), bytes->size()};
    }
  };
  unsigned threads = options.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(sources.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread &t : pool) t.join();
  for (std::optional<Error> &e : errors) {
    if (e) return std::move(*e);
  }

  PackedAssets packed;
  packed.hash_key = plan.hash_key;
  packed.disps = std::move(plan.disps);
  packed.files.reserve(files.size());
  for (std::size_t slot = 0; slot < plan.slots.size(); ++slot) packed.files.push_back(std::move(files[plan.slots[slot]]));
  for (std::string &h : hashes) {
    if (!h.empty()) packed.script_hashes.push_back(std::move(h));
  }
  return packed;
}

std::vector<std::uint8_t> table_blob(const PackedAssets &packed) {
  std::vector<std::uint8_t> blob;
  std::size_t total = 0;
  for (const PackedFile &f : packed.files) total += f.compressed.size();
  blob.reserve(total);
  for (const PackedFile &f : packed.files) blob.insert(blob.end(), f.compressed.begin(), f.compressed.end());
  return blob;
}

std::string table_source(const PackedAssets &packed, const std::string &blob_path) {
  std::size_t stored = 0, original = 0;
  for (const PackedFile &f : packed.files) {
    stored += f.compressed.size();
    original += f.original_size;
  }
  std::ostringstream o;
  o << "// Generated by vc-asset-gen: the embedded front end, " << packed.files.size() << " files, " << stored
    << " bytes stored for " << original << " bytes. Do not edit.\n"
    << "// Content: " << blob_digest(packed) << "\n"
    << "#include \"app/assets.h\"\n\n";
  const std::string asm_text = std::string(".pushsection .rodata.vc_front_end,\"a\",@progbits\n") +
                               ".balign 16\n"
                               ".globl vc_front_end_blob\n"
                               ".hidden vc_front_end_blob\n"
                               ".type vc_front_end_blob, @object\n"
                               "vc_front_end_blob:\n"
                               ".incbin " + asm_string(blob_path) + "\n"
                               ".byte 0\n"
                               ".size vc_front_end_blob, . - vc_front_end_blob\n"
                               ".popsection\n";
  o << "__asm__(" << cpp_literal(asm_text) << ");\n\n"
    << "extern \"C\" const unsigned char vc_front_end_blob[];\n\n"
    << "namespace vc::app {\nnamespace {\n\n";
  if (!packed.disps.empty()) {
    o << "constexpr AssetDisplacement kDisps[] = {\n";
    for (const AssetDisplacement &d : packed.disps) o << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    o << "};\n\n";
  }
  if (!packed.files.empty()) {
    o << "const AssetEntry kEntries[] = {\n";
    std::size_t offset = 0;
    for (const PackedFile &f : packed.files) {
      o << "    {" << cpp_literal(f.key) << ", vc_front_end_blob + " << offset << ", " << f.compressed.size()
        << "},\n";
      offset += f.compressed.size();
    }
    o << "};\n\n";
  }
  if (!packed.script_hashes.empty()) {
    o << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const std::string &h : packed.script_hashes) o << "    " << cpp_literal(h) << ",\n";
    o << "};\n\n";
  }
  char hash_key[32];
  std::snprintf(hash_key, sizeof hash_key, "0x%016" PRIx64 "ULL", packed.hash_key);
  o << "}  // namespace\n\n"
    << "const AssetTable &embedded_assets() {\n"
    << "  static const AssetTable table{\n"
    << "      " << hash_key << ",\n"
    << "      " << (packed.disps.empty() ? "{}" : "kDisps") << ",\n"
    << "      " << (packed.files.empty() ? "{}" : "kEntries") << ",\n"
    << "      " << (packed.script_hashes.empty() ? "{}" : "kScriptHashes") << ",\n"
    << "      0, {}, {},  // no page has inline-script hashes of its own\n"
    << "  };\n"
    << "  return table;\n"
    << "}\n\n"
    << "}  // namespace vc::app\n";
  return o.str();
}

TableView view_of(const PackedAssets &packed) {
  TableView view;
  view.entries.reserve(packed.files.size());
  for (const PackedFile &f : packed.files) view.entries.push_back({f.key, f.compressed.data(), f.compressed.size()});
  view.hashes.assign(packed.script_hashes.begin(), packed.script_hashes.end());
  view.table.hash_key = packed.hash_key;
  view.table.disps = packed.disps;
  view.table.entries = view.entries;
  view.table.script_hashes = view.hashes;
  return view;
}

}  // namespace vc::app
