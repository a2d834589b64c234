// docs/matches.md's table of each way a party can be away names, in its last column, the texts each side is told. The
// document is read here as it stands in the source tree and held to the game: every name it gives is a text of the
// English strings, and each row names exactly the texts that this file's table gives for the same row, whose entries
// name the tests that check what that row's path tells. A row added, removed, moved or renamed in one place and not
// the other fails here, and so does a test named here that no longer exists.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::string(VARDLE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cells of each row of the first table after the heading (the header and its rule left out), each trimmed.
std::vector<std::vector<std::string>> tableAfter(const std::string& document, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(document);
  std::string line;
  bool underHeading = false;
  int tableLine = 0;
  while (std::getline(lines, line)) {
    if (!underHeading) {
      underHeading = line == heading;
      continue;
    }
    if (line.rfind("|", 0) != 0) {
      if (tableLine > 0) break;  // the table's end
      if (line.rfind("#", 0) == 0) break;  // the next heading: no table under this one
      continue;
    }
    if (++tableLine <= 2) continue;
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    std::string cell;
    while (std::getline(parts, cell, '|')) {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    rows.push_back(cells);
  }
  return rows;
}

// The text names a cell gives: lower-case names with an underscore, each between backticks.
std::set<std::string> textNames(const std::string& cell) {
  static const std::regex name("`([a-z][a-z0-9]*_[a-z0-9_]*)`");
  std::set<std::string> names;
  for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// The names of the English strings the game ships.
std::set<std::string> englishTexts() {
  static const std::regex entry("^\"([^\"]+)\"\\s*=");
  std::set<std::string> names;
  std::istringstream lines(sourceFile("resources/en.lproj/Localizable.strings"));
  std::string line;
  std::smatch found;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, found, entry)) names.insert(found[1]);
  }
  return names;
}

// One row of the document's table: how its first cell begins, the texts its last cell names, and the tests (a source
// below tests/, and a test's name, or a case's name in its table) that check what the row's path tells.
struct Row {
  const char* caseBegins;
  std::set<std::string> told;
  std::vector<std::pair<const char*, const char*>> checkedBy;
};

