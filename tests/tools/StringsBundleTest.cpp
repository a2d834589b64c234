// The language tables and the information property list as the build put them into the bundle.

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "os/foundation/StringsFile.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Every table and Info.plist is read from the bundle folder named by VARDLE_BUNDLE_DIR.
const std::string kBundle = VARDLE_BUNDLE_DIR;

// The 16 languages checked; "en" is the reference every other table is compared against.
const std::vector<std::string> kLanguages = {"en", "zh-Hans", "zh-Hant", "fr", "it", "de", "es", "ru",
                                             "ko", "ja", "fil", "ms", "th", "pt-BR", "tr", "id"};

// Every text id the game looks up in its chosen language.
std::vector<std::string> requiredIds() {
  // Each id must be in English. The other languages are held to the English key set, so they need
  // every id too.
  std::vector<std::string> ids = {
      "dlg_yes", "dlg_no", "dlg_ok", "menu_back",
      "pack_name_beginner", "pack_name_intermediate", "pack_name_advanced", "pack_name_expert",
      "pack_name_original_free", "pack_name_starter_pack", "pack_name_dailypuzzle",
      "subpack_name_bonus", "subpack_name_free", "subpack_name_original", "subpack_name_intermediate",
      "subpack_name_beginner",
      "game_moves", "game_puzzle", "game_record",
      "dlg_puzzle_progress", "dlg_puzzle_progress_confirm", "dlg_never", "game_reset_title", "game_reset_des",
      "mp_reset_desc", "dlg_hint_confirm", "dlg_hint_confirm_text", "dlg_hint_undo_confirm", "game_menu_restart",
      "game_dlg_cancle", "dlg_hint_progress", "dlg_hint_disable_confirm",
      "game_tap_continue", "game_hint_tutorial1", "game_hint_tutorial2", "game_hint_tutorial3", "game_undo_tutorial",
      "game_good", "game_well_done", "game_puzzle_master", "game_best_solution", "game_solved_puzzle_in",
      "game_moves2", "game_perfect", "game_previous_record", "game_hint_awarded", "game_puzzle_solved",
      "game_solved_the_puzzle",
      "game_menu", "game_menu_resume", "game_menu_exit",
      "menu_tutorial", "tutorial_welcome", "instructions_goal", "tutorial_goal_des1", "tutorial_goal_des2",
      "instructions_horizontal", "tutorial_horizontal", "instructions_verticalblocks", "tutorial_vertical",
      "tutorial_challenge", "tutorial_solve", "tutorial_solve_des", "tutorial_hint_button",
      "tutorial_hint_button_des", "tutorial_hint", "tutorial_hint_des", "tutorial_congrats1", "tutorial_congrats2",
      "completed", "tutorial_completed_des",
      "menu_play", "menu_puzzles", "menu_options",
      "menu_select_mode", "menu_relax_mode", "menu_relax_desc", "menu_challenge_mode", "menu_challenge_desc",
      "str_menu_multiplayer_mode", "str_menu_multiplayer_desc", "menu_daily_puzzle_mode", "menu_daily_puzzle_desc",
      "mp_icloud_needed",
      "menu_puzzle_packs", "game_your_record", "game_daily",
      "menu_sound_off", "menu_sound_on", "menu_reset_confirm_on", "menu_reset_confirm_off", "option_preview_off",
      "option_preview_on", "menu_themes", "menu_statistics", "menu_notify_off", "menu_notify_on", "save_stats_off",
      "save_stats_on", "menu_more_games", "dlg_save_stats", "dlg_save_stats_on_confirm",
      "dlg_save_stats_off_confirm", "dlg_save_stats_error", "dlg_save_stats_cloud_needed",
      "reset", "menu_stat_general", "menu_stat_relax", "menu_stat_challenge", "menu_stat_daily", "menu_text_stat1",
      "menu_text_stat2", "menu_text_stat3", "menu_reset_stats", "dlg_reset_stats_confirm", "dlg_reset_stats_success",
      "reset_multiplayer_data", "dlg_reset_multiplayer_data_confirm", "dlg_reset_multiplayer_data_success",
      "dlg_reset_multiplayer_data_failed",
      "language", "menu_credits",
      "match_options", "max_hints_per_round", "level", "W", "L", "hints", "exp", "match_preview", "max_hint",
      "hints_per_round", "menu_multiplayer", "dlg_exit_confirm",
      "mp_connection_err_header", "mp_connection_err_body", "mp_give_up_desc", "mp_give_up_with_hint_desc",
      "mp_waiting_opponent", "mp_disconnected", "mp_rematch", "mp_not_enough_hint", "mp_solved", "vs",
      "mp_tap_continue",
      "mp_draw", "mp_win", "mp_lose", "mp_gain_exp", "mp_level_up", "mp_unlock_level", "you_got_hint",
      "mp_tutorial", "mp_tt_welcome", "mp_tt_profile", "mp_tt_max_hpr", "mp_tt_opponent", "mp_tt_timeout",
      "mp_tt_quit", "mp_tt_start", "mp_tt_completed",
      "str_daily_notification", "dlg_notification", "menu_daily_reward", "menu_daily_reward_claim_hint",
      "menu_daily_reward_des", "menu_daily_reward_des_complete",
      "rate_dlg_title", "rate_dlg_des_rate", "rate_dlg_des_rate_ipad", "rate_dlg_feedback", "rate_dlg_ask_rate",
      "rate_dlg_ask_rate_ipad", "rate_dlg_ask_rate_inapprating", "rate_dlg_ask_rate_ipad_inapprating",
      "rate_dlg_send", "rate_dlg_yes", "rate_dlg_later", "rate_dlg_no",
      "mp_finding_opponent", "mp_server_unreachable", "mp_invitation", "mp_invitation_accept", "mp_invitation_decline",
      "mp_invitation_expired", "mp_invitation_declined", "mp_player_not_available", "mp_too_many_matches",
      "mp_server_busy", "leaderboard_title",
      "leaderboard_close", "leaderboard_empty",
      "save_notice_title", "save_notice_reset", "save_notice_readonly", "save_notice_failed",
      "save_notice_reset_cloud", "save_notice_unsaved", "save_notice_waiting", "save_notice_repaired",
      "save_notice_repaired_others", "save_notice_repaired_part", "save_notice_repaired_missing",
      "save_notice_repaired_missing_rest",
      "save_notice_repaired_missing_below",
      "save_notice_saved_games", "save_notice_waiting_saves",
      "save_notice_kept", "save_notice_kept_cloud", "save_notice_not_kept",
      "save_notice_no_room", "save_notice_every_start", "save_notice_in_use", "mp_left_lose_desc",
      "mp_left_lose_hint_desc", "mp_cannot_save", "dlg_undo", "mp_end_saved", "mp_end_decided", "mp_end_opponent_left",
      "mp_end_link_lost_late", "mp_end_no_word", "mp_end_hints_won", "mp_end_hints_lost", "mp_end_draw_kept",
      "mp_stake_kept", "mp_no_result", "mp_end_too_early", "mp_end_no_word_too_early", "mp_end_ended_early",
      "mp_end_relay_away",
      "mp_end_host_relay_gone", "mp_match_waits_for_server", "mp_host_game_stopped", "mp_host_game_stopped_hint",
      "save_notice_cannot_open", "save_notice_waiting_unkept", "save_notice_cloud_failed", "save_notice_pack_records",
      "save_notice_mode_records", "save_notice_daily_records", "save_notice_game_service", "save_notice_waiting_reports",
      "achievement_unlocked", "start_notice_in_use", "start_notice_no_lock", "start_notice_folders_overlap",
      "leaderboard_unreadable", "leaderboard_checking", "save_notice_imported_place", "save_notice_imported_settings",
      "save_notice_kept_hints", "save_notice_kept_language", "save_notice_word_place", "save_notice_word_settings",
      "save_notice_counters_made_whole", "save_notice_reset_missing", "save_notice_folder_lost",
      "mp_end_game_closed_late"};
  // The banner's name of each achievement: "achievement_" and the last part of its identifier.
  for (const char* name : {"move_the_world", "so_easy", "novice", "more_difficulties_please", "apprentice",
                           "make_them_harder", "expert", "im_a_genius", "grand_master", "vardle_addicted",
                           "fast_thinking", "on_a_row", "first_time", "great_start", "puzzle_master", "triple_perfect",
                           "collection", "ultimate_collection", "perfectionist", "consistent_solver", "scraping_by"}) {
    // Example: "so_easy" gives achievement_so_easy.
    ids.push_back(std::string("achievement_") + name);
  }
  for (const char* counted : {"hint_count", "puzzle_count"}) {
    // Four plural forms for each counted text, eight ids in all, from hint_count_one to
    // puzzle_count_other.
    for (const char* form : {"_one", "_few", "_many", "_other"}) ids.push_back(std::string(counted) + form);
  }
  for (int i = 1; i <= 15; ++i) ids.push_back("subpack_name_expansion_" + std::to_string(i));
  for (int i = 1; i <= 14; ++i) {
    // Two digits and the terminator fit in three chars because i stays at or below 14. The ids run
    // from str_theme_01 and str_des_theme_01 up to _14.
    char two[3];
    std::snprintf(two, sizeof two, "%02d", i);
    ids.push_back(std::string("str_theme_") + two);
    ids.push_back(std::string("str_des_theme_") + two);
  }
  return ids;
}

