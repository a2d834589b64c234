#include "os/foundation/Heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "os/foundation/MainQueue.h"

namespace os {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHeapPad = size_t{128} << 20;  // virtual room: costs nothing until touched

char* alignUp(void* pointer, size_t alignment) {
  auto address = reinterpret_cast<std::uintptr_t>(pointer);
  return reinterpret_cast<char*>((address + alignment - 1) & ~(alignment - 1));
}

// The part of the heap that asks for huge pages; empty once the advice has been taken back.
std::atomic<char*> hugeStart{nullptr};
std::atomic<size_t> hugeLength{0};
std::atomic<bool> releasePosted{false};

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
  if (length > 0 && madvise(start, length, MADV_HUGEPAGE) == 0) {
    hugeStart = start;
    hugeLength = length;
  }
}

void releaseFreedHeap() {
  // The launch is over: the huge pages have served it. From now on a freed page can go back on its own; in a
  // huge-page range, a trim would only split the 2 MB page, and the kernel's collapsing of such ranges would
  // make whole 2 MB resident again around any page still in use.
  if (char* start = hugeStart.exchange(nullptr)) madvise(start, hugeLength, MADV_NOHUGEPAGE);
  malloc_trim(0);
}

void releaseFreedHeapSoon() {
  if (releasePosted.exchange(true)) return;
  dispatchMain([] {
    releasePosted = false;
    releaseFreedHeap();
  });
}

void adviseHugePages(const void* block, size_t bytes) {
  if (!block || bytes < 2 * kHugePage) return;
  char* start = alignUp(const_cast<void*>(block), kHugePage);
  const char* end = static_cast<const char*>(block) + bytes;
  if (end <= start) return;
  const size_t length = static_cast<size_t>(end - start) & ~(kHugePage - 1);
  if (length > 0) madvise(start, length, MADV_HUGEPAGE);
}

}  // namespace os
