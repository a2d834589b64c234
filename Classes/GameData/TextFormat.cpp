/*
 * formatText walks the format once, copying plain characters. At each '%' it reads an optional
 * "n$" position, then flags, a width and length modifiers (which it skips), then the conversion
 * letter. Integers go through snprintf, but only with a spec rebuilt from the parsed flags and
 * width plus a fixed "ll". pluralCategory picks a category from the count's size alone.
 */
#include "Classes/GameData/TextFormat.h"

#include <cstdio>

std::string formatText(const std::string& format, const std::vector<TextFormatArgument>& arguments) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // The start of the conversion is kept so that an unfinished or unknown conversion can be
    // copied back unchanged.
    size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // Position "n$".
    size_t position = 0;
    size_t j = i;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') position = position * 10 + (format[j++] - '0');
    // A position needs at least one digit and must be above zero, so "%$d" and "%0$d" are not
    // positional. Their digits are then read again below as a width.
    bool positional = j < format.size() && format[j] == '$' && j > i && position > 0;
    if (positional) {
      i = j + 1;
    } else {
      position = 0;
    }
    // Flags and width.
    std::string conversionSpec = "%";
    while (i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos) {
      conversionSpec.push_back(format[i++]);
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && conversionSpec.size() < 8) conversionSpec.push_back(format[i++]);
    // Length modifiers.
    while (i < format.size() && std::string_view("lqzhjt").find(format[i]) != std::string_view::npos) ++i;
    // A format that ends inside a conversion keeps its tail unchanged: "50%" gives "50%".
    if (i >= format.size()) {
      out.append(format, start, std::string::npos);
      break;
    }
    char conversion = format[i++];
    // Positional conversions do not advance `next`, so in "%2$d %d" the second conversion takes
    // argument 0.
    size_t index = positional ? position - 1 : next++;
    const TextFormatArgument* argument = index < arguments.size() ? &arguments[index] : nullptr;
    switch (conversion) {
      case '@':
        if (argument && std::holds_alternative<std::string>(*argument)) out += std::get<std::string>(*argument);
        break;
      case 'd':
      case 'i':
      case 'u': {
        long long value = 0;
        if (argument && std::holds_alternative<int64_t>(*argument)) value = std::get<int64_t>(*argument);
        // The length is always "ll" to match the long long that is passed, whatever modifier the
        // format had.
        conversionSpec += conversion == 'u' ? "llu" : "lld";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, conversionSpec.c_str(), value);
        out += buffer;
        break;
      }
      default:
        // Not a conversion these texts use: kept as written.
        out.append(format, start, i - start);
        break;
    }
  }
  return out;
}

const char* pluralCategory(const std::string& language, int64_t count) {
  // The rules look at the number without its sign.
  const uint64_t n = count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (language == "ru") {
    const uint64_t last = n % 10, lastTwo = n % 100;
    if (last == 1 && lastTwo != 11) return "one";
    // For example, 22 is "few", while 12 and 111 are "many".
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return "few";
    return "many";
  }
  if (language == "fr" || language == "pt-BR") return n <= 1 ? "one" : "other";
  // For example, 13 is "one", while 4 and 14 are "other".
  if (language == "fil") return n <= 3 || (n % 10 != 4 && n % 10 != 6 && n % 10 != 9) ? "one" : "other";
  if (language == "en" || language == "de" || language == "it" || language == "es" || language == "tr") {
    return n == 1 ? "one" : "other";
  }
  return "other";
}
