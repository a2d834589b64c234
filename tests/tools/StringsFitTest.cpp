// Texts shown in fixed places (buttons, title bars, mode rows, result rows, play-screen labels) must fit them in
// every language, measured in the game's label font as the text renderer lays it out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Classes/Widgets/LocalizeLabelTTF.h"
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

// Places whose texts are drawn smaller when they must (down to LocalizeLabelTTF::kMinFitScale of their size): each
// text fits its room at that least size. Rooms in points, on the phone and on the tablet; `boxed` texts wrap in the
// room's width and their lines must fit its height, the others are one line.
struct FittedPlace {
  const char* what;
  bool systemFont;  // else "Helvetica-Bold"
  double fontSize;
  double width, height;
  bool boxed;
  std::vector<std::string> ids;
};

const std::vector<std::string> kBadgedButtons = {"menu_puzzles", "menu_options", "menu_more_games"};
const std::vector<std::string> kBadgedModes = {"menu_relax_mode", "menu_challenge_mode"};
const std::vector<std::string> kModes = {"menu_relax_mode", "menu_challenge_mode", "str_menu_multiplayer_mode",
                                         "menu_daily_puzzle_mode"};
const std::vector<std::string> kModeSubtitles = {"menu_relax_desc", "menu_challenge_desc",
                                                 "str_menu_multiplayer_desc", "menu_daily_puzzle_desc"};
const std::vector<std::string> kStatNames = {"menu_stat_general", "menu_stat_relax", "menu_stat_challenge",
                                             "menu_stat_daily"};

const std::vector<FittedPlace> kFittedPlaces = {
    // Plank buttons with the new-content badge (its left edge at 0.85 w less half its width, then 2 points, 4 on the
    // tablet): from 3.5 % of the width in to the badge.
    {"badged button (phone)", false, 18, 150 - 7, 0, false, kBadgedButtons},
    {"badged button (tablet)", false, 32, 300 - 14, 0, false, kBadgedButtons},
    // Mode rows: the title from right of the icon to the badge (0.9 w) or 5 points (tablet 10) before the edge, its
    // line ending at most 2 points (tablet 4) below the subtitle's top; the subtitle in its box, above the row's
    // bottom edge.
    {"badged mode title (phone)", false, 22, 250 - 70, 25 + 2, true, kBadgedModes},
    {"badged mode title (tablet)", false, 40, 500 - 120, 50 + 4, true, kBadgedModes},
    {"mode title (phone)", false, 22, 300 - 5 - 70, 25 + 2, true, kModes},
    {"mode title (tablet)", false, 40, 600 - 10 - 120, 50 + 4, true, kModes},
    {"mode subtitle (phone)", false, 12, 200, 35, true, kModeSubtitles},
    {"mode subtitle (tablet)", false, 22, 400, 70, true, kModeSubtitles},
    // The statistics rows' names, right of the icon and left of the share button.
    {"statistics name (phone)", true, 16, 320 - 146, 22, false, kStatNames},
    {"statistics name (tablet)", true, 28, 768 - 292, 40, false, kStatNames},
};

