#pragma once
// The scheme of a URL, lower-cased ("" when the text has none): what tells the game's sign-in callbacks apart
// from other URLs.

#include <string>

std::string callbackURLScheme(const std::string& url);
