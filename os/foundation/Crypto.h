#pragma once
// The two primitives of sealed files: the MD5 digest and AES-256 in ECB mode with PKCS#7 padding (OpenSSL).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace os {

using Md5Digest = std::array<uint8_t, 16>;

// The 16-byte MD5 digest of the bytes.
Md5Digest md5(const uint8_t* bytes, size_t length);
inline Md5Digest md5(const std::vector<uint8_t>& bytes) { return md5(bytes.data(), bytes.size()); }

// AES with a 32-byte key, ECB mode, PKCS#7 padding, no initialisation vector. Encrypting gives the input length
// rounded up to the next multiple of 16 (a whole block of padding when it already is one); decrypting checks and
// strips the padding. Empty input, a ciphertext whose length is not a multiple of 16 and bad padding give nothing.
std::optional<std::vector<uint8_t>> aes256Ecb(const uint8_t* bytes, size_t length,
                                              const std::array<uint8_t, 32>& key, bool decrypt);

}  // namespace os
