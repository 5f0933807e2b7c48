/*
 * Shrinks a buffer to the whole pages inside it and passes that range to madvise, dropping the
 * result.
 */
#include "base/memory_hint.h"

#include <sys/mman.h>

#include <cstdint>

namespace vc {

void advise_huge_pages(void *data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // From 4 MB up, at least one whole 2 MB block fits at any alignment.
  if (size < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start 3 MB with size 5 MB gives first 4 MB and last 8 MB.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

void prefault_writable(void *data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (start + size) & ~(kPage - 1);
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace vc
