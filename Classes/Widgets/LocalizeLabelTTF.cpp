#include "Classes/Widgets/LocalizeLabelTTF.h"

#include "Classes/GameData/AppGlobals.h"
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
  if (textId.empty()) return;
  mLocalizeText = textId;
  localizeString();
}

void LocalizeLabelTTF::localizeString() {
  if (mLocalizeText.empty()) return;
  std::string text = AppGlobals::sharedAppGlobals()->getLocalizeString(mLocalizeText);
  if (text.empty()) return;
  if (text == string() && texture() && languageChangesDrawn_ == os::Font::preferredLanguageChanges()) return;
  setString(text);
}

void LocalizeLabelTTF::setString(const std::string& string) {
  languageChangesDrawn_ = os::Font::preferredLanguageChanges();
  CCLabelTTF::setString(string);
}

void LocalizeLabelTTF::onEnter() {
  CCLabelTTF::onEnter();
  localizeString();
}
