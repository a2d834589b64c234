/*
 * Extracts the scheme of a URL under the generic URI rule: a letter first, then letters, digits,
 * '+', '-' or '.'.
 */
#include "Classes/Services/CallbackURL.h"

#include <cctype>

std::string callbackURLScheme(const std::string& url) {
  size_t colon = url.find(':');
  // No colon, or a leading colon, gives "". "Mailto:x" gives "mailto".
  if (colon == std::string::npos || colon == 0) return "";
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}
