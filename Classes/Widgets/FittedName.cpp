#include "Classes/Widgets/FittedName.h"

#include <algorithm>
#include <vector>

#include "os/media/Text.h"

namespace fitted_name {
namespace {

constexpr const char* kEllipsis = "\u2026";

}  // namespace

double drawnSize(double fontSize, double contentScale) {
  return contentScale > 0 ? std::max(fontSize, kMinPixels / contentScale) : fontSize;
}

double leastScale(double drawn, double contentScale) {
  if (!(drawn > 0) || !(contentScale > 0)) return kMinScale;
  return std::min(1.0, std::max(kMinScale, kMinPixels / contentScale / drawn));
}

std::string fittedText(const std::string& text, const std::string& fontName, double fontSize, double width) {
  os::Font* font = os::Font::fontWithName(fontName, fontSize);
  if (!font || font->sizeWithString(text).width <= width) return text;
  // The first line the text would break into, between any two characters, in the width the ellipsis leaves.
  double room = width - font->sizeWithString(kEllipsis).width;
  std::vector<std::string> lines = room > 0 ? font->linesOfString(text, room, os::LineBreakModeCharacterWrap)
                                            : std::vector<std::string>{};
  std::string kept = lines.empty() ? std::string() : lines.front();
  // A line measured on its own wider than the room (its glyphs' rounding, or a single glyph wider than the room)
  // gives up its last characters until it fits.
  while (!kept.empty() && font->sizeWithString(kept).width > room) {
    size_t end = kept.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept.resize(end);
  }
  return kept + kEllipsis;
}

float scaleWithin(double width, double room) {
  return width > room && room > 0 ? static_cast<float>(room / width) : 1.0f;
}

}  // namespace fitted_name
