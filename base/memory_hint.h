// A hint for large buffers that are about to be written once from start to
// end (a document-sized argument, a reply): backed by huge pages, such a
// buffer takes one page fault per 2 MB instead of one per 4 KB when it is
// first written, which on a virtual machine can cost more than the writing.
#pragma once

#include <cstddef>
#include <string>

namespace vc {

// Advises the kernel to back the whole 2 MB blocks inside [data, data +
// size) with huge pages; buffers under 4 MB are left alone. A hint only: it
// changes no contents and never fails.
void advise_huge_pages(void *data, std::size_t size);

// Makes the pages of [data, data + size) present and writable now (the
// kernel's work on a first write: finding and clearing each page) without
// changing a byte, so that whoever writes there later does not wait for it.
// Safe while another thread writes to the same pages. A hint only: on a
// kernel without the request it does nothing.
void prefault_writable(void *data, std::size_t size);

// Reserves `size` bytes of capacity in `text` and gives the fresh buffer the
// hint above.
inline void reserve_large(std::string &text, std::size_t size) {
  const std::size_t before = text.capacity();
  text.reserve(size);
  if (text.capacity() != before) advise_huge_pages(text.data(), text.capacity());
}

}  // namespace vc
