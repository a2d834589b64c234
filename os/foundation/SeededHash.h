// A hash for tables whose keys come from outside the game (a file, a peer): SipHash-1-3 under a key drawn from the
// system once per process, so that no file or peer can choose keys that all fall into one bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace os {

// The keyed hash of a run of bytes.
uint64_t seededHash(std::string_view bytes);
// The same hash (SipHash-1-3) under a key of the caller's (k0, k1): the same in every process that holds the key.
uint64_t keyedHash(uint64_t k0, uint64_t k1, std::string_view bytes);

// For tests: how many runs of bytes this thread has hashed so far.
uint64_t seededHashesOnThisThread();

// For std::unordered_map and std::unordered_set: strings hash their bytes, integers their little-endian bytes.
struct SeededHash {
  using is_transparent = void;
  size_t operator()(std::string_view bytes) const noexcept { return static_cast<size_t>(seededHash(bytes)); }
  size_t operator()(const std::string& bytes) const noexcept { return (*this)(std::string_view(bytes)); }
  size_t operator()(const char* bytes) const noexcept { return (*this)(std::string_view(bytes)); }
  template <class I, class = std::enable_if_t<std::is_integral_v<I>>>
  size_t operator()(I value) const noexcept {
    unsigned char bytes[sizeof(I)];
    auto u = static_cast<std::make_unsigned_t<I>>(value);
    for (size_t i = 0; i < sizeof(I); ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    return (*this)(std::string_view(reinterpret_cast<const char*>(bytes), sizeof(I)));
  }
};

// A key of bytes that carries its seeded hash, computed once when the key is made, for std::unordered_map and
// std::unordered_set with HashedKey::Hash: no rehash and no walk of a bucket hashes the bytes again (the standard
// tables keep no hash code of their own beside a key whose hasher they take for a cheap one).
struct HashedKey {
  explicit HashedKey(std::string text) : bytes(std::move(text)), hash(seededHash(bytes)) {}
  std::string bytes;
  uint64_t hash;
  bool operator==(const HashedKey& other) const { return hash == other.hash && bytes == other.bytes; }
  struct Hash {
    size_t operator()(const HashedKey& key) const noexcept { return static_cast<size_t>(key.hash); }
  };
};

}  // namespace os
