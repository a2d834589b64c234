#pragma once
// Settings of the C library's allocator for a process that draws frames.

#include <cstddef>

namespace os {

// Keeps freed memory in the process instead of handing it back to the system at once. Each frame the GL driver
// allocates a few hundred kilobytes (the vertex upload of a sprite batch) and frees them again; with glibc's
// defaults the heap's top is trimmed at that free, or the block is a fresh mapping, so the next frame faults
// every page in again, which on a virtual machine costs more than the frame's own work. With a high trim
// threshold and mapping threshold the same pages serve every frame. One arena for every thread: images decoded
// on the work queue at launch are freed on the main thread, and their pages then serve the main thread's next
// allocations instead of staying idle in the worker's own arena.
//
// The heap is also grown ahead by a large pad that asks for transparent huge pages, so that a launch's textures
// and their decoded images (about 60 MB) fault in 2 MB at a time: one 4 KB page at a time, a launch spent a third
// of its time taking some twenty thousand page faults.
//
// Call it first in main(), before any other thread starts.
void keepFreedHeap();

// Hands the heap's freed memory back to the system now: the free pages inside the heap and its top down to what
// is in use (malloc_trim). Kept freed memory serves the frames of one screen; once a screen has gone, what it held
// would otherwise stay resident for as long as the process runs. The first call also takes back the huge-page
// advice of keepFreedHeap (the launch is over by then): in 2 MB pages a freed page cannot go back alone. Costs a
// walk over the heap's free blocks: call it where a screen has gone, not every frame.
void releaseFreedHeap();
// The same on the main queue's next turn, after the frame's autorelease pool has drained (what a screen that
// just went still held there is freed by then). Requests made before it runs make one release.
void releaseFreedHeapSoon();

// Asks for transparent huge pages over the whole 2 MB pages of a large block not yet touched (a vector's room just
// reserved): a block of tens of megabytes filled once then faults in 2 MB at a time, not 4 KB. Advice only: where the
// system has none, nothing changes.
void adviseHugePages(const void* block, size_t bytes);

}  // namespace os
