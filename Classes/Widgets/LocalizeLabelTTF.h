#pragma once
// A text label that remembers a text id and takes its text from the game's localised-text lookup, again each
// time it enters the running scene and on refreshLocalize, so that it follows the interface language. Without an
// id it is a plain label; an empty id, or an empty answer of the lookup, changes nothing. A lookup that answers the
// text already shown, drawn under the same preferred language of the fonts, keeps its texture rather than drawing
// the same one again. With a room to fit (fitInto), each text is drawn as large as that room allows.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/graphics/CCLabelTTF.h"

class LocalizeLabelTTF : public CCLabelTTF {
 public:
  // The least share of its own font size that fitting draws a text at.
  static constexpr double kMinFitScale = 0.75;

  static LocalizeLabelTTF* labelWithString(const std::string& string, const std::string& fontName, double fontSize);
  // A fixed box in points in which the text wraps; alignment 0 left, 1 centre, 2 right.
  static LocalizeLabelTTF* labelWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                           const std::string& fontName, double fontSize);

  // Replaces the id and shows its text at once; an empty id is ignored.
  void setLocalizeTextId(const std::string& textId);
  const std::string& localizeTextId() const { return mLocalizeText; }
  // Shows the text of the id in the current language (nothing without an id).
  void localizeString();
  void refreshLocalize() { localizeString(); }

  void onEnter() override;
  void setString(const std::string& string) override;

  // Makes the label fit its text into a room, now and at every later text: it draws at the largest font size, from
  // its own down to kMinFitScale of it, at which the text takes at most `width` points across (a label in a box:
  // its wrapped lines, in a box that wide, the last of them more than one character) and at most `height` points
  // down (0: any). A one-line label then moves
  // from its position when this is called just far enough to lie between `left` and left + width (its parent's
  // points); a boxed label is left where it is. A text that does not fit even at the least size is drawn at it.
  void fitInto(double left, double width, double height = 0);
  // The font size drawn, as a share of the label's own (1 without fitting).
  double fitScale() const;

 private:
  // The font size (pixels) the text is drawn at in the room.
  double fittedSize() const;
  bool fitsAt(double pixels) const;
  void placeWithinRoom();

  struct Room {
    double left = 0, width = 0, height = 0;
    double homeX = 0;      // where the owner put it
    double ownSize = 0;    // the label's own font size, in pixels
  };
  std::optional<Room> room_;
  std::string mLocalizeText;  // empty: no id set
  uint64_t languageChangesDrawn_ = 0;  // os::Font::preferredLanguageChanges() when the text was last drawn
};