const char* const kDepartures = "tests/Classes/Match/MatchDeparturesTest.cpp";
const char* const kGame = "tests/Classes/Match/MultiplayerGameTest.cpp";
const char* const kHeld = "tests/Classes/Match/HeldMatchTest.cpp";
const char* const kQuestion = "tests/Classes/Match/MatchQuestionTest.cpp";
const char* const kTwoGames = "tests/e2e/TwoPlayerMatchTest.cpp";
const char* const kRelayClock = "tests/os/services/relay/MatchRelayClockTest.cpp";

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"hidden (minimised) or quit in play",
       {"mp_lose", "mp_left_lose_desc", "mp_left_lose_hint_desc", "mp_give_up_desc", "mp_give_up_with_hint_desc",
        "mp_disconnected", "mp_win"},
       {{kGame, "GoingToTheBackgroundDuringPlayGivesUp"},
        {kGame, "AQuitInPlayIsToldAtThePlayersNextStart"},
        {kGame, "GivingUpRecordsAPlayedMatchLosesTheStakeAndTheOpponentWins"}}},
      {"killed, crashed or its link cut before the share",
       {"mp_connection_err_header", "mp_server_unreachable", "mp_no_result", "mp_end_ended_early",
        "mp_connection_err_body"},
       {{kDepartures, "BothSidesRecordOneEnd"},
        {kDepartures, "ASettledMatchIsToldWhatItCountedAndWhy"},
        {kGame, "AnOpponentLeavingEarlyWithNothingSolvedGivesNoResult"}}},
      {"killed, crashed or its link cut past the share",
       {"mp_lose", "mp_server_unreachable", "mp_end_link_lost_late", "mp_end_game_closed_late", "mp_end_hints_lost",
        "mp_disconnected", "mp_win"},
       {{kGame, "AnOpponentLeavingAfterASolveIsAWinAndTheSideThatLostItsLinkCountsItsGiveUp"},
        {kDepartures, "ASettledMatchIsToldWhatItCountedAndWhy"}}},
      {"gone with its own play over",
       {"mp_win", "mp_lose", "mp_draw", "mp_end_saved", "mp_end_decided"},
       {{kDepartures, "RightAfterTheAnswer"}, {kDepartures, "ASettledMatchIsToldWhatItCountedAndWhy"}}},
      {"gone once the match's time has run out",
       {"mp_win", "mp_lose", "mp_draw"},
       {{"tests/Classes/Match/MatchTimeUpTest.cpp", "AGoingPastTheMatchsTimeOnTheRelaysClockIsNoGiveUp"}}},
      {"its note or question cannot be written at the match's start",
       {"mp_cannot_save", "mp_connection_err_header", "mp_connection_err_body"},
       {{kTwoGames, "AGameWhoseFolderIsFullAtTheMatchsStartDoesNotPlayIt"}}},
      {"its note or question cannot be written in play",
       {"mp_cannot_save", "mp_connection_err_header", "mp_connection_err_body", "mp_disconnected", "mp_win"},
       {{kTwoGames, "AGameWhoseFolderFillsInPlayLeavesBeforeItsNoteFallsBehind"},
        {kTwoGames, "AGameWhoseFolderFillsAsTheOthersSolveIsTakenCountsItsGiveUp"}}},
      {"an end (or the relay's word of one) that cannot be written",
       {},
       {{"tests/Classes/Match/FullFolderNoteTest.cpp", "AnEndThatCannotBeWrittenIsCountedOnceAtTheNextStart"}}},
      {"a standalone relay stopped, killed, starved or its machine asleep in play",
       {"mp_no_result", "mp_end_relay_away", "mp_connection_err_header", "mp_match_waits_for_server",
        "mp_server_unreachable"},
       {{kTwoGames, "ARelayThatGoesEndsTheMatchForNobody"},
        {kTwoGames, "ARelayStoppedInPlayIsToldAsAwayAndEndsTheMatchForNobody"},
        {kDepartures, "NeitherSideCountsUntilTheRelayAnswersAndANewRelayEndsItForNobody"}}},
      {"a relay hosted in one side's game, that game killed or away",
       {"mp_lose", "mp_end_game_closed_late", "mp_end_hints_lost", "mp_host_game_stopped", "mp_host_game_stopped_hint",
        "mp_connection_err_header", "mp_disconnected", "mp_win", "mp_match_waits_for_server", "mp_end_opponent_left",
        "mp_end_hints_won", "mp_server_unreachable"},
       {{kTwoGames, "AGameHostingTheRelayKilledInPlayCountsItsPlayersGoing"},
        {kTwoGames, "AGameHostingTheRelayStoppedInPlayCountsItsPlayersGoing"},
        {kTwoGames, "TheStayerWhoseAskGotNoAnswerCountsTheHostsGoingAtHisNextStart"},
        {kHeld, "AHostWhoseGameStoppedAnsweringIsToldWhyAndWhatItCost"},
        {kDepartures, "TheGameHostingTheRelayKilledAfterHerFirstSolveAwayPastHerAsk"}}},
      {"a match on a hosted relay that its host does not play",
       {"mp_no_result", "mp_end_relay_away", "mp_connection_err_header", "mp_server_unreachable"},
       {{"tests/os/services/relay/MatchRelayHostTest.cpp",
         "TheHostsMatchInPlayIsAnsweredAsHisGoingAndAnotherAsEndedWithTheRelay"}}},
      {"a host who never hosts again",
       {"mp_lose", "mp_end_no_word", "mp_end_hints_lost", "mp_no_result", "mp_end_no_word_too_early",
        "mp_connection_err_header", "mp_match_waits_for_server", "mp_end_host_relay_gone"},
       {{kTwoGames, "AHostWhoNeverHostsAgainPaysForHisRelaysAbsenceAndTheStayerNothing"},
        {kQuestion, "WithoutTheRelayItsHostPaysForItsAbsenceAndTheOtherSideNothing"}}},
      {"the non-host's link went on its own",
       {"mp_connection_err_header", "mp_match_waits_for_server", "mp_no_result", "mp_end_host_relay_gone",
        "mp_disconnected", "mp_win"},
       {{kQuestion, "WhoHostedTheRelayDecidesWhoAnswersForItsAbsence"}}},
      {"the relay does not know the match",
       {"mp_server_unreachable", "mp_lose", "mp_connection_err_header", "mp_end_no_word", "mp_no_result",
        "mp_end_no_word_too_early"},
       {{kTwoGames, "PaysAtHisNextStartWhateverAnswersOnHisForwardersAddress"},
        {kHeld, "InPlayNoWordFromARelayTheOtherSideHostedCostsNothing"}}},
      {"the relay lost its record, or forgot the match, while the match was in play",
       {"mp_server_unreachable", "mp_lose", "mp_end_no_word", "mp_no_result", "mp_end_no_word_too_early"},
       {{kDepartures, "OwnLinkCutUnseenAt57SecondsAndForgottenWhenAskedInPlay"},
        {kDepartures, "OwnLinkGoneAndTheRelayForgotTheMatchAlready"}}},
      {"the relay that made the match has forgotten it since it ended",
       {"mp_end_no_word", "mp_no_result", "mp_end_no_word_too_early"},
       {{kDepartures, "OwnLinkGoneAndKeptAwayUntilTheRelayForgotTheMatch"},
        {"tests/os/services/relay/MatchRelayKeptFactsTest.cpp", "TheMatchesHadByBothGoFirstWhateverTheirAge"}}},
      {"no answer from the relay",
       {"mp_connection_err_header", "mp_match_waits_for_server", "mp_end_no_word", "mp_no_result",
        "mp_end_no_word_too_early"},
       {{kHeld, "TheHeldMatchIsAskedAsSoonAsTheLinkIsBack"},
        {kHeld, "AStartsAskCountsHoweverSoonTheGameIsClosedAfterIt"},
        {kDepartures, "AFinalIntoADeadLinkWithNoAnswerAfterThreeStarts"}}},
      {"a link dead both ways before the share and given up after it",
       {"mp_lose", "mp_end_no_word", "mp_connection_err_header", "mp_connection_err_body"},
       {{kDepartures, "OwnLinkCutUnseenAt57SecondsAndForgottenBeforeTheNextStart"}}},
      // Read from the code of the clocks (docs/matches.md, "The game's clocks"); no test makes it yet.
      {"a player's machine asleep, his game stopped, or his date set forward", {}, {}},
      {"the date set forward past the relay's links' time-out",
       {},
       {{kRelayClock, "LinksENetGivesUpByAMovedClockAreNobodysGoing"}}},
      {"the date set back",
       {},
       {{kRelayClock, "ItsOwnWaitIsNotItsAbsenceNorIsTheDateSetBack"},
        {"tests/os/services/match/MatchLinkLongFrameTest.cpp", "APollsWaitEndsOnTheMachinesTimeThoughTheDateIsSetBack"},
        {kDepartures, "KilledPastTheShareAndTheDateStepped120SecondsBack"}}},
  };
  return table;
}

