/*
 * Wraps the property-list reader and writer with file access and logging: reading bounds the file
 * size by the smaller of the caller's bound and the reader's own, and writing encodes the whole
 * value in memory before the file is written atomically.
 */
#include "os/foundation/PropertyList.h"

#include <sys/stat.h>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"

namespace os {

namespace {

Value rootOfKind(const std::string& path, Value::Type type, const char* kind) {
  Value root = propertyListFromFile(path);
  // A null root was already logged by propertyListFromFile, so it is passed on without a second
  // line.
  if (root.isNull()) return root;
  if (root.type() != type) {
    os::log("Property list %s does not hold %s at its root", path.c_str(), kind);
    return Value();
  }
  return root;
}

}  // namespace

Value propertyListFromBytes(const void* bytes, size_t length) {
  PropertyListReadResult result = readPropertyList(bytes, length);
  // Only a list beyond the bounds is logged here; a malformed one is logged by
  // propertyListFromFile when it comes from a file.
  if (result.status == PropertyListReadStatus::BeyondBounds) {
    os::log("A property list of %zu bytes is larger, nested deeper or builds more than a list may (%zu bytes, "
            "%zu levels, %zu times its size)",
            length, kPropertyListMaxBytes, kPropertyListMaxDepth, kPropertyListBuiltBytesPerByte);
  }
  return std::move(result.value);
}

Value propertyListFromFile(const std::string& path, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  // The bound is passed to readFile, so a larger file comes back as TooLarge and is never decoded.
  ReadStatus status = readFile(path, bytes, std::min(maxBytes, kPropertyListMaxBytes));
  if (status == ReadStatus::TooLarge) {
    os::log("Property list %s is too large to read", path.c_str());
    return Value();
  }
  if (status != ReadStatus::Read) {
    os::log("Cannot read property list %s", path.c_str());
    return Value();
  }
  Value value = propertyListFromBytes(bytes.data(), bytes.size());
  if (value.isNull()) os::log("Malformed property list %s", path.c_str());
  return value;
}

Value dictionaryWithContentsOfFile(const std::string& path) {
  return rootOfKind(path, Value::Type::Dictionary, "a dictionary");
}

Value arrayWithContentsOfFile(const std::string& path) { return rootOfKind(path, Value::Type::Array, "an array"); }

bool propertyListToBytes(const Value& value, PropertyListFormat format, std::vector<uint8_t>& out,
                         size_t maxBytes) {
  return encodePropertyList(value, format, out, maxBytes);
}

bool writePropertyList(const Value& value, const std::string& path, PropertyListFormat format, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  // Encoding into memory first means a value that cannot be encoded never touches the file.
  if (!propertyListToBytes(value, format, bytes, maxBytes)) {
    os::log("Cannot write a property list for %s: it holds what its form cannot, or would be too large to read back",
            path.c_str());
    return false;
  }
  return writeFileAtomically(path, bytes);
}

}  // namespace os
