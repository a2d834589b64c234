#pragma once
// A player's name in a fixed width, as the match screens show it. It is drawn at its own size, or at the least size
// that reads on the screen where that is larger; a long name is made smaller down to three quarters of its size,
// never below the least size that reads, and shortened at its end with "…" where it would have to be smaller.

#include <string>

namespace fitted_name {

inline constexpr double kMinScale = 0.75;
// Screen pixels below which a name no longer reads: the strokes of CJK characters run together.
inline constexpr double kMinPixels = 11;

// The size (points) a name of `fontSize` points is drawn at on a screen of that content scale.
double drawnSize(double fontSize, double contentScale);
// The least scale of a name drawn at `drawn` points on that screen: kMinScale, or more where that would go below
// kMinPixels.
double leastScale(double drawn, double contentScale);

// The text as it fits `width` points in that font: unchanged when it does, else the part that fits with "…" after it.
std::string fittedText(const std::string& text, const std::string& fontName, double fontSize, double width);

// The scale that brings a text `width` points wide within `room` points: 1 when it fits.
float scaleWithin(double width, double room);

// Shows `name` on the label (drawn in that font at `drawn` points, see drawnSize) within `room` points: the part
// that fits room / leastScale, scaled down to the room.
template <class Label>
void fit(Label* label, const std::string& name, const std::string& fontName, double drawn, double room,
         double contentScale) {
  if (!label) return;
  label->setString(fittedText(name, fontName, drawn, room / leastScale(drawn, contentScale)));
  label->setScale(scaleWithin(label->contentSize().width, room));
}

}  // namespace fitted_name
