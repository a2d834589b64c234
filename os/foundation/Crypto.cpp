/*
 * Wraps OpenSSL's EVP calls for an MD5 digest and for AES-256-ECB with padding. The cipher context
 * is owned by a unique_ptr with EVP_CIPHER_CTX_free, so every early return frees it. Any failing
 * step answers nullopt rather than partial output.
 */
#include "os/foundation/Crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace os {

Md5Digest md5(const uint8_t* bytes, size_t length) {
  Md5Digest digest{};
  unsigned int size = 0;
  // The size written back is not read: an MD5 digest is 16 bytes.
  EVP_Digest(bytes, length, digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

std::optional<std::vector<uint8_t>> aes256Ecb(const uint8_t* bytes, size_t length,
                                              const std::array<uint8_t, 32>& key, bool decrypt) {
  if (bytes == nullptr || length == 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  if (!context) return std::nullopt;
  // The last argument picks the direction: 1 encrypts and 0 decrypts. ECB takes no initialisation
  // vector, hence the null.
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, decrypt ? 0 : 1) != 1) {
    return std::nullopt;
  }
  // With padding on, encrypting appends 1 to 16 bytes. Decrypting makes the final step fail on bad
  // padding or on a length that is not a multiple of 16.
  EVP_CIPHER_CTX_set_padding(context.get(), 1);
  // The output never exceeds the input plus one block.
  std::vector<uint8_t> out(length + 16);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, bytes, static_cast<int>(length)) != 1) {
    return std::nullopt;
  }
  int last = 0;
  if (EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) return std::nullopt;
  // Encrypting 20 bytes: the update writes 16 and the final step writes 16, giving 32. Decrypting
  // those 32: the update holds back the last block and writes 16, and the final step strips 12
  // padding bytes and writes 4, giving 20.
  out.resize(static_cast<size_t>(written + last));
  return out;
}

}  // namespace os
