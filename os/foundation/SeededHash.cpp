/*
 * Hashes runs of bytes with SipHash-1-3. seededHash counts its calls per thread and passes the
 * process key to keyedHash, which does the hashing under any key it is given. The process key is
 * built once by thread-safe static initialization: from getrandom if possible, otherwise by mixing
 * clock readings, the process id and addresses into it.
 */
#include "os/foundation/SeededHash.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace os {

namespace {

// SipHash-1-3 under a key drawn from the system once per process.
struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

const HashKey& processHashKey() {
  static const HashKey key = [] {
    HashKey k;
    uint8_t* out = reinterpret_cast<uint8_t*>(&k);
    size_t filled = 0;
    // Short reads are continued and EINTR is retried; any other error ends the loop with the key
    // partly filled.
    while (filled < sizeof k) {
      ssize_t n = getrandom(out + filled, sizeof k - filled, 0);
      if (n > 0) {
        filled += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    // The fallback is XORed over whatever bytes getrandom did fill.
    if (filled < sizeof k) {
      // No random source: the clock, the process and where things were placed still differ between processes.
      k.k0 ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              static_cast<uint64_t>(::getpid()) << 32;
      k.k1 ^= reinterpret_cast<uintptr_t>(&k) ^ reinterpret_cast<uintptr_t>(&processHashKey) ^
              static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
    return k;
  }();
  return key;
}

// Called only with b from 13 to 32, so neither shift is by 0 or 64.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// One counter per thread, so it is counted without locking.
thread_local uint64_t hashesOnThisThread = 0;

}  // namespace

uint64_t seededHashesOnThisThread() { return hashesOnThisThread; }

uint64_t seededHash(std::string_view text) {
  ++hashesOnThisThread;
  const HashKey& key = processHashKey();
  return keyedHash(key.k0, key.k1, text);
}

uint64_t keyedHash(uint64_t k0, uint64_t k1, std::string_view text) {
  uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  uint64_t v3 = 0x7465646279746573ULL ^ k1;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t length = text.size();
  // End of the last whole 8-byte block: for 13 bytes, the first 8.
  const uint8_t* whole = p + (length & ~size_t{7});
  for (; p != whole; p += 8) {
    uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = m << 8 | p[i];  // little-endian, whatever the machine
    v3 ^= m;
    sipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The top byte holds the length mod 256 and the low bytes the 0 to 7 bytes left over: for 13
  // bytes, 13 << 56 together with bytes 8 to 12 in the low five bytes.
  uint64_t last = static_cast<uint64_t>(length) << 56;
  for (size_t i = 0; i < (length & 7); ++i) last |= static_cast<uint64_t>(p[i]) << (8 * i);
  v3 ^= last;
  sipRound(v0, v1, v2, v3);
  v0 ^= last;
  // One round per block, then three for finalization.
  v2 ^= 0xff;
  sipRound(v0, v1, v2, v3);
  sipRound(v0, v1, v2, v3);
  sipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace os
