#pragma once
// The writer of the sealed files' keyed archives: a binary property list ("bplist00") in the keyed archiver's
// layout, "$objects" holding "$null" first and then every object, containers referring to their items by UID and each
// container class described once, the root object under one key of "$top". Written by hand in one pass over the
// value, so that its time is linear in what it writes: it counts the bytes of the archive as it goes and stops as
// soon as they pass the bound it is given, having built no more than that. What it writes is what the archive
// reader of SecureConfig reads back as the same value, within the bound that reader keeps for a list of its size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

namespace keyed_archive {

// Values nested deeper than this (the root at depth 0, a dictionary's keys one below it) are not read back.
constexpr int kMaxDepth = 32;

// What a write did: the values of the tree it took up, the bytes of the archive it counted, and (for an archive
// written) what reading it back builds, the list's tree and the value decoded from it, as the reader counts them.
struct WriteCount {
  size_t valuesVisited = 0;
  size_t bytesCounted = 0;
  uint64_t builtWhenRead = 0;
};

// The archive of `root` under `key`, or nothing: when the value holds what the reader would not give back the same
// (a null value, a date, text with U+0000 or that is not UTF-8, nesting past kMaxDepth), when the archive would be
// larger than `maxBytes`, or when reading it would build more than the reader lets an archive of its size build.
std::optional<std::vector<uint8_t>> write(const os::Value& root, const std::string& key, size_t maxBytes,
                                          WriteCount* count = nullptr);

// What the archive reader builds for a value decoded from an archive, as it counts it: the value's place, what it
// holds on the heap, and every value and key within it.
uint64_t decodedCost(const os::Value& value);

// The most an archive of `archiveBytes` may build when read: its list's tree and the value decoded from it together.
uint64_t readBound(size_t archiveBytes);

}  // namespace keyed_archive
