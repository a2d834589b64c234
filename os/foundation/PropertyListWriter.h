#pragma once
// The one writer of property lists, beside the reader (PropertyListReader): XML after Apple's property-list DTD,
// and binary ("bplist00"). Every value the reader takes is written so that the reader takes it back as the same
// value, in each form that can hold it (but a date's fraction of a second, which XML does not spell):
// - integers over the whole signed 64-bit range, and 2^63 to 2^64 - 1 (Value::unsignedInteger): in binary as 1, 2,
//   4 or 8 bytes (a negative one 8), or 16 bytes for the unsigned ones; in XML as decimal text;
// - reals as their 8 bytes in binary; in XML as the shortest text that reads back as the same double ("-0",
//   "1e+300"; "nan", "inf" and "-inf" too, which the reader takes; a NaN keeps its sign but not its payload);
// - dates: in binary the double of seconds since 2001-01-01, any finite one: a date read from a binary list
//   (Value::dateSince2001) is written back bit for bit. In XML "YYYY-MM-DDTHH:MM:SSZ" in UTC, years 0000 to 9999,
//   to the second: the second the date falls in, never a second late. Dates outside those years are binary only;
// - strings and keys: UTF-8 without U+0000. XML 1.0 cannot hold a control character other than tab, line feed and
//   carriage return (written as &#13;, which XML would otherwise read as a line feed), nor U+FFFE or U+FFFF: a list
//   holding one is binary only.
// A list that the reader would refuse is not written either: one that nests deeper than it takes
// (kPropertyListMaxDepth), would be larger than it reads (kPropertyListMaxBytes, or the smaller bound the caller
// reads its file with), or would build more than the reader lets a list of its size build (PropertyListBudget).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/PropertyListReader.h"
#include "os/foundation/Value.h"

namespace os {

enum class PropertyListFormat { Xml, Binary };

// Encodes a value into `out`; answers false (and leaves `out` empty) when the value holds something that this form
// cannot hold so that it reads back the same: a null value anywhere, text that is not UTF-8 or holds U+0000, a date
// that is not a finite number, and what XML cannot hold (above), or when the list would be beyond the reader's
// bounds for a file of at most `maxBytes`. A binary list shares the objects of a few bytes that occur more than
// once (keys, numbers, short text); where that sharing would build more than the reader's budget (one text of 16 to
// 30 characters at 200,000 places), the texts and data that build beside their place are written at each place
// instead (within `maxBytes`), and the list read back.
bool encodePropertyList(const Value& value, PropertyListFormat format, std::vector<uint8_t>& out,
                        size_t maxBytes = kPropertyListMaxBytes);

// For tests: after a value is written in binary, the most shared objects that fell into one bucket of the writer's
// table of them (how well its hash spreads objects that a file may choose).
size_t longestBinarySharingBucket(const Value& value);

// The objects of a binary list, for a writer of lists of its own layout (the sealed files' keyed archives): each
// appends one object's marker and content to `out`, as encodePropertyList writes it.
namespace plist {
inline void appendBigEndian(std::string& out, uint64_t v, size_t width) {
  for (size_t i = width; i-- > 0;) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
// Bytes needed for an unsigned number: 1, 2, 4 or 8.
inline size_t widthOf(uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 4 : 8; }
inline size_t log2Of(size_t width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }
// A marker with its count: in the low nibble, or 0xF and an integer object after it.
void appendHeader(std::string& out, uint8_t kind, uint64_t count);
// An integer value: 1, 2, 4 or 8 bytes (a negative one 8), or 16 for one beyond the signed 64-bit range.
void appendInteger(std::string& out, const Value& integer);
void appendReal(std::string& out, double d);
// Text as ASCII or UTF-16; false (and nothing appended) for text the reader refuses: U+0000, or not UTF-8.
bool appendText(std::string& out, std::string_view text);
}  // namespace plist

}  // namespace os
