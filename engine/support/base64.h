#pragma once
// Base64 decoding (the standard alphabet). Characters outside the alphabet (line breaks, blanks) are skipped;
// decoding stops at the first "=".

#include <cstdint>

// Decodes into `out`, which must hold at least three bytes for every four input characters. Answers 0 on success,
// 1 when the text ends one character into a group of four (the message goes to standard error); *outLength then
// counts the bytes written.
int base64Decode(const unsigned char* in, uint32_t inLength, unsigned char* out, uint32_t* outLength);

// Decodes into a new heap buffer (free()); answers its length, or 0 with a null buffer on failure.
uint32_t base64DecodeAlloc(const unsigned char* in, uint32_t inLength, unsigned char** out);
