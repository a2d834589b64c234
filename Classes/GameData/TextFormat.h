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