std::vector<std::vector<std::string>> documentRows() {
  return tableAfter(sourceFile("docs/matches.md"), "## Each way a party can be away");
}

TEST(AwayTableDocument, EachRowNamesTheTextsThatItsPathTells) {
  const std::vector<std::vector<std::string>> document = documentRows();
  // Each row of this file's table is one of the document's, found by how its case begins.
  std::vector<bool> matched(document.size(), false);
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.caseBegins);
    std::vector<size_t> found;
    for (size_t i = 0; i < document.size(); ++i) {
      if (!document[i].empty() && document[i][0].rfind(row.caseBegins, 0) == 0) found.push_back(i);
    }
    ASSERT_EQ(found.size(), 1u) << "one row of the document's table begins so";
    const std::vector<std::string>& cells = document[found.front()];
    matched[found.front()] = true;
    ASSERT_EQ(cells.size(), 4u) << "a row of four cells";
    EXPECT_EQ(textNames(cells[3]), row.told) << cells[3];
    // Names belong in the last column only: the others say what is counted.
    for (size_t cell = 0; cell < 3; ++cell) EXPECT_TRUE(textNames(cells[cell]).empty()) << cells[cell];
  }
  for (size_t i = 0; i < document.size(); ++i) {
    EXPECT_TRUE(matched[i]) << "a row of the document that this file's table does not have: " << document[i][0];
  }
}

TEST(AwayTableDocument, EveryTextItNamesIsOneOfTheGamesEnglishTexts) {
  const std::set<std::string> english = englishTexts();
  ASSERT_GT(english.size(), 100u) << "the English strings are read";
  const std::vector<std::vector<std::string>> document = documentRows();
  ASSERT_FALSE(document.empty()) << "the table is found under its heading";
  size_t named = 0;
  for (const std::vector<std::string>& row : document) {
    for (const std::string& name : textNames(row.back())) {
      ++named;
      EXPECT_EQ(english.count(name), 1u) << name << ", in the row " << row.front();
    }
  }
  EXPECT_GT(named, 0u);
}

TEST(AwayTableDocument, TheTestsOfEachRowsPathAreThere) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.caseBegins);
    for (const auto& [file, test] : row.checkedBy) {
      const std::string source = sourceFile(file);
      ASSERT_FALSE(source.empty()) << file;
      EXPECT_NE(source.find(test), std::string::npos) << test << " in " << file;
    }
  }
}

}  // namespace