// Texts whose arguments the code supplies, with the arguments it passes.
const std::map<std::string, std::string> kFormats = {
    {"menu_text_stat1", "d@d@d@"}, {"menu_text_stat2", "dddddddddddd"}, {"menu_text_stat3", "dd"},
    {"menu_daily_reward_des", "d"}, {"you_got_hint", "d"},           {"mp_rematch", "@"},
    {"mp_disconnected", "@"},       {"rate_dlg_title", "@"},         {"mp_invitation", "@"},
    {"save_notice_no_room", "d@"},  {"save_notice_in_use", "@"},     {"mp_left_lose_hint_desc", "d"},
    {"hint_count_one", "d"},        {"hint_count_few", "d"},         {"hint_count_many", "d"},
    {"hint_count_other", "d"},      {"puzzle_count_one", "d"},       {"puzzle_count_few", "d"},
    {"puzzle_count_many", "d"},     {"puzzle_count_other", "d"},
    {"save_notice_cannot_open", "@"}, {"save_notice_pack_records", "@@"}, {"save_notice_mode_records", "@"},
    {"mp_end_hints_won", "d"},        {"mp_end_hints_lost", "d"},        {"mp_host_game_stopped_hint", "d"},
    {"start_notice_in_use", "@"},     {"start_notice_no_lock", "@"},     {"start_notice_folders_overlap", "@@"}};

