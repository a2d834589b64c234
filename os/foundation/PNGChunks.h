#pragma once
// The chunk walk every PNG takes before it is decoded or accepted as a player's photo.

#include <cstddef>
#include <cstdint>
#include <string>

namespace os::codec {

// Walks the chunks after the signature up to IEND (or the end of the bytes): false, with `error` set, when the
// bytes do not start with the PNG signature, or a chunk is cut short or declares more data than the bytes left.
// Every PNG is walked so before libpng sees it, since libpng takes a chunk's declared length in memory before it
// reads the data.
bool checkPNGChunks(const uint8_t* bytes, size_t length, std::string& error);

}  // namespace os::codec
