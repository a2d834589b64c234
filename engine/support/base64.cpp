#include "engine/support/base64.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int base64Decode(const unsigned char* in, uint32_t inLength, unsigned char* out, uint32_t* outLength) {
  // Filled anew on every call; concurrent calls write the same values.
  static bool valid[256];
  static unsigned char value[256];
  for (int i = 0; i < 64; ++i) {
    auto c = static_cast<unsigned char>(kAlphabet[i]);
    valid[c] = true;
    value[c] = static_cast<unsigned char>(i);
  }

  uint32_t written = 0;
  unsigned char pending[4];
  int count = 0;
  uint32_t i = 0;
  for (; i < inLength && in[i] != '='; ++i) {
    unsigned char c = in[i];
    if (!valid[c]) continue;
    pending[count++] = value[c];
    if (count == 4) {
      out[written++] = static_cast<unsigned char>((pending[0] << 2) | (pending[1] >> 4));
      out[written++] = static_cast<unsigned char>((pending[1] << 4) | (pending[2] >> 2));
      out[written++] = static_cast<unsigned char>((pending[2] << 6) | pending[3]);
      count = 0;
    }
  }
  if (i < inLength) {  // stopped at "=": complete the pending group
    if (count == 1) {
      std::fprintf(stderr, "base64Decode: encoding incomplete: at least 2 bits missing\n");
      *outLength = written;
      return 1;
    }
    if (count >= 2) out[written++] = static_cast<unsigned char>((pending[0] << 2) | (pending[1] >> 4));
    if (count == 3) out[written++] = static_cast<unsigned char>((pending[1] << 4) | (pending[2] >> 2));
  }
  *outLength = written;
  return 0;
}

uint32_t base64DecodeAlloc(const unsigned char* in, uint32_t inLength, unsigned char** out) {
  // Three bytes for four characters plus one, worked in single precision; for inputs of millions of characters
  // the float can round below what decoding writes, so the exact figure is the floor.
  auto size = static_cast<uint64_t>(static_cast<float>(inLength) * 3.0f * 0.25f + 1.0f);
  uint64_t exact = uint64_t{inLength} * 3 / 4 + 1;
  if (size < exact) size = exact;
  *out = static_cast<unsigned char*>(std::malloc(size));
  if (!*out) return 0;
  uint32_t length = 0;
  if (base64Decode(in, inLength, *out, &length) != 0) {
    std::printf("Base64Utils: error decoding\n");
    std::fflush(stdout);
    std::free(*out);
    *out = nullptr;
    return 0;
  }
  return length;
}
