/*
 * Checks base64Decode and base64DecodeAlloc against an encoder written here. decode calls the
 * decoder into a buffer larger than any output, captures stderr, and trims the bytes to the
 * reported length, so each test sees the result code, the bytes and the messages together. The
 * cases cover padding, characters outside the alphabet, leftover characters, failure one character
 * short of a byte, and round trips over every remainder modulo 3.
 */
#include "engine/support/base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Each three bytes form a 24-bit value, read as four 6-bit indices with the highest first.
// Example: "Man" is 0x4D616E, indices 19, 22, 5, 46, giving "TWFu".
std::string encode(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += alphabet[(v >> k) & 63];
  }
  // One leftover byte gives two characters and "==", and two leftover bytes give three characters
  // and "=".
  if (bytes.size() - i == 1) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63]} + "==";
  } else if (bytes.size() - i == 2) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63]} + "=";
  }
  return out;
}

struct Decoded {
  int result;
  std::string bytes;
  std::string errors;
};

Decoded decode(const std::string& text) {
  // This is more room than the decoder can fill, since it writes at most three bytes per four
  // characters.
  std::string out(text.size() + 4, '\0');
  // The preset is a value no case yields, so a call that never stores a length would show in the
  // resized output.
  uint32_t length = 12345;
  testing::internal::CaptureStderr();
  int result = base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size()),
                            reinterpret_cast<unsigned char*>(out.data()), &length);
  std::string errors = testing::internal::GetCapturedStderr();
  out.resize(length);
  return {result, out, errors};
}

TEST(base64Decode, GroupsPaddingAndSkippedCharacters) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TW Fu", "Man"},
      {"TWFu\r\nTWFu\n", "ManMan"},
      {"T\x01W\xff" "F-u_", "Man"},   // outside the alphabet: skipped
      {"", ""},
      {"TWF", ""},                    // pending characters without "=": dropped
      {"TWFuTQ", "Man"},
      {"TWE=TWFu", "Ma"},             // nothing after the first "=" counts
      {"=TWFu", ""},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.in);
    EXPECT_EQ(d.result, 0) << c.in;
    EXPECT_EQ(d.bytes, c.out) << c.in;
    EXPECT_EQ(d.errors, "") << c.in;
  }
}

TEST(base64Decode, OneCharacterShortOfAByteFails) {
  // "T===" holds only 6 bits, less than a byte. "TWFuT=" decodes "Man" before the same failure,
  // and those bytes remain within the reported length.
  for (auto [in, written] : {std::pair<std::string, std::string>{"T===", ""}, {"TWFuT=", "Man"}}) {
    Decoded d = decode(in);
    EXPECT_EQ(d.result, 1) << in;
    EXPECT_EQ(d.bytes, written) << in;
    EXPECT_EQ(d.errors, "base64Decode: encoding incomplete: at least 2 bits missing\n");
  }
}

TEST(base64Decode, RoundTripsEveryLengthAndByte) {
  std::mt19937 rng(3);
  // Sizes 0 to 7 cover every remainder modulo 3, and 256 holds each byte value once. The fixed
  // seed makes the random bytes the same from run to run.
  for (size_t size : {0, 1, 2, 3, 4, 5, 6, 7, 256, 1001}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(size == 256 ? i : rng());
    std::string text = encode(bytes);
    Decoded d = decode(text);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.bytes, bytes) << size;

    // The allocating form must hand out a buffer even for size 0, and the buffer is released with
    // free.
    unsigned char* out = nullptr;
    uint32_t length =
        base64DecodeAlloc(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size()), &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), bytes) << size;
    std::free(out);
  }
}

TEST(base64DecodeAlloc, FailureFreesTheBuffer) {
  // The value 1 is preset so that null afterwards proves the failing call cleared the pointer.
  // That failure is reported on both stdout and stderr.
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  uint32_t length = base64DecodeAlloc(reinterpret_cast<const unsigned char*>("TWFuT==="), 8, &out);
  std::string errors = testing::internal::GetCapturedStderr();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(printed, "Base64Utils: error decoding\n");
  EXPECT_EQ(errors, "base64Decode: encoding incomplete: at least 2 bits missing\n");
}

}  // namespace
