/*
 * The label's text ids are resolved through the AppGlobals lookup in localizeString, which
 * setLocalizeTextId, onEnter and refreshLocalize all call. setString sends every text through
 * fitting once a room is set: fittedSize picks the font size through fitsAt, the base class draws,
 * then placeWithinRoom moves a one-line label. fitInto stores the room and keeps the home position
 * and own size from its first call.
 */
#include "Classes/Widgets/LocalizeLabelTTF.h"

#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "engine/ccMacros.h"
#include "os/foundation/Object.h"
#include "os/media/Text.h"

LocalizeLabelTTF* LocalizeLabelTTF::labelWithString(const std::string& string, const std::string& fontName,
                                                    double fontSize) {
  return os::create<LocalizeLabelTTF>(
      [&](LocalizeLabelTTF* label) { return label->initWithString(string, fontName, fontSize); });
}

LocalizeLabelTTF* LocalizeLabelTTF::labelWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                                    const std::string& fontName, double fontSize) {
  return os::create<LocalizeLabelTTF>([&](LocalizeLabelTTF* label) {
    return label->initWithString(string, dimensions, alignment, fontName, fontSize);
  });
}

void LocalizeLabelTTF::setLocalizeTextId(const std::string& textId) {
  // An empty id leaves any previous id and text as they are.
  if (textId.empty()) return;
  mLocalizeText = textId;
  localizeString();
}

void LocalizeLabelTTF::localizeString() {
  if (mLocalizeText.empty()) return;
  std::string text = AppGlobals::sharedAppGlobals()->getLocalizeString(mLocalizeText);
  if (text.empty()) return;
  // The same text, already drawn under an unchanged preferred-language count, keeps its texture
  // and is not drawn again.
  if (text == string() && texture() && languageChangesDrawn_ == os::Font::preferredLanguageChanges()) return;
  setString(text);
}

void LocalizeLabelTTF::setString(const std::string& string) {
  // Recorded on every draw, so localizeString can compare against it later.
  languageChangesDrawn_ = os::Font::preferredLanguageChanges();
  if (room_) {
    string_ = string;
    // string_ must be set first, because fittedSize measures string_; the size is chosen before
    // the base class draws at it.
    fontSize_ = fittedSize();
  }
  CCLabelTTF::setString(string);
  if (room_) placeWithinRoom();
}

void LocalizeLabelTTF::fitInto(double left, double width, double height) {
  const double scale = CC_CONTENT_SCALE_FACTOR();
  Room room;
  room.left = left;
  room.width = width;
  room.height = height;
  // Only the first fitInto takes the current position and font size; later calls reuse them, so
  // refitting starts from the original place and size rather than from a shrunk one.
  room.homeX = room_ ? room_->homeX : position().x;
  room.ownSize = room_ ? room_->ownSize : fontSize_;
  room_ = room;
  const double boxWidth = dimensions_.width;
  // A boxed label's box takes the room's width, converted from points to pixels.
  if (dimensions_.width != 0 || dimensions_.height != 0) dimensions_.width = width * scale;
  // A text already drawn at the size and in the box it fits keeps its texture.
  if (texture() && dimensions_.width == boxWidth && fittedSize() == fontSize_) {
    placeWithinRoom();
    return;
  }
  setString(string_);
}

double LocalizeLabelTTF::fittedSize() const {
  // Steps of 1/40 of the own size, down to the least scale.
  double size = room_->ownSize;
  // With own size 20: step 1 gives 19.5, and step 10 gives 15 (scale 0.75). Step 11 (0.725)
  // breaks, so a text that never fits is drawn at 15.
  for (int step = 1; !fitsAt(size); ++step) {
    double scale = 1 - step / 40.0;
    // The 1e-9 margin keeps step 10's 0.75 from being lost to rounding.
    if (scale < kMinFitScale - 1e-9) break;
    size = room_->ownSize * scale;
  }
  return size;
}

// For example, drawn at 15 with own size 20 gives 0.75.
double LocalizeLabelTTF::fitScale() const { return room_ && room_->ownSize > 0 ? fontSize_ / room_->ownSize : 1; }

bool LocalizeLabelTTF::fitsAt(double pixels) const {
  // The pool releases the font made at each trial size.
  os::AutoreleasePool pool;
  os::Font* font = os::Font::fontWithName(fontName_, pixels);
  // Without a font or a text there is nothing to measure, which counts as fitting.
  if (!font || string_.empty()) return true;
  const double scale = CC_CONTENT_SCALE_FACTOR();
  // The room is in points and the font is in pixels, so the room is scaled to match.
  const double width = room_->width * scale, height = room_->height * scale;
  const bool boxed = dimensions_.width != 0 || dimensions_.height != 0;
  CGSize size = boxed ? font->sizeWithString(string_, CGSizeMake(width, 0), os::LineBreakModeWordWrap)
                      : font->sizeWithString(string_);
  // A height of 0 means no limit.
  if (height > 0 && size.height > height) return false;
  if (!boxed) return size.width <= width;
  std::vector<std::string> lines = font->linesOfString(string_, width, os::LineBreakModeWordWrap);
  for (const std::string& line : lines)
    if (font->sizeWithString(line).width > width) return false;
  // Nor is a last line of a single character, as a text without spaces leaves when it is a little too long.
  if (lines.size() > 1) {
    size_t characters = 0;
    for (unsigned char c : lines.back())
      if ((c & 0xC0) != 0x80 && c != ' ') ++characters;
    if (characters <= 1) return false;
  }
  return true;
}

void LocalizeLabelTTF::placeWithinRoom() {
  // A boxed label stays where its owner put it.
  if (dimensions_.width != 0 || dimensions_.height != 0) return;
  // The label's extent about its anchor, in its parent's points, kept inside the room when it can be.
  double w = contentSize().width * scaleX();
  double x = room_->homeX;
  double leftEdge = x - anchorPoint().x * w;
  double rightEdge = leftEdge + w;
  double roomRight = room_->left + room_->width;
  // First pulled left onto the room's right edge, then pushed right onto its left edge. Room
  // 10..110, w 120, anchor 0.5, home 60: x goes to 50, then to 70, so the left edge wins.
  if (rightEdge > roomRight) x -= rightEdge - roomRight;
  if (x - anchorPoint().x * w < room_->left) x = room_->left + anchorPoint().x * w;
  if (x != position().x) setPosition(CGPointMake(x, position().y));
}

void LocalizeLabelTTF::onEnter() {
  CCLabelTTF::onEnter();
  // Looked up again on each entry, so a language changed while the label was off the scene shows.
  localizeString();
}
