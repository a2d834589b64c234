#pragma once
// Fills a text format of the platform's kind, as the localised formats and share templates are written:
// "%d", "%i", "%u" (with the length modifiers l, ll, q, z, h) take integers, "%@" takes a text, "%%" is a
// percent sign, and "%2$d" picks an argument by position. Flags and widths of integers ("%02d") are kept. An
// argument of the other kind, or none, gives 0 or an empty text; the format itself is never executed as a
// C format.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using TextFormatArgument = std::variant<int64_t, std::string>;

std::string formatText(const std::string& format, const std::vector<TextFormatArgument>& arguments);

// The plural form a count takes in a language (the bundle's name, "en", "ru", ...), by the common rules of
// languages' plurals for whole numbers: "one", "few", "many" or "other". Languages without plural forms (Chinese,
// Japanese, Korean, Thai, Malay, Indonesian) always answer "other"; English, German, Italian, Spanish and Turkish
// "one" for 1; French and Portuguese "one" for 0 and 1; Filipino "one" for 1, 2, 3 and numbers not ending in 4,
// 6 or 9; Russian "one", "few" (2-4) or "many" by the last digits.
const char* pluralCategory(const std::string& language, int64_t count);