// Entries that read the same as English because the word is the same in that language; any other identical entry
// is an English text left untranslated.
const std::set<std::string> kSameInManyLanguages = {"dlg_ok", "OK", "vs", "exp", "subpack_name_bonus"};
// Exceptions that hold in one language only, looked up by key.
const std::map<std::string, std::set<std::string>> kSameInOneLanguage = {
    {"fr", {"menu_options", "Options", "game_menu", "pack_name_expert", "achievement_novice", "achievement_expert",
            "achievement_collection"}},
    {"de", {"str_theme_13"}},
    {"es", {"dlg_no", "menu_tutorial", "Tutorial", "menu_stat_general"}},
    {"it", {"dlg_no", "game_menu", "game_record", "Record:"}},
    {"pt-BR", {"game_menu", "menu_tutorial", "Tutorial"}},
    {"id", {"game_menu", "menu_tutorial", "Tutorial", "level"}},
    {"ms", {"game_menu", "menu_tutorial", "Tutorial"}},
    {"fil", {"game_menu"}},
};

bool maySpellAsEnglish(const std::string& language, const std::string& key) {
  // A key in the shared set passes in every language. Otherwise the language's own set decides,
  // and a language without an entry allows nothing more.
  if (kSameInManyLanguages.count(key)) return true;
  auto it = kSameInOneLanguage.find(language);
  return it != kSameInOneLanguage.end() && it->second.count(key);
}

// The conversions of a format in argument order ("%2$@ %1$d" gives "d@"); "%%" is no argument.
std::string conversions(const std::string& text) {
  // Group 1 is an optional argument number before '$', and group 2 the conversion letter. Flags,
  // width, precision and the modifiers hh, h, ll, l, q and z are matched but dropped, so "%ld"
  // counts as 'd'.
  static const std::regex conversion(R"(%(?:(\d+)\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|q|z)?([%a-zA-Z@]))");
  std::map<int, char> byArg;
  int next = 1;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it) {
    char c = (*it)[2].str()[0];
    // "%%" matches with '%' as its letter and is skipped without taking an argument number.
    if (c == '%') continue;
    // 'i' and 'd' take the same kind of argument, so they compare as equal.
    if (c == 'i') c = 'd';
    // Unnumbered conversions take 1, 2, 3 in turn. Numbered ones use their own number and leave
    // the counter alone. A number used twice keeps the later letter.
    int arg = (*it)[1].matched ? std::stoi((*it)[1].str()) : next++;
    byArg[arg] = c;
  }
  std::string out;
  // The map is ordered by argument number, so the letters come out in argument order whatever
  // their order in the text.
  for (auto& [arg, c] : byArg) out += c;
  return out;
}

os::StringsFile loadTable(const std::string& language) {
  os::StringsFile table;
  // Any line logged while the table loads counts as a failure.
  vardle::test::LogCapture log;
  std::string path = kBundle + "/" + language + ".lproj/Localizable.strings";
  // Example: "fr" reads <bundle>/fr.lproj/Localizable.strings.
  EXPECT_TRUE(table.load(path)) << path << ": " << table.error() << " (line " << table.errorLine() << ")";
  // The streamed message is built only when the expectation fails, so front() is reached only when
  // at least one line exists.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();  // no duplicate keys either
  return table;
}

// Not empty (an empty text shows the text id instead) and no blanks at either end.
void expectShowable(const std::string& key, const std::string& text) {
  EXPECT_FALSE(text.empty()) << key;
  // The end check runs only on a non-empty text, so front() and back() never touch an empty
  // string. The unsigned char cast keeps the bytes of multibyte UTF-8 characters valid arguments
  // for isspace.
  EXPECT_FALSE(!text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                                 std::isspace(static_cast<unsigned char>(text.back()))))
      << key << " has blanks at an end: \"" << text << "\"";
}

