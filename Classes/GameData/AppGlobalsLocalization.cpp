// The interface language: the bundle of the configured language code and the look-up of text ids in it.

#include <map>
#include <optional>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Log.h"
#include "os/foundation/UserDefaults.h"
#include "os/media/Text.h"

// Maps a language code to the name of its bundle, which is also the name handed to the font and to
// the plural rules. Codes not listed here, such as 0, 1, 14 and 16, all fall back to "en"; for
// example, 15 gives "pt-BR".
std::string AppGlobals::languageBundleName(int32_t language) {
  switch (language) {
    case 2: return "zh-Hans";
    case 3: return "zh-Hant";
    case 4: return "fr";
    case 5: return "it";
    case 6: return "de";
    case 7: return "es";
    case 8: return "ru";
    case 9: return "ko";
    case 10: return "ja";
    case 11: return "fil";
    case 12: return "ms";
    case 13: return "th";
    case 15: return "pt-BR";
    case 17: return "tr";
    case 18: return "id";
    default: return "en";
  }
}

// The bundle and the font change at once, and the code is then kept in two places. The settings
// row is the one getCurrentLanguage reads, and the user defaults are what useStoredLanguage reads
// when no settings row is loaded yet.
void AppGlobals::setCurrentLanguage(int32_t language) {
  const std::string bundleName = languageBundleName(language);
  // A missing bundle leaves the game without one: every look-up then answers the text id.
  languageBundle_.adopt(LanguageBundle::newBundleWithName(bundleName));
  // Characters that Chinese, Japanese and Korean share take the forms of this language; labels drawn in another
  // one draw again.
  os::Font::setPreferredLanguage(bundleName);
  if (config_) {
    config_->setLanguage(language);
    config_->updateDatabase();
  }
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  os::Value kept = defaults->objectForKey(kLanguageDefaultsKey);
  // The user defaults are written only when the key is absent or holds another code, so choosing
  // the language already in use writes nothing.
  if (kept.isNull() || kept.integerValue() != language) defaults->setInteger(language, kLanguageDefaultsKey);
}

// Without a settings row the language reads as 0, which is also the code that languageBundleName
// turns into "en".
int32_t AppGlobals::getCurrentLanguage() const { return config_ ? config_->language() : 0; }

// Reads the code from the user defaults alone. An unsigned value too large for int64 becomes -1,
// so it fails the range test instead of wrapping into a number that might pass. A missing or
// out-of-range value gives nullopt.
std::optional<int32_t> AppGlobals::storedLanguage() {
  os::Value stored = os::UserDefaults::standardUserDefaults()->objectForKey(kLanguageDefaultsKey);
  if (stored.isNull()) return std::nullopt;
  int64_t language = stored.isUnsignedBeyondInt64() ? -1 : stored.integerValue();
  if (!ranges::isLanguageCode(language)) {
    os::log("The interface language kept in the user defaults (%lld) is not a language code; English is used.",
            static_cast<long long>(language));
    return std::nullopt;
  }
  return static_cast<int32_t>(language);
}

// Loads the bundle from the user defaults without touching the settings row or the defaults
// themselves. A missing or invalid code gives code 0, which is English.
void AppGlobals::useStoredLanguage() {
  const std::string bundleName = languageBundleName(storedLanguage().value_or(0));
  languageBundle_.adopt(LanguageBundle::newBundleWithName(bundleName));
  os::Font::setPreferredLanguage(bundleName);
}

// An empty translation counts as missing. A bundle that maps "dlg_ok" to "" therefore shows
// "dlg_ok", just as a bundle with no such key does.
std::string AppGlobals::getLocalizeString(const std::string& textId) const {
  if (!languageBundle_) return textId;
  const std::string* text = languageBundle_->lookup(textId);
  return text && !text->empty() ? *text : textId;
}

// First tries the id with the current language's plural category for `count` appended, such as
// "moves_C". getLocalizeString answers that id unchanged when it finds nothing, so a text equal to
// the id means missing, and "moves_other" is tried instead. The count is then formatted into
// whichever text was found.
std::string AppGlobals::getPluralString(const std::string& textId, int64_t count) const {
  const std::string id = textId + "_" + pluralCategory(languageBundleName(getCurrentLanguage()), count);
  std::string text = getLocalizeString(id);
  if (text == id) text = getLocalizeString(textId + "_other");
  return formatText(text, {count});
}

// Falls back in three steps: the current bundle, then an English bundle loaded on first need and
// kept for later calls, then the key itself. In each bundle an empty text counts as missing.
std::string AppGlobals::getMainBundleString(const std::string& key) const {
  if (languageBundle_) {
    const std::string* text = languageBundle_->lookup(key);
    if (text && !text->empty()) return *text;
  }
  if (!englishBundle_) englishBundle_.adopt(LanguageBundle::newBundleWithName("en"));
  if (englishBundle_) {
    const std::string* text = englishBundle_->lookup(key);
    if (text && !text->empty()) return *text;
  }
  return key;
}

std::string AppGlobals::getPackLocalizeStringFromName(const std::string& packName) const {
  static const std::map<std::string, std::string> ids = {
      {"Beginner", "pack_name_beginner"},           {"Intermediate", "pack_name_intermediate"},
      {"Advanced", "pack_name_advanced"},           {"Expert", "pack_name_expert"},
      {"Original Free", "pack_name_original_free"}, {"Starter Pack", "pack_name_starter_pack"},
  };
  auto it = ids.find(packName);
  // A pack name not in the table shows the Beginner name rather than the raw English name.
  return getLocalizeString(it == ids.end() ? "pack_name_beginner" : it->second);
}

std::string AppGlobals::getSubPackLocalizeStringFromName(const std::string& subPackName) const {
  static const std::map<std::string, std::string> ids = [] {
    std::map<std::string, std::string> table = {
        {"Bonus", "subpack_name_bonus"},
        {"Free", "subpack_name_free"},
        {"Original", "subpack_name_original"},
        {"Intermediate", "subpack_name_intermediate"},
        {"Beginner", "subpack_name_beginner"},
    };
    // Adds "Expansion 1" through "Expansion 15", each mapped to the id with the same number; for
    // example, "Expansion 7" maps to "subpack_name_expansion_7".
    for (int i = 1; i <= 15; ++i) {
      table["Expansion " + std::to_string(i)] = "subpack_name_expansion_" + std::to_string(i);
    }
    return table;
  }();
  auto it = ids.find(subPackName);
  // A sub-pack name not in the table shows the Bonus name.
  return getLocalizeString(it == ids.end() ? "subpack_name_bonus" : it->second);
}
