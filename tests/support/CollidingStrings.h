#pragma once
// Distinct strings that share one std::hash<std::string> value, as a file or a peer could choose them against a table
// on the unseeded hash: libstdc++'s hash of a string is a MurmurHash2 of 64 bits under a fixed seed, and each of its
// steps can be undone, so the last eight-byte block of a string can be solved for any hash wanted.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vardle::test {

namespace murmur {

constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr uint64_t kSeed = 0xc70f6907;

inline uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }  // its own inverse

// The inverse of an odd number modulo 2^64 (Newton's iteration).
constexpr uint64_t inverse(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
constexpr uint64_t kInverse = inverse(kMul);

inline uint64_t load(const char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}
inline uint64_t block(uint64_t state, uint64_t k) { return (state ^ (shiftMix(k * kMul) * kMul)) * kMul; }

}  // namespace murmur

// `count` distinct strings of `length` ASCII characters (no NUL; length at least 16) such that prefix + each has
// one std::hash<std::string> value: the strings themselves with an empty prefix; a property-list object's marker as
// prefix makes its written bytes collide. Deterministic. The caller checks the hash with std::hash itself: on a
// library of another hash the strings are merely distinct.
inline std::vector<std::string> stringsOfOneStdHash(size_t count, const std::string& prefix = "", size_t length = 24) {
  using namespace murmur;
  const size_t total = prefix.size() + length;
  const size_t aligned = total & ~size_t{7};
  // The solved block is the last whole one; after it a tail of 'a's (the same in each), before it the prefix and
  // printable characters that count up like an odometer, the last one fastest.
  const size_t solved = aligned - 8;
  const size_t varied = prefix.size();
  std::string text = prefix + std::string(length, 'a');
  for (size_t i = varied; i < solved; ++i) text[i] = '!';
  auto stateAfter = [&](size_t upTo) {
    uint64_t state = kSeed ^ (total * kMul);
    for (size_t at = 0; at < upTo; at += 8) state = block(state, load(text.data() + at, 8));
    return state;
  };
  const uint64_t wanted = stateAfter(aligned);  // that of the first string, whatever its hash
  const size_t lastBlock = solved - 8;           // the block before the solved one
  uint64_t cached = stateAfter(lastBlock);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  while (out.size() < count) {
    size_t changed = solved;
    while (changed-- > varied) {
      if (text[changed] < '~') {
        ++text[changed];
        break;
      }
      text[changed] = '!';
    }
    if (changed < lastBlock) cached = stateAfter(lastBlock);
    uint64_t before = block(cached, load(text.data() + lastBlock, 8));
    // (before ^ mixed) * kMul == wanted, where mixed == shiftMix(k * kMul) * kMul.
    uint64_t k = shiftMix((before ^ (wanted * kInverse)) * kInverse) * kInverse;
    bool ascii = true;
    for (size_t i = 0; i < 8 && ascii; ++i) {
      auto c = static_cast<unsigned char>(k >> (8 * i));
      ascii = c != 0 && c < 0x80;
    }
    if (!ascii) continue;
    for (size_t i = 0; i < 8; ++i) text[solved + i] = static_cast<char>(k >> (8 * i));
    std::string s = text.substr(prefix.size());
    if (seen.insert(s).second) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vardle::test
