#include "os/foundation/Heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace os {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHeapPad = size_t{128} << 20;  // virtual room: costs nothing until touched

char* alignUp(void* pointer, size_t alignment) {
  auto address = reinterpret_cast<std::uintptr_t>(pointer);
  return reinterpret_cast<char*>((address + alignment - 1) & ~(alignment - 1));
}

}  // namespace

void keepFreedHeap() {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_ARENA_MAX, 1);

  // Every growth of the heap now takes the pad along, and a trim keeps it. A first block larger than what is
  // left at the top makes the heap grow now, so the pad lies right behind it. (Under an allocator that does not
  // use the program break, such as a sanitizer's, the break does not move and nothing more is done.)
  mallopt(M_TOP_PAD, static_cast<int>(kHeapPad));
  char* before = static_cast<char*>(sbrk(0));
  auto* first = static_cast<char*>(std::malloc(16 << 20));
  char* start = alignUp(std::max(first, before), kHugePage);
  std::free(first);
  // The break is read after the free, which trims the heap back to the block's start plus the pad: advice over a
  // range that reaches past the break is refused.
  char* end = static_cast<char*>(sbrk(0));
  if (!first || end <= before || end <= start) return;
  size_t length = static_cast<size_t>(end - start) & ~(kHugePage - 1);
  // Advice only: where the system has no huge pages (or says "never"), the heap works as before.
  if (length > 0) madvise(start, length, MADV_HUGEPAGE);
}

}  // namespace os
