#pragma once
// Checking that bytes are well-formed UTF-8.

#include <cstddef>
#include <optional>
#include <string_view>

namespace os {

// The offset of the first byte that does not belong to well-formed UTF-8 (overlong forms, surrogates and values
// beyond U+10FFFF included), or nothing when all of it is.
std::optional<size_t> invalidUtf8Offset(std::string_view s);
inline bool isUtf8(std::string_view s) { return !invalidUtf8Offset(s); }

}  // namespace os
