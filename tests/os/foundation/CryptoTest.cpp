/*
 * Checks os::md5 and os::aes256Ecb against fixed known answers, shown as lowercase hex text. It
 * also checks that AES encryption pads to whole 16-byte blocks and that decrypting gives the plain
 * text back. Empty plain text and cipher text that is not whole blocks are refused.
 */
#include "os/foundation/Crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each byte becomes two digits, high half first; for example 0x8e gives "8e". The output is twice
// the length.
std::string hex(const uint8_t* bytes, size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

TEST(Crypto, Md5KnownAnswers) {
  // A null pointer with length zero stands for the empty message, whose digest must still come
  // back.
  EXPECT_EQ(hex(os::md5(nullptr, 0).data(), 16), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string abc = "abc";
  EXPECT_EQ(hex(os::md5(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()).data(), 16),
            "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Crypto, Aes256EcbKnownAnswerWithPaddingAndRoundTrip) {
  std::array<uint8_t, 32> key;
  // The key is the bytes 0 through 31 in order.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  auto cipher = os::aes256Ecb(plain.data(), plain.size(), key, false);
  ASSERT_TRUE(cipher);
  // A whole block of padding follows a plain text that fills its blocks.
  ASSERT_EQ(cipher->size(), 32u);
  EXPECT_EQ(hex(cipher->data(), 16), "8ea2b7ca516745bfeafc49904b496089");
  auto back = os::aes256Ecb(cipher->data(), cipher->size(), key, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, plain);

  std::vector<uint8_t> odd(17, 7);
  // Seventeen bytes fill one block and spill one byte, so padding rounds them up to two blocks, 32
  // bytes.
  EXPECT_EQ(os::aes256Ecb(odd.data(), odd.size(), key, false)->size(), 32u);
}

TEST(Crypto, AesRefusesEmptyInputAndBadCiphertext) {
  std::array<uint8_t, 32> key{};
  EXPECT_FALSE(os::aes256Ecb(nullptr, 0, key, false));
  std::vector<uint8_t> notBlocks(15, 1);
  // Fifteen bytes are not a multiple of the 16-byte block, so decryption refuses them before it
  // looks at the key.
  EXPECT_FALSE(os::aes256Ecb(notBlocks.data(), notBlocks.size(), key, true));
  std::array<uint8_t, 32> other{};
  other[0] = 1;
  std::vector<uint8_t> plain(5, 9);
  auto cipher = os::aes256Ecb(plain.data(), plain.size(), key, false);
  // Decrypting with the wrong key almost always breaks the padding; it never gives the plain text back.
  auto wrong = os::aes256Ecb(cipher->data(), cipher->size(), other, true);
  EXPECT_TRUE(!wrong || *wrong != plain);
}

}  // namespace
