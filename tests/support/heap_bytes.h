// Live heap bytes of the process, for the tests that check that memory stays
// bounded: the sanitizer runtime's count in sanitizer builds (mallinfo2 sees
// nothing of its allocator), the C runtime's heap walk on Windows, else
// glibc's arena and large blocks.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define SHELVANE_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHELVANE_HEAP_ASAN 1
#endif
#endif

#ifdef SHELVANE_HEAP_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
#include <malloc.h>
#else
#include <malloc.h>
#endif

namespace shelvane {

inline std::size_t LiveHeapBytes() {
#ifdef SHELVANE_HEAP_ASAN
  return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
  std::size_t heap = 0;
  _HEAPINFO entry{};
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) heap += entry._size;
  }
  return heap;
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace shelvane
