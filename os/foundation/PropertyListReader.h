#pragma once
// The one reader of property lists: XML (through expat) and binary ("bplist00", read here). Both build the value
// tree with a stack of their own, so the file's nesting never sets the depth of the call stack, and what a list may
// build is bounded by its size: the reader counts the bytes of the tree it makes (each value's place, what a text,
// data, array or dictionary holds beside it, a dictionary's index) and refuses a list whose tree would pass
// kPropertyListBuiltBytesPerByte times the file's size plus kPropertyListBuiltBytesAllowance (PropertyListBudget
// holds the count, which the writer checks by too). A binary object reached from several places is built again
// each time it is reached, and counted in full each time, so sharing multiplies neither memory nor time: both stay
// within a small multiple of the file's size.

#include <cstddef>

#include "os/foundation/Value.h"

namespace os {

// The most a list read from outside may be: its size, and how deep its arrays and dictionaries may nest (an empty
// one counts as a level).
constexpr size_t kPropertyListMaxBytes = 16 * 1024 * 1024;
constexpr size_t kPropertyListMaxDepth = 256;
// What the tree read from a list may hold: this many bytes for each byte of the file, and this many more.
constexpr size_t kPropertyListBuiltBytesPerByte = 64;
constexpr size_t kPropertyListBuiltBytesAllowance = 4 * 1024 * 1024;

// How the UID objects of a binary list (the references of a keyed archive) are read: as plain integers, or as the
// one-entry dictionary {"CF$UID": n} by which an XML list writes them.
enum class PropertyListUids { AsIntegers, AsDictionaries };

// Days from 1970-01-01 to a date (year, month 1-12, day) of the proleptic Gregorian calendar: what XML lists' dates
// are read and written by.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d);

enum class PropertyListReadStatus {
  Read,
  Malformed,     // not a property list, or one that does not hold together
  BeyondBounds,  // larger, nested deeper, or building more than a list of its size may
};

struct PropertyListReadResult {
  Value value;  // null unless the list was read
  PropertyListReadStatus status = PropertyListReadStatus::Malformed;
  size_t builtBytes = 0;  // what the tree read was counted to hold (so far, when refused)
};

// Reads a list in memory, XML or binary (told apart by its first bytes). Logs nothing. XML is read by one expat
// parser per thread, kept from list to list.
PropertyListReadResult readPropertyList(const void* bytes, size_t length,
                                        PropertyListUids uids = PropertyListUids::AsIntegers);

}  // namespace os
