#pragma once
// A player's name in a fixed width, as the match screens show it: made smaller down to three quarters of its size,
// and shortened at its end with "…" where it would have to be smaller than that.

#include <string>

namespace fitted_name {

inline constexpr double kMinScale = 0.75;

// The text as it fits `width` points in that font: unchanged when it does, else the part that fits with "…" after it.
std::string fittedText(const std::string& text, const std::string& fontName, double fontSize, double width);

// The scale that brings a text `width` points wide within `room` points: 1 when it fits.
float scaleWithin(double width, double room);

// Shows `name` on the label (drawn in that font) within `room` points: the part that fits room / kMinScale, scaled
// down to the room.
template <class Label>
void fit(Label* label, const std::string& name, const std::string& fontName, double fontSize, double room) {
  if (!label) return;
  label->setString(fittedText(name, fontName, fontSize, room / kMinScale));
  label->setScale(scaleWithin(label->contentSize().width, room));
}

}  // namespace fitted_name
