// Small helpers shared by the game's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/records.h"
#include "game/terrain.h"

// VC_TEST_ASAN: built with AddressSanitizer. GCC defines __SANITIZE_ADDRESS__;
// clang answers only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VC_TEST_ASAN 1
#endif
#endif

namespace vc::game::test {

// The titles of `events`, in order.
inline std::vector<std::string> titles(const std::vector<RuntimeEvent> &events) {
  std::vector<std::string> out;
  for (const RuntimeEvent &e : events) out.push_back(e.title);
  return out;
}

// A terrain of land only.
inline TerrainMask land(std::int32_t cols = 128, std::int32_t rows = 80) {
  return TerrainMask{cols, rows, std::vector<TileClass>(static_cast<std::size_t>(cols) * rows, TileClass::Land)};
}

// Resident memory of this process, in bytes (0 where it cannot be read).
inline std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace vc::game::test