TEST(StringsBundle, EnglishHoldsEveryTextIdWithItsArguments) {
  os::StringsFile en = loadTable("en");
  for (const std::string& id : requiredIds()) {
    const std::string* text = en.find(id);
    ASSERT_NE(text, nullptr) << "missing " << id;
    expectShowable(id, *text);
    auto format = kFormats.find(id);
    // An id missing from kFormats must have no conversion at all, for which conversions gives "".
    EXPECT_EQ(conversions(*text), format == kFormats.end() ? "" : format->second) << id << ": " << *text;
  }
}

TEST(StringsBundle, EveryLanguageTranslatesExactlyTheEnglishKeys) {
  os::StringsFile en = loadTable("en");
  ASSERT_GT(en.size(), 0u);
  for (const std::string& language : kLanguages) {
    if (language == "en") continue;
    SCOPED_TRACE(language);
    os::StringsFile table = loadTable(language);
    // A table that failed to load has no entries, and loadTable has already reported it; comparing
    // every key would only repeat the failure.
    if (table.size() == 0) continue;  // already reported
    // For every English key the translation must exist and be showable, and it must carry the same
    // conversions in argument order. It must also differ from English unless an exception allows
    // it.
    for (const auto& [key, english] : en.entries()) {
      const std::string* text = table.find(key);
      if (!text) {
        ADD_FAILURE() << "missing " << key;
        continue;
      }
      expectShowable(key, *text);
      EXPECT_EQ(conversions(*text), conversions(english)) << key << ": " << *text;
      if (!maySpellAsEnglish(language, key)) {
        EXPECT_NE(*text, english) << key << " is not translated";
      }
    }
    // The reverse check: no key may exist only in the translation.
    for (const auto& entry : table.entries())
      EXPECT_TRUE(en.contains(entry.first)) << "key unknown to English: " << entry.first;
  }
}

// This desktop game opens the two-player mode and the statistics sync with a player id and a cloud folder: what
// tells a player they are closed names the options in every language (they are typed as written, never
// translated), and no text sends the player to device settings the game does not have.
TEST(StringsBundle, WhatNeedsTheCloudNamesTheOptionsThatOpenIt) {
  // English is included here, unlike in the translation test.
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    os::StringsFile table = loadTable(language);
    for (const char* id : {"mp_icloud_needed", "dlg_save_stats_cloud_needed"}) {
      const std::string* text = table.find(id);
      ASSERT_NE(text, nullptr) << id;
      // Word joiners (U+2060) keep a line from breaking inside an option; they are not typed.
      std::string typed = std::regex_replace(*text, std::regex("\u2060"), "");
      for (const char* option : {"--player-id ID", "--no-cloud"})
        EXPECT_NE(typed.find(option), std::string::npos) << id << ": " << *text;
    }
  }
  // The old message is looked up as a key, so this fails if the English table still has an entry
  // under that text.
  EXPECT_EQ(loadTable("en").find("Sorry, Your device is currently not iCloud supported. Please check your iCloud "
                                 "account in your device Settings."),
            nullptr);
}

TEST(StringsBundle, ArgumentsAreReadInArgumentOrder) {
  // Example: two plain %d and one %@ give "d@d", and "%%" takes no argument.
  EXPECT_EQ(conversions("%d puzzle%@ solved, 100%% %d"), "d@d");
  EXPECT_EQ(conversions("%2$@ a %1$d"), "d@");
  // Length modifiers are dropped and %i reads as d.
  EXPECT_EQ(conversions("%ld %lu %i"), "dud");
}

TEST(StringsBundle, InformationListGivesVersionAndName) {
  std::ifstream in(kBundle + "/Info.plist", std::ios::binary);
  ASSERT_TRUE(in) << "no Info.plist in the bundle";
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  // root stays null when the XML does not parse.
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(plist_get_node_type(root), PLIST_DICT);
  // Gives "" for a missing key or a non-string value, so a wrong type fails the equality checks
  // below.
  auto text = [&](const char* key) -> std::string {
    plist_t node = plist_dict_get_item(root, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return "";
    char* value = nullptr;
    // plist_get_string_val hands back an allocated copy, freed after it is copied into s.
    plist_get_string_val(node, &value);
    std::string s = value ? value : "";
    std::free(value);
    return s;
  };
  EXPECT_EQ(text("CFBundleShortVersionString"), "2.0.0");
  EXPECT_FALSE(text("CFBundleVersion").empty());
  EXPECT_EQ(text("CFBundleDisplayName"), "Vardle");
  plist_free(root);
}

}  // namespace
