#pragma once
// A text label that remembers a text id and takes its text from the game's localised-text lookup, again each
// time it enters the running scene and on refreshLocalize, so that it follows the interface language. Without an
// id it is a plain label; an empty id, or an empty answer of the lookup, changes nothing. A lookup that answers the
// text already shown, drawn under the same preferred language of the fonts, keeps its texture rather than drawing
// the same one again.

#include <cstdint>
#include <string>

#include "engine/graphics/CCLabelTTF.h"

class LocalizeLabelTTF : public CCLabelTTF {
 public:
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

 private:
  std::string mLocalizeText;  // empty: no id set
  uint64_t languageChangesDrawn_ = 0;  // os::Font::preferredLanguageChanges() when the text was last drawn
};
