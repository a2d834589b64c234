#pragma once
// Texts written into JSON: quoted, with quotes, backslashes and control characters escaped.

#include <string>
#include <string_view>

namespace os {

std::string jsonString(std::string_view text);

}  // namespace os
