#pragma once
// Inflating zlib or gzip data in memory, gzip files and CCZ files.
//
// Every function hands its output through an out-pointer to a new heap buffer (malloc'd, freed by the caller with
// free()) and answers its length; on failure the out-pointer is null and the answer is 0 (memory) or -1 (files).
//
// CCZ file: "CCZ!", 16-bit compression type (0 = zlib), 16-bit big-endian version (2 or less), 32 reserved bits,
// 32-bit big-endian uncompressed length, then one zlib stream.

#include <cstdint>

// The most bytes an inflate of unknown size may produce (64 MiB, well above the largest texture the engine loads).
// A stream that would give more is refused rather than grown without limit: an endless or hostile stream fails
// with a null buffer instead of exhausting memory. An explicit size hint above this raises the limit to the hint.
inline constexpr uint32_t ccInflateMaximumOutput = 64u * 1024u * 1024u;

// Inflates zlib or gzip data (the header decides) into a buffer that starts at the hinted size (at least 1 byte)
// and doubles while it is full. Truncated or corrupt data, a dictionary request, a failed allocation or output
// beyond the limit answer 0.
uint32_t ccInflateBufferWithSizeHint(const unsigned char* in, uint32_t inLength, unsigned char** out,
                                     int32_t outLengthHint);
// The same with a hint of 256 KiB.
uint32_t ccInflateBuffer(const unsigned char* in, uint32_t inLength, unsigned char** out);

// Reads and inflates a gzip file; -1 when it cannot be opened, is damaged or inflates beyond the limit.
int32_t ccInflateGZipFile(const char* path, unsigned char** out);
// Reads a CCZ file; -1 when it is missing, shorter than its header, has a foreign header, or its body does not
// inflate to exactly the length the header states.
int32_t ccInflateCCZFile(const char* path, unsigned char** out);
