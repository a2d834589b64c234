#pragma once
// Property lists (XML and binary) to and from os::Value. Dictionaries keep the order of the file. What the reader
// takes, the writer writes back as the same value (PropertyListWriter.h says how each form holds each value).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/foundation/PropertyListReader.h"
#include "os/foundation/PropertyListWriter.h"
#include "os/foundation/Value.h"

namespace os {

// The root value of a property list in memory, XML or binary (told apart by its first bytes); a null value when
// the bytes are not a readable property list. A list beyond the reader's bounds (size, depth, values made) logs a
// line; one that is merely malformed does not.
Value propertyListFromBytes(const void* bytes, size_t length);
// The same for a file of at most `maxBytes` (never more than the reader's own bound, kPropertyListMaxBytes: a
// caller whose lists are small passes a smaller bound, checked before reading); a missing, unreadable or larger file
// also answers a null value. Failures log one line.
Value propertyListFromFile(const std::string& path, size_t maxBytes = kPropertyListMaxBytes);
// The root dictionary of a property-list file, or a null value (logged) when the file is missing, unreadable
// or holds something else at its root.
Value dictionaryWithContentsOfFile(const std::string& path);
// The same for a root array.
Value arrayWithContentsOfFile(const std::string& path);

// Encodes a value; answers false when it holds something the list could not read back as the same value: a null
// value anywhere, text that is not UTF-8 or holds U+0000, a date that is not a finite number; in XML also text
// with a control character XML forbids (or U+FFFE, U+FFFF) and a date outside the years 0000 to 9999. Binary holds
// every value the reader takes from either form. False too for a list the reader would refuse from a file of at
// most `maxBytes` (encodePropertyList).
bool propertyListToBytes(const Value& value, PropertyListFormat format, std::vector<uint8_t>& out,
                         size_t maxBytes = kPropertyListMaxBytes);
// Encodes and writes atomically; answers false, and leaves the file as it was, when the value cannot be encoded, or
// not so that propertyListFromFile(path, maxBytes) reads it back, or the file cannot be written. A caller that
// reads its file with a smaller bound passes that bound here.
bool writePropertyList(const Value& value, const std::string& path,
                       PropertyListFormat format = PropertyListFormat::Xml, size_t maxBytes = kPropertyListMaxBytes);

}  // namespace os
