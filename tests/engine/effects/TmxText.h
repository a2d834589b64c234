/*
 * Builds the TMX text the tile map tests read: GIDs are packed into little-endian bytes,
 * optionally deflated with zlib, then base64 encoded into a data element. dataElement feeds
 * layerElement, and mapDocument wraps the concatenated tile set and layer elements in a whole
 * document. The functions share no state and only build strings, so callers compose them bottom
 * up: elements first, then the map around their concatenation.
 */
#pragma once
// TMX text for tests and benchmarks: layer data as base64 of little-endian GIDs, plain or zlib / gzip compressed,
// and the map, tile set and layer elements around it. No test framework here, so benchmarks can share it.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/foundation/Assert.h"

namespace vardle::test {

// Encodes three bytes at a time into four characters: the group is packed into a 24-bit number and
// cut into four 6-bit indices into the standard alphabet. A short last group pads with '=': bytes
// {1, 2} give n = 0x010200, then 'A', 'Q', 'I' and one '=', so "AQI=". An empty vector gives an
// empty string.
inline std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// Each GID becomes four bytes, lowest first; for example 258 becomes 02 01 00 00.
inline std::vector<uint8_t> littleEndian(const std::vector<uint32_t>& gids) {
  std::vector<uint8_t> out;
  for (uint32_t g : gids) {
    out.insert(out.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g >> 16),
                           static_cast<uint8_t>(g >> 24)});
  }
  return out;
}

// zlib (windowBits 15) or gzip (31) stream of the bytes.
inline std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes, bool gzip) {
  // Value-initialised so zalloc, zfree and opaque are null, which makes zlib use its default
  // allocator.
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest output this input can produce, so one deflate call with
  // Z_FINISH has room to end the stream; the vector is then cut to total_out, the bytes actually
  // written.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
  // zlib's next_in is not const, but deflate only reads through it.
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A layer's "data" element: "" plain base64, "zlib" or "gzip".
inline std::string dataElement(const std::vector<uint32_t>& gids, const std::string& compression = "") {
  std::vector<uint8_t> bytes = littleEndian(gids);
  // Plain data puts the base64 on its own indented line, while compressed data sits directly
  // between the tags. Any non-empty compression deflates, and only "gzip" picks the gzip wrapper,
  // so any other name carries a zlib stream.
  if (compression.empty()) return "<data encoding=\"base64\">\n   " + base64(bytes) + "\n  </data>";
  return "<data encoding=\"base64\" compression=\"" + compression + "\">" +
         base64(deflated(bytes, compression == "gzip")) + "</data>";
}

inline std::string layerElement(const std::string& name, int w, int h, const std::vector<uint32_t>& gids,
                                const std::string& compression = "", const std::string& extra = "",
                                const std::string& properties = "") {
  // extra is pasted right after the height attribute, so it has to start with a space (e.g. "
  // opacity=\"0.5\""); properties comes before the data element.
  return "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"" +
         extra + ">" + properties + dataElement(gids, compression) + "</layer>\n";
}

// A map document around its inner elements.
inline std::string mapDocument(const std::string& orientation, int w, int h, int tw, int th,
                               const std::string& inner) {
  // inner is placed after the map's opening tag, typically tile set elements followed by layer
  // elements.
  return os::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.0\" orientation=\"%s\" width=\"%d\" "
      "height=\"%d\" tilewidth=\"%d\" tileheight=\"%d\">\n%s</map>\n",
      orientation.c_str(), w, h, tw, th, inner.c_str());
}

inline std::string tilesetElement(const std::string& image, int firstGid, int tw, int th, int spacing = 0,
                                  int margin = 0, const std::string& inner = "") {
  // The set is named after its first GID, e.g. firstGid 5 gives "set5", so sets with different
  // first GIDs get different names; inner holds any extra child elements after the image.
  return os::format(
      "<tileset name=\"set%d\" firstgid=\"%d\" tilewidth=\"%d\" tileheight=\"%d\" spacing=\"%d\" margin=\"%d\">"
      "<image source=\"%s\"/>%s</tileset>\n",
      firstGid, firstGid, tw, th, spacing, margin, image.c_str(), inner.c_str());
}

}  // namespace vardle::test