TEST(StringsFit, FittedPlaceTextsFitAtTheLeastSizeInEveryLanguage) {
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    os::AutoreleasePool pool;
    os::Font::setPreferredLanguage(language);
    os::StringsFile table;
    ASSERT_TRUE(table.load(std::string(VARDLE_BUNDLE_DIR) + "/" + language + ".lproj/Localizable.strings"));
    auto font = [](bool system, double size) {
      return system ? os::Font::boldSystemFontOfSize(size) : os::Font::fontWithName("Helvetica-Bold", size);
    };
    auto fits = [](os::Font* f, const std::string& text, double width, double height, bool boxed) {
      CGSize size = boxed ? f->sizeWithString(text, CGSizeMake(width, 0), os::LineBreakModeWordWrap)
                          : f->sizeWithString(text);
      if (height > 0 && size.height > height) return false;
      if (!boxed) return size.width <= width;
      for (const std::string& line : f->linesOfString(text, width, os::LineBreakModeWordWrap))
        if (f->sizeWithString(line).width > width) return false;
      return true;
    };
    const double least = LocalizeLabelTTF::kMinFitScale;
    for (const FittedPlace& place : kFittedPlaces) {
      os::Font* f = font(place.systemFont, place.fontSize * least);
      ASSERT_NE(f, nullptr);
      for (const std::string& id : place.ids) {
        std::string text = table.valueFor(id, id);
        EXPECT_TRUE(fits(f, text, place.width, place.height, place.boxed))
            << place.what << " " << id << ": \"" << text << "\" is " << f->sizeWithString(text).width << " wide";
      }
    }
    // The statistics reset rows: the button as wide as "reset" needs (its title 8 points, tablet 16, in from either
    // end; at least 90 points, tablet 180) within half the row, the caption in the rest (10 points at either end and
    // before the button), on up to as many lines as the row's height takes.
    struct Row {
      const char* what;
      double rowWidth, height, fontSize, inset, art;
    };
    for (const Row& row : {Row{"phone", 320, 36, 14, 8, 90}, Row{"tablet", 768, 72, 24, 16, 180}}) {
      std::string reset = table.valueFor("reset", "reset");
      double button = std::max(row.art, std::ceil(font(true, row.fontSize)->sizeWithString(reset).width) +
                                            2 * row.inset);
      EXPECT_LE(button, row.rowWidth / 2 - 10) << row.what << " reset button: \"" << reset << "\"";
      double captionWidth = row.rowWidth - 10 - button - 10 - 10;
      os::Font* least14 = font(true, row.fontSize * least);
      for (const char* id : {"menu_reset_stats", "reset_multiplayer_data"}) {
        std::string caption = table.valueFor(id, id);
        EXPECT_TRUE(fits(least14, caption, captionWidth, row.height, true))
            << row.what << " reset caption " << id << ": \"" << caption << "\"";
      }
    }
  }
  os::Font::setPreferredLanguage("en");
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
    // The leaderboard's line over its empty table, within its margins on the phone (320 points less 16 on either
    // side).
    {"leaderboard empty", false, 17, 288, 1, {"leaderboard_empty"}},
    {"leaderboard unreadable", false, 17, 288, 4, {"leaderboard_unreadable", "leaderboard_checking"}},
    // Alert messages that name the command-line options, within the alert's margins: short enough to stand whole
    // with the title and a button on the smallest screen.
    {"alert message", false, 13, UIAlertView::kPanelWidth - 32, 8, {"mp_icloud_needed", "dlg_save_stats_cloud_needed"}},
    // The achievement banner on the narrowest phone: 304 points less 14 on either side, a line each.
    {"achievement banner title", true, 15, 276, 1, {"achievement_unlocked"}},
    {"achievement banner name", false, 14, 276, 1,
     {"achievement_move_the_world", "achievement_so_easy", "achievement_novice",
      "achievement_more_difficulties_please", "achievement_apprentice", "achievement_make_them_harder",
      "achievement_expert", "achievement_im_a_genius", "achievement_grand_master", "achievement_vardle_addicted",
      "achievement_fast_thinking", "achievement_on_a_row", "achievement_first_time", "achievement_great_start",
      "achievement_puzzle_master", "achievement_triple_perfect", "achievement_collection",
      "achievement_ultimate_collection", "achievement_perfectionist", "achievement_consistent_solver",
      "achievement_scraping_by"}},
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
    // An option named in an alert stands whole on one line.
    os::Font* alertFont = os::Font::systemFontOfSize(13);
    for (const char* id : {"mp_icloud_needed", "dlg_save_stats_cloud_needed"}) {
      std::string text = table.valueFor(id, id);
      std::string joined;
      for (const std::string& line :
           alertFont->linesOfString(text, UIAlertView::kPanelWidth - 32, os::LineBreakModeWordWrap)) {
        std::string shown;
        for (size_t i = 0; i < line.size(); ++i) {
          if (line.compare(i, 3, "\u2060") == 0) {
            i += 2;
            continue;
          }
          shown += line[i];
        }
        joined += shown + "\n";
      }
      for (const char* option : {"--player-id", "--no-cloud"})
        EXPECT_NE(joined.find(option), std::string::npos) << id << " breaks " << option << ":\n" << joined;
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
