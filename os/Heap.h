#pragma once
// Settings of the C library's allocator for a process that draws frames.

#include <malloc.h>

namespace os {

// Keeps freed memory in the process instead of handing it back to the system at once. Each frame the GL driver
// allocates a few hundred kilobytes (the vertex upload of a sprite batch) and frees them again; with glibc's
// defaults the heap's top is trimmed at that free, or the block is a fresh mapping, so the next frame faults
// every page in again, which on a virtual machine costs more than the frame's own work. With a high trim
// threshold and mapping threshold the same pages serve every frame. One arena for every thread: images decoded
// on the work queue at launch are freed on the main thread, and their pages then serve the main thread's next
// allocations instead of staying idle in the worker's own arena. Call it first in main(), before any thread
// starts.
inline void keepFreedHeap() {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace os
