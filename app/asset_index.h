// The perfect-hash index of the embedded asset table, shared by the run-time
// lookup and the build-time generator.
//
// A key is hashed once with SipHash-1-3 (128-bit output) under the table's
// 64-bit hash key. The hash gives three 32-bit numbers g, f1, f2: g picks a
// displacement pair (d1, d2) = disps[g % disps.size()], and the key's slot is
// (d2 + f1 * d1 + f2) mod n, in wrapping 32-bit arithmetic. The generator
// chooses the hash key and the pairs so that every key of the table lands in
// a slot of its own; a lookup then compares the one key stored in that slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vc::app {

struct AssetDisplacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct AssetHash {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

namespace detail {

inline std::uint64_t rotl64(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl64(v1, 13); v1 ^= v0; v0 = rotl64(v0, 32);
    v2 += v3; v3 = rotl64(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl64(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl64(v1, 17); v1 ^= v2; v2 = rotl64(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

inline std::uint64_t load_le64(const unsigned char *p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace detail

// SipHash-1-3 with 128-bit output, keys (0, hash_key), split into (g, f1, f2).
inline AssetHash asset_hash(std::string_view key, std::uint64_t hash_key) {
  const std::uint64_t k0 = 0, k1 = hash_key;
  detail::SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xeeULL,
                     k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  const auto *p = reinterpret_cast<const unsigned char *>(key.data());
  const std::size_t n = key.size();
  const std::size_t whole = n & ~static_cast<std::size_t>(7);
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(detail::load_le64(p + i));
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t i = 0; i < (n & 7); ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  s.absorb(last);
  s.v2 ^= 0xee;
  s.round(); s.round(); s.round();
  const std::uint64_t h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.round(); s.round(); s.round();
  const std::uint64_t h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return AssetHash{static_cast<std::uint32_t>(h1 >> 32), static_cast<std::uint32_t>(h1),
                   static_cast<std::uint32_t>(h2)};
}

inline std::uint32_t displaced_slot(const AssetHash &h, AssetDisplacement d, std::uint32_t n) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % n;
}

// The slot that a key may occupy in a table of `n` entries, or n when the
// index is empty.
inline std::size_t asset_slot(const AssetHash &h, std::span<const AssetDisplacement> disps, std::size_t n) {
  if (n == 0 || disps.empty()) return n;
  const AssetDisplacement d = disps[h.g % disps.size()];
  return displaced_slot(h, d, static_cast<std::uint32_t>(n));
}

}  // namespace vc::app
