// Texts shown in fixed places (buttons, title bars, mode rows, result rows, play-screen labels) must fit them in
// every language, measured in the game's label font as the text renderer lays it out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Classes/Widgets/WaitingView.h"
#include "os/foundation/Object.h"
#include "os/foundation/StringsFile.h"
#include "os/media/Text.h"
#include "os/ui/UIAlertView.h"

namespace {

const std::vector<std::string> kLanguages = {"en", "zh-Hans", "zh-Hant", "fr", "it", "de", "es", "ru",
                                             "ko", "ja", "fil", "ms", "th", "pt-BR", "tr", "id"};

// A place on screen (phone sizes, points): the font size used there and the width the text may take.
struct Place {
  const char* what;
  double fontSize;
  double maxWidth;
  std::vector<std::string> ids;
};

const std::vector<Place> kPlaces = {
    // Wooden plank buttons, 200 points wide, title centred.
    {"menu button", 18, 186,
     {"menu_play", "menu_puzzles", "menu_options", "game_menu_resume", "game_menu_restart", "game_menu_exit",
      "menu_themes", "menu_statistics", "menu_tutorial", "menu_more_games", "menu_sound_off", "menu_sound_on",
      "menu_reset_confirm_on", "menu_reset_confirm_off", "option_preview_off", "option_preview_on",
      "menu_notify_off", "menu_notify_on", "save_stats_off", "save_stats_on"}},
    // Title centred in a 320-point bar whose back button ends 76 points from the left: 2 x (160 - 76).
    {"title bar", 20, 168,
     {"menu_select_mode", "menu_options", "menu_tutorial", "menu_credits", "str_menu_multiplayer_mode",
      "mp_tutorial", "match_preview"}},
    {"list title bar", 17, 168, {"menu_puzzle_packs", "game_daily", "menu_statistics", "language", "menu_themes"}},
    {"back button", 12, 48, {"menu_back"}},
    // Mode rows: 300 points wide, the title starting 70 points in.
    {"mode row title", 22, 228,
     {"menu_relax_mode", "menu_challenge_mode", "str_menu_multiplayer_mode", "menu_daily_puzzle_mode"}},
    // Result panels, 280 points wide.
    {"result title", 18, 260, {"game_good", "game_well_done", "game_puzzle_master", "game_puzzle_solved"}},
    {"result line", 14, 260, {"game_best_solution"}},
    {"relax result message", 16, 260, {"game_solved_the_puzzle"}},
    // Left column of the result rows: ends at the panel's centre line.
    {"result row label", 12, 132, {"game_perfect", "game_previous_record", "game_hint_awarded"}},
    // Play screen: the move counter column is centred 53 points from the right edge.
    {"moves title", 18, 100, {"game_moves"}},
    {"puzzle title", 18, 150, {"game_puzzle", "menu_tutorial"}},
    {"pack name", 12, 150,
     {"pack_name_beginner", "pack_name_intermediate", "pack_name_advanced", "pack_name_expert",
      "pack_name_original_free", "pack_name_starter_pack", "pack_name_dailypuzzle"}},
};

// Measures as the game draws: through the game's own font table, where "Helvetica-Bold" is Liberation Sans Bold
// whatever else fontconfig would pick for that name on this machine.
class Measure {
 public:
  double width(const std::string& text, double points, const std::string& language) {
    os::AutoreleasePool pool;
    os::Font::setPreferredLanguage(language);
    os::Font* font = os::Font::fontWithName("Helvetica-Bold", points);
    EXPECT_NE(font, nullptr);
    return font ? font->sizeWithString(text).width : 0;
  }
  ~Measure() { os::Font::setPreferredLanguage("en"); }
};

TEST(StringsFit, FixedPlaceTextsFitInEveryLanguage) {
  Measure measure;
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    os::StringsFile table;
    ASSERT_TRUE(table.load(std::string(VARDLE_BUNDLE_DIR) + "/" + language + ".lproj/Localizable.strings"));
    auto text = [&](const std::string& id) { return table.valueFor(id, id); };
    for (const Place& place : kPlaces) {
      for (const std::string& id : place.ids) {
        double w = measure.width(text(id), place.fontSize, language);
        EXPECT_LE(w, place.maxWidth) << place.what << " " << id << ": \"" << text(id) << "\" is " << w << " wide";
      }
    }
    // The first result row: "<solved in> 99 <moves>", one line at 14 points in the 280-point panel.
    std::string row = text("game_solved_puzzle_in") + " 99 " + text("game_moves2");
    EXPECT_LE(measure.width(row, 14, language), 260) << "result line: \"" << row << "\"";
    // The record label under the move counter: "<record> 999/99" at 11 points.
    std::string record = text("game_record") + " 999/99";
    EXPECT_LE(measure.width(record, 11, language), 100) << "record label: \"" << record << "\"";
  }
}

// Texts of the views laid over the game, in the system font they are drawn in: each within its lines at its width.
struct ViewPlace {
  const char* what;
  bool bold;
  double fontSize;
  double width;
  size_t lines;
  std::vector<std::string> ids;
};

const std::vector<ViewPlace> kViewPlaces = {
    {"waiting panel", true, 14, WaitingView::kMessageFrame.size.width, 2,
     {"mp_waiting_opponent", "Solving puzzle...", "Updating saved stats..."}},
    // The matchmaking panel's message: 240 points less 10 on either side.
    {"matchmaking panel", true, 15, 220, 2, {"mp_finding_opponent", "mp_server_unreachable"}},
    {"matchmaking cancel", false, 17, 220, 1, {"game_dlg_cancle"}},
    // Two buttons share the alert's width.
    {"alert button", false, 17, UIAlertView::kPanelWidth / 2 - 16, 1, {"mp_invitation_accept", "mp_invitation_decline"}},
    {"leaderboard empty", false, 17, 320, 1, {"leaderboard_empty"}},
};

TEST(StringsFit, ViewTextsFitTheirLinesInEveryLanguage) {
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    os::AutoreleasePool pool;
    os::Font::setPreferredLanguage(language);
    os::StringsFile table;
    ASSERT_TRUE(table.load(std::string(VARDLE_BUNDLE_DIR) + "/" + language + ".lproj/Localizable.strings"));
    for (const ViewPlace& place : kViewPlaces) {
      os::Font* font = place.bold ? os::Font::boldSystemFontOfSize(place.fontSize)
                                  : os::Font::systemFontOfSize(place.fontSize);
      ASSERT_NE(font, nullptr);
      for (const std::string& id : place.ids) {
        std::string text = table.valueFor(id, id);
        std::vector<std::string> lines = font->linesOfString(text, place.width, os::LineBreakModeWordWrap);
        EXPECT_LE(lines.size(), place.lines) << place.what << " " << id << ": \"" << text << "\"";
        // A word longer than the width would be broken inside it.
        for (const std::string& line : lines)
          EXPECT_LE(font->sizeWithString(line).width, place.width) << place.what << " " << id << ": " << line;
      }
    }
    // The leaderboard's bar, 320 points: the close button at the left, 16 points in and as wide as its word needs
    // (at least 64); the title centred, clear of it.
    double close = std::max(64.0, os::Font::boldSystemFontOfSize(16)->sizeWithString(table.valueFor(
                                      "leaderboard_close", "")).width + 12);
    double title = os::Font::boldSystemFontOfSize(17)->sizeWithString(table.valueFor("leaderboard_title", "")).width;
    EXPECT_LE(title / 2, 160 - 16 - close - 4) << "leaderboard bar: title " << title << ", close " << close;
  }
  os::Font::setPreferredLanguage("en");
}

}  // namespace
