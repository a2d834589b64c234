#pragma once
// The one reader of property lists: XML (through expat) and binary ("bplist00", read here). Both build the value
// tree with a stack of their own, so the file's nesting never sets the depth of the call stack, and the values a
// list may make are bounded by its size: a binary object reached from several places is built again each time it
// is reached, and counted each time.

#include <cstddef>

#include "os/foundation/Value.h"

namespace os {

// The most a list read from outside may be: its size, and how deep its arrays and dictionaries may nest (an empty
// one counts as a level).
constexpr size_t kPropertyListMaxBytes = 16 * 1024 * 1024;
constexpr size_t kPropertyListMaxDepth = 256;

// How the UID objects of a binary list (the references of a keyed archive) are read: as plain integers, or as the
// one-entry dictionary {"CF$UID": n} by which an XML list writes them.
enum class PropertyListUids { AsIntegers, AsDictionaries };

enum class PropertyListReadStatus {
  Read,
  Malformed,     // not a property list, or one that does not hold together
  BeyondBounds,  // larger, nested deeper, or making more values than a list of its size may
};

struct PropertyListReadResult {
  Value value;  // null unless the list was read
  PropertyListReadStatus status = PropertyListReadStatus::Malformed;
};

// Reads a list in memory, XML or binary (told apart by its first bytes). Logs nothing.
PropertyListReadResult readPropertyList(const void* bytes, size_t length,
                                        PropertyListUids uids = PropertyListUids::AsIntegers);

}  // namespace os
