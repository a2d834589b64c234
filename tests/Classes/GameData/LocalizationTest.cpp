// Interface languages: the code table, look-ups and their fallbacks, and the texts that depend on the language.

#include <map>
#include <vector>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Statistics.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Object.h"
#include "os/media/Text.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

TEST(LanguageTable, CodesToBundles) {
  const std::map<int32_t, std::string> table = {
      {0, "en"},  {2, "zh-Hans"}, {3, "zh-Hant"}, {4, "fr"},  {5, "it"},     {6, "de"},  {7, "es"},
      {8, "ru"},  {9, "ko"},      {10, "ja"},     {11, "fil"}, {12, "ms"},   {13, "th"}, {15, "pt-BR"},
      {17, "tr"}, {18, "id"}};
  for (int32_t code = -2; code <= 25; ++code) {
    auto it = table.find(code);
    EXPECT_EQ(AppGlobals::languageBundleName(code), it == table.end() ? "en" : it->second) << code;
  }
}

using Localization = GameDataTest;

TEST_F(Localization, LookUpsAndTheirFallbacks) {
  AppGlobals* globals = start();
  EXPECT_EQ(globals->getLocalizeString("dlg_ok"), "OK");
  EXPECT_EQ(globals->getLocalizeString("no_such_id"), "no_such_id");
  EXPECT_EQ(globals->getLocalizeString("empty_text"), "empty_text");
  EXPECT_EQ(globals->getPackLocalizeStringFromName("Expert"), "Expert");
  EXPECT_EQ(globals->getPackLocalizeStringFromName("expert"), "Beginner");  // names compare exactly
  EXPECT_EQ(globals->getSubPackLocalizeStringFromName("Expansion 7"), "Expansion 7");
  EXPECT_EQ(globals->getSubPackLocalizeStringFromName("Expansion 16"), "Bonus");
  EXPECT_EQ(globals->getSubPackLocalizeStringFromName("Free"), "subpack_name_free");  // no text in the fixture

  globals->setCurrentLanguage(4);
  EXPECT_EQ(globals->getLocalizeString("dlg_ok"), "D'accord");
  EXPECT_EQ(globals->getLanguageBundle()->bundlePath(), bundleFile("fr.lproj"));
}

TEST_F(Localization, UnknownCodesUseEnglishAndAreStoredAsGiven) {
  AppGlobals* globals = start();
  for (int32_t code : {14, 16, 19}) {
    globals->setCurrentLanguage(code);
    EXPECT_EQ(globals->getLocalizeString("dlg_ok"), "OK") << code;
    EXPECT_EQ(globals->getCurrentLanguage(), code);
    EXPECT_EQ(queryUsersInt("SELECT language FROM config"), code);
  }
  globals = restart();
  EXPECT_EQ(globals->getCurrentLanguage(), 19);
}

TEST_F(Localization, AMissingBundleShowsTheTextIds) {
  writeDocs("relax02.mvs", words({18, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  AppGlobals* globals = start();
  globals->setCurrentLanguage(2);  // no "zh-Hans.lproj" in the fixture
  EXPECT_EQ(globals->getLanguageBundle(), nullptr);
  EXPECT_EQ(globals->getLocalizeString("dlg_ok"), "dlg_ok");
  EXPECT_EQ(globals->generalStatistics(), "menu_text_stat1");
  EXPECT_EQ(globals->movesForPuzzle(0, 2, 0), 18u);

  // A damaged strings file reads as an empty table.
  os::writeFileAtomically(bundleFile("fr.lproj/Localizable.strings"), std::string_view("\"dlg_ok\" = \"unterminated"));
  globals->setCurrentLanguage(4);
  EXPECT_EQ(globals->getLocalizeString("dlg_ok"), "dlg_ok");
}

TEST_F(Localization, StatisticsTextsAndThePluralRule) {
  AppGlobals* globals = start();
  Statistics* statistics = globals->statistics();
  statistics->setValue(2, "relax.advanced.count");
  statistics->setValue(1, "dailypuzzle.puzzles.count");
  statistics->setValue(57, "moves.count");
  statistics->setValue(1, "puzzlemaster.count");
  EXPECT_EQ(globals->generalStatistics(), "3 puzzles solved, 57 moves, 1 perfect");
  EXPECT_EQ(globals->getStatisticsMode(0), globals->generalStatistics());
  EXPECT_EQ(globals->getStatisticsMode(1), "0/10 0/10 2/10 0/10 0/10 0/10");
  EXPECT_EQ(globals->getStatisticsMode(3), "daily 1/10");
  EXPECT_EQ(globals->solvedListPuzzleInMode(5), "");

  globals->setCurrentLanguage(4);  // French: never the English plural
  EXPECT_EQ(globals->generalStatistics(), "3 puzzle 57 coup 1 parfait");
  // The share templates are English and take the plural in every language.
  EXPECT_NE(globals->shareGeneralStatistics().find("puzzles"), std::string::npos);
}

// Characters that Chinese, Japanese and Korean share are drawn in the forms of the chosen language: "直" differs
// between the Japanese and Chinese faces, "次" between each two of the Japanese, Simplified Chinese and Korean.
TEST_F(Localization, EachLanguageDrawsSharedHanCharactersInItsOwnForms) {
  AppGlobals* globals = start();
  auto drawn = [] {
    os::AutoreleasePool pool;
    std::vector<uint8_t> pixels(64 * 32, 0);
    os::Font* font = os::Font::fontWithName("Helvetica-Bold", 28);
    font->drawString("直次", CGRectMake(0, 0, 64, 32), os::LineBreakModeClip, os::TextAlignmentLeft,
                     os::TextBitmap{pixels.data(), 64, 32, 64});
    return pixels;
  };
  std::map<int32_t, std::vector<uint8_t>> forms;
  for (int32_t code : {10, 2, 9}) {  // ja, zh-Hans, ko
    globals->setCurrentLanguage(code);
    forms[code] = drawn();
  }
  EXPECT_NE(forms[10], forms[2]);
  EXPECT_NE(forms[10], forms[9]);
  EXPECT_NE(forms[2], forms[9]);
  globals->setCurrentLanguage(10);
  EXPECT_EQ(drawn(), forms[10]);

  // The same language again (each start sets it) leaves the labels drawn in it as they are.
  const uint64_t changes = os::Font::preferredLanguageChanges();
  globals->setCurrentLanguage(10);
  EXPECT_EQ(os::Font::preferredLanguageChanges(), changes);
  globals->setCurrentLanguage(0);
  EXPECT_EQ(os::Font::preferredLanguageChanges(), changes + 1);
}

}  // namespace
}  // namespace gamedata_test
