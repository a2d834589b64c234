// What the screens ask of the game state: star ranks, best and minimum moves, counts, the statistics and share
// texts, sounds, thumbnails, the network check, the statistics reset and the statistics counters.

#include <cmath>
#include <mutex>
#include <random>
#include <sstream>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/BoardText.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Reachability.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Paths.h"

namespace {

// The two cached statements of the puzzle database, each behind its own lock: the minimum-move statement serves
// the main thread, the thumbnail statement the preview queue.
struct CachedStatement {
  // Guards the slot, so two threads never bind or step the same prepared statement at once.
  std::mutex mutex;
  sql::StatementSlot slot;
};
// A function-local static is built on first use and shared by every AppGlobals instance.
CachedStatement& minimumMoveStatement() {
  static CachedStatement statement;
  return statement;
}
CachedStatement& thumbnailStatement() {
  static CachedStatement statement;
  return statement;
}

// Resets a statement when the scope ends, also when an assertion leaves it.
struct ResetOnExit {
  // Not owned: the cached slot keeps the statement prepared, and only its state is reset here.
  sqlite3_stmt* statement;
  // Resetting and clearing the bindings leaves the cached statement ready for the next call's
  // binds, instead of still positioned on the last row.
  ~ResetOnExit() {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
};

// The integers of a block list, separated by newlines, commas and blanks.
std::vector<long long> readIntegers(const std::string& text) {
  std::vector<long long> values;
  size_t i = 0;
  // Tokens are an optional sign followed by digits. For example, "3,x-4" gives {3, -4}, and "1.5"
  // gives {1, 5} because the '.' is skipped.
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    if (text[i] == '-' || text[i] == '+') ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // A bare sign with no digits, or any other character that is neither a separator nor a digit,
    // is skipped one character at a time; for example, "+,7" gives only {7}.
    if (i == start || (i == start + 1 && (text[start] == '-' || text[start] == '+'))) {
      ++i;  // not a number: skip the character
      continue;
    }
    values.push_back(std::stoll(text.substr(start, i - start)));
  }
  return values;
}

// Only counts of 2 or more take the "s", so 0 and 1 both read as singular.
std::string plural(uint64_t count) { return count >= 2 ? "s" : ""; }

}  // namespace

// --- Star rank ---

int32_t AppGlobals::difficultyLevelForBestMoves(uint32_t minimumMoves) {
  // Minimum moves below 21 give level 0, 21–25 give 1, 26–30 give 2, and anything above gives 3.
  // The result indexes the allowance table of rankForPuzzle.
  if (minimumMoves < 21) return 0;
  if (minimumMoves <= 25) return 1;
  if (minimumMoves <= 30) return 2;
  return 3;
}

// Gives three stars when `moves` is at or under the minimum, two when it is within the level's
// allowance above it, and one otherwise. Packs 0–3 use their own number as the level. For example,
// pack 4 with minimum 27 gets level 2 and allowance 15: 27 moves give 3 stars, 42 give 2, and 43
// give 1.
int32_t AppGlobals::rankForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t moves, uint32_t mode) {
  if (pack > 5) os::assertionFailed("Error: invalid pack number.", __FILE__, __LINE__);
  uint64_t minimum = minimumMovesForPuzzle(puzzle, pack, mode == 2);
  int32_t level = pack <= 3 ? static_cast<int32_t>(pack) : difficultyLevelForBestMoves(static_cast<uint32_t>(minimum));
  static const uint32_t allowance[4] = {5, 10, 15, 20};
  if (moves <= minimum) return 3;
  if (moves <= minimum + allowance[level]) return 2;
  return 1;
}

int32_t AppGlobals::rankForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t mode) {
  return rankForPuzzle(puzzle, pack, movesForPuzzle(puzzle, pack, mode), mode);
}

// --- Best and minimum moves ---

uint32_t AppGlobals::movesForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t mode) const {
  // Daily best moves come only from daily pack 0. Modes 0 and 1 read the regular packs, and any
  // other mode answers 0.
  if (mode == 2) {
    Pack* daily = pack == 0 ? packFromId(0, true) : nullptr;
    return daily ? daily->movesForPuzzle(puzzle, 2) : 0;
  }
  if (mode == 0 || mode == 1) {
    Pack* p = packFromId(pack, false);
    return p ? p->movesForPuzzle(puzzle, mode) : 0;
  }
  return 0;
}

void AppGlobals::setMovesForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t mode, uint32_t moves) {
  // The daily list is used for mode 2. The change is saved only for daily pack 0 or regular packs
  // 0–5; any other pack keeps it in memory only.
  Pack* p = packFromId(pack, mode == 2);
  if (p == nullptr) return;
  p->setMovesForPuzzle(puzzle, mode, moves);
  if ((mode == 2 && pack == 0) || ((mode == 0 || mode == 1) && pack <= 5)) saveBestMoves(p, mode);
}

uint32_t AppGlobals::minimumMovesForPuzzle(uint32_t puzzle, uint32_t pack, bool isDailyPuzzle) const {
  Pack* p = packFromId(pack, isDailyPuzzle);
  return p ? p->minimumMovesForPuzzle(puzzle) : 0;
}

uint32_t AppGlobals::minimumMovesForPuzzle(uint32_t puzzle, uint32_t pack) const {
  // The daily flag follows the current game mode.
  return minimumMovesForPuzzle(puzzle, pack, currentGameMode() == 2);
}

uint32_t AppGlobals::minimumMovesDBForPuzzle(uint32_t puzzle, uint32_t pack, bool isDailyPuzzle) {
  // The lock is held from prepare through the read, so the main thread and any other caller never
  // share the statement mid-step. A missing row goes to the assertion handler before the column is
  // read.
  CachedStatement& cached = minimumMoveStatement();
  std::lock_guard<std::mutex> lock(cached.mutex);
  sqlite3_stmt* statement =
      cached.slot.prepare(puzzlesDB_, isDailyPuzzle ? "SELECT minmove FROM daily_puzzles WHERE pack=? AND puzzle=?"
                                                    : "SELECT minmove FROM puzzles WHERE pack=? AND puzzle=?");
  ResetOnExit reset{statement};
  sqlite3_bind_int64(statement, 1, pack);
  sqlite3_bind_int64(statement, 2, puzzle);
  if (sqlite3_step(statement) != SQLITE_ROW) {
    os::assertionFailed(
        os::format("Error: failed to select a puzzle with message '%s'.", sql::message(puzzlesDB_).c_str()), __FILE__,
        __LINE__);
  }
  return static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
}

void AppGlobals::finalizeStatements() {
  // Finalizes both cached statements, each under its own lock, so a statement in use on another
  // thread is finished with first.
  for (CachedStatement* cached : {&minimumMoveStatement(), &thumbnailStatement()}) {
    std::lock_guard<std::mutex> lock(cached->mutex);
    cached->slot.finalize();
  }
}

// --- Packs ---

uint32_t AppGlobals::numberOfPuzzlesInPack(uint32_t pack, bool isDailyPuzzle) const {
  Pack* p = packFromId(pack, isDailyPuzzle);
  return p ? p->numberOfPuzzlesInPack() : 0;
}

uint32_t AppGlobals::numberOfSubPacksInPack(uint32_t pack) const {
  Pack* p = packFromId(pack, false);
  return p ? static_cast<uint32_t>(p->subPacks().size()) : 0;
}

// The daily puzzles open are the login day count plus 100, or as many as reach the last recorded
// one, whichever is larger. That is then capped at the daily pack's size and floored at 0. For
// example, day count 5, last record 130 and a pack of 365 give max(105, 130) = 130 puzzles.
uint32_t AppGlobals::getCurrentDailyPuzzleCount() const {
  int64_t open = std::max<int64_t>(services()->dailyLoginDayCount() + 100, dailyPuzzlesUpToLastRecord());
  int64_t total = numberOfPuzzlesInPack(0, true);
  return static_cast<uint32_t>(std::max<int64_t>(0, std::min(open, total)));
}

uint32_t AppGlobals::dailyPuzzlesUpToLastRecord() const {
  Pack* daily = packFromId(0, true);
  if (daily == nullptr || !daily->dailyStats()) return 0;
  const Pack::Moves& moves = *daily->dailyStats();
  // Scans from the end for the last non-zero best move and answers its 1-based position; for
  // example, {4, 0, 7, 0} gives 3. No daily pack, no daily moves or all zeros give 0.
  for (size_t puzzle = moves.size(); puzzle > 0; --puzzle) {
    if (moves[puzzle - 1] != 0) return static_cast<uint32_t>(puzzle);
  }
  return 0;
}

Pack* AppGlobals::packFromId(uint32_t pack, bool isDailyPuzzle) const {
  const std::vector<os::Ref<Pack>>& packs = isDailyPuzzle ? dailyPuzzlePacks_ : puzzlePacks_;
  // The index must lie below both the list's size and numberOfPacks, so a list that holds more
  // packs than are counted still answers null past the count.
  return pack < packs.size() && pack < numberOfPacks(isDailyPuzzle) ? packs[pack].get() : nullptr;
}

std::optional<std::string> AppGlobals::packName(uint32_t pack, bool isDailyPuzzle) const {
  Pack* p = packFromId(pack, isDailyPuzzle);
  if (p == nullptr) return std::nullopt;
  return p->packName();
}

// --- Statistics page ---

std::string AppGlobals::getStatisticsMode(uint32_t page) {
  // Pages 1–3 show modes 0–2; any other page, 0 included, shows the general statistics.
  if (page >= 1 && page <= 3) return solvedListPuzzleInMode(page - 1);
  return generalStatistics();
}

std::string AppGlobals::generalStatistics() {
  int64_t solved = countSolvedPuzzles();
  // Each counter goes through countOf, and a missing Statistics object reads every counter as 0.
  auto value = [&](const char* name) { return ranges::countOf(statistics_ ? statistics_->valueForStat(name) : 0); };
  int64_t moves = value("moves.count");
  int64_t perfect = value("puzzlemaster.count");
  // Only English (code 0) writes the counts before their words, and takes the plural "s" for every count but 1
  // ("0 puzzles solved"); the other languages write them after a label ("Решено задач: 0"), in one form.
  bool english = getCurrentLanguage() == 0;
  auto suffix = [&](int64_t n) { return std::string(english && n != 1 ? "s" : ""); };
  return formatText(getLocalizeString("menu_text_stat1"),
                    {solved, suffix(solved), moves, suffix(moves), perfect, suffix(perfect)});
}

std::string AppGlobals::solvedListPuzzleInMode(uint32_t mode) {
  if (mode == 0 || mode == 1) {
    std::vector<TextFormatArgument> numbers;
    // The template takes twelve numbers, one pair per pack 0–5: the pack's solved count in this
    // mode, then its puzzle count.
    for (uint32_t pack = 0; pack < 6; ++pack) {
      numbers.emplace_back(ranges::countOf(getStatsSolveCountForPack(pack, mode)));
      numbers.emplace_back(static_cast<int64_t>(numberOfPuzzlesInPack(pack)));
    }
    return formatText(getLocalizeString("menu_text_stat2"), numbers);
  }
  if (mode == 2) {
    // The daily page pairs the daily solved counter with the number of daily puzzles open now, not
    // the daily pack's full size.
    double solved = statistics_ ? statistics_->valueForStat("dailypuzzle.puzzles.count") : 0;
    return formatText(getLocalizeString("menu_text_stat3"),
                      {ranges::countOf(solved), static_cast<int64_t>(getCurrentDailyPuzzleCount())});
  }
  return "";
}

// --- Share texts ---

std::string AppGlobals::shareGeneralStatistics() {
  // Once built, the text is returned as it stands while shareStatisticsText holds it, with the
  // random choice and counts of the call that built it.
  if (shareStatisticsText) return *shareStatisticsText;
  static const char* const templates[8] = {
      "Wow\u2026. I've completed %d #Vardle puzzle%@ in only %d moves",
      "I'm the Vardle god, I've completed %d #Vardle  puzzle%@ in only %d moves",
      "I'm a Vardle addicted! I've completed %d #Vardle  puzzle%@ in only %d moves",
      "Call me Awesome! I've completed  %d #Vardle  puzzle%@ in only %d moves ",
      "No one can beat my skills. I've completed %d  #Vardle puzzle%@ in only %d  moves",
      "I'm as sharp as a knife! I've completed %d #Vardle puzzle%@ in only %d moves",
      "I'm fast like lighting! I've completed %d #Vardle puzzle%@ in only %d moves",
      "The new Brainiac is here. I've completed %d #Vardle puzzle%@ in only %d moves",
  };
  // The generator is shared by every call, and the lock keeps concurrent callers from advancing it
  // at the same time.
  static std::mutex randomMutex;
  static std::mt19937 random(std::random_device{}());
  uint32_t choice;
  {
    std::lock_guard<std::mutex> lock(randomMutex);
    // The result picks one of the eight templates, index 0 to 7.
    choice = random() % 8;
  }
  int64_t solved = countSolvedPuzzles();
  int64_t moves = statistics_ ? ranges::countOf(statistics_->valueForStat("moves.count")) : 0;
  shareStatisticsText =
      formatText(templates[choice], {solved, plural(static_cast<uint64_t>(solved)), moves});
  return *shareStatisticsText;
}

std::string AppGlobals::getShareStatisticsMode(uint32_t page) {
  const char* format = "I've solved %d/%d puzzle%@ in #Vardle %@ mode.";
  // Relax and challenge are set against the total of regular packs 0–5. The daily page is set
  // against daily pack 0's full size, and any other page gives the general share text.
  if (page == 1 || page == 2) {
    uint64_t solved = countSolvedPuzzleInMode(page - 1);
    uint64_t total = 0;
    for (uint32_t pack = 0; pack < 6; ++pack) total += numberOfPuzzlesInPack(pack);
    return formatText(format, {static_cast<int64_t>(solved), static_cast<int64_t>(total), plural(solved),
                               std::string(page == 1 ? "Relax" : "Challenge")});
  }
  if (page == 3) {
    uint64_t solved = countSolvedPuzzleInMode(2);
    return formatText(format, {static_cast<int64_t>(solved), static_cast<int64_t>(numberOfPuzzlesInPack(0, true)),
                               plural(solved), std::string("Daily Puzzle")});
  }
  return shareGeneralStatistics();
}

std::string AppGlobals::getShareDescription() {
  uint32_t mode = currentGameMode();
  uint64_t solved = countSolvedPuzzleInMode(mode);
  // Mode 1 is named Challenge and 2 Daily Puzzle; any other mode is named Relax, while the count
  // still comes from that mode.
  std::string name = mode == 1 ? "Challenge" : mode == 2 ? "Daily Puzzle" : "Relax";
  return formatText("I've just solved %d puzzle%@ in Vardle %@ mode. Beat that! #vardle",
                    {static_cast<int64_t>(solved), plural(solved), name});
}

namespace {
std::string shareIcon(uint32_t which) {
  // Icon 1 is the relax icon and 2 the challenge icon; any other value gives the general icon, all
  // on the deployment's share host.
  const char* path = which == 1 ? "/share/share_icon_relax.png"
                   : which == 2 ? "/share/share_icon_challenge.png"
                                : "/share/share_icon-ipadhd.png";
  return Deployment::shareIconHost() + path;
}
}  // namespace

void AppGlobals::shareFBStatistics(uint32_t page) {
  services()->shareFacebook("Vardle", shareIcon(page), Deployment::storePageAddress(), getShareStatisticsMode(page));
}

void AppGlobals::shareCompelete_FB() {
  uint32_t mode = currentGameMode();
  // Mode 0 maps to the relax icon, 1 to the challenge icon, and any other mode to 3, the general
  // icon.
  services()->shareFacebook("Vardle", shareIcon(mode == 0 ? 1 : mode == 1 ? 2 : 3), Deployment::storePageAddress(),
                            getShareDescription());
}

// --- Sounds ---

void AppGlobals::preLoadSounds() {
  for (const char* file : {"click.wav", "solved.wav", "touched.wav"}) services()->preloadEffect(file);
}

bool AppGlobals::playSound(const std::string& file) {
  // Sound is off only when a settings row exists and its sound is 0; without one, effects play.
  // The result tells whether the effect was asked for.
  if (config_ && config_->sound() == 0) return false;
  services()->playEffect(file);
  return true;
}

// --- Thumbnails ---

std::shared_ptr<PreviewImage> AppGlobals::previewImageWithImage(const PreviewImage& image, uint32_t pack,
                                                                uint32_t puzzle, bool isDailyPuzzle) {
  // The preview is made at the device's scale, and everything after this scaling is drawn in
  // points.
  double scale = services()->contentScaleFactor();
  auto preview = std::make_shared<PreviewImage>(image.width(), image.height(), scale);
  cairo_t* cr = cairo_create(preview->surface());
  cairo_scale(cr, scale, scale);
  // The base image at the origin, at its size in points.
  cairo_save(cr);
  // Undoes the base image's own scale so it covers its size in points; for example, an image of
  // scale 2 draws its pixels at half size.
  cairo_scale(cr, 1 / image.scale(), 1 / image.scale());
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);

  std::string board;
  int64_t puzzleType = 0;
  {
    CachedStatement& cached = thumbnailStatement();
    std::lock_guard<std::mutex> lock(cached.mutex);
    // Only the daily query selects puzzletype, which is why column 2 is read only for daily
    // puzzles.
    sqlite3_stmt* statement = cached.slot.prepare(
        puzzlesDB_, isDailyPuzzle ? "SELECT minmove,board,puzzletype FROM daily_puzzles WHERE pack=? AND puzzle=?"
                                  : "SELECT minmove,board FROM puzzles WHERE pack=? AND puzzle=?");
    ResetOnExit reset{statement};
    sqlite3_bind_int64(statement, 1, pack);
    sqlite3_bind_int64(statement, 2, puzzle);
    if (sqlite3_step(statement) != SQLITE_ROW) {
      // The context is destroyed before the assertion handler runs, so it is not kept if the
      // handler leaves this scope.
      cairo_destroy(cr);
      os::assertionFailed(os::format("Error: failed to load a puzzle #%d from pack #%d with message '%s'.",
                                     static_cast<int>(puzzle), static_cast<int>(pack), sql::message(puzzlesDB_).c_str()),
                          __FILE__, __LINE__);
    }
    // Column 1 is the board text in both queries, and it is copied out before the lock and reset
    // end.
    board = sql::columnText(statement, 1);
    if (isDailyPuzzle) puzzleType = sqlite3_column_int64(statement, 2);
  }

  if (isDailyPuzzle) {
    // Daily boards are turned into the same block-list text the regular boards hold, so the
    // drawing below reads both alike.
    board = blockListOfSolverText(board);
    // d is the shorter side of the image. Type 1 flips the board vertically, type 5 flips it
    // horizontally, and type 4 turns it half a turn about the centre of the d-by-d square; other
    // types draw as stored.
    double d = std::min(image.width(), image.height());
    if (puzzleType == 1) {
      cairo_translate(cr, 0, d);
      cairo_scale(cr, 1, -1);
    } else if (puzzleType == 5) {
      cairo_translate(cr, d, 0);
      cairo_scale(cr, -1, 1);
    } else if (puzzleType == 4) {
      cairo_translate(cr, d / 2, d / 2);
      cairo_rotate(cr, M_PI);
      cairo_translate(cr, -d / 2, -d / 2);
    }
  }

  std::vector<long long> numbers = readIntegers(board);
  // Blocks come in groups of five numbers: x, y, a horizontal flag, a key flag and a length. A
  // trailing incomplete group is ignored.
  for (size_t i = 0; i + 5 <= numbers.size(); i += 5) {
    double x = static_cast<double>(numbers[i]);
    double y = static_cast<double>(numbers[i + 1]);
    bool horizontal = numbers[i + 2] != 0;
    bool key = numbers[i + 3] != 0;
    double length = static_cast<double>(numbers[i + 4]);
    // Cells are 6 points apart with 5 points filled, so a block spans 6 × length − 1 points. For
    // example, x 2, y 1, horizontal, length 2 gives an 11 × 5 rectangle at (16, 10).
    double along = 6 * length - 1;
    if (key) {
      // The key block is drawn red and every other block grey.
      cairo_set_source_rgba(cr, 1, 0, 0, 1);
    } else {
      cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 1);
    }
    cairo_rectangle(cr, 4 + 6 * x, 4 + 6 * y, horizontal ? along : 5, horizontal ? 5 : along);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // Flushing finishes all drawing on the surface before the preview is handed out.
  cairo_surface_flush(preview->surface());
  return preview;
}

// --- Network ---

bool AppGlobals::isInternetAvailable() {
  // When no connection is found, an alert is shown and false returned, so callers only need to
  // stop.
  if (Reachability::isInternetReachable()) return true;
  services()->showAlert("No Internet Connection", "Please make sure your device has internet connectivity.", "OK");
  return false;
}

// --- Statistics reset ---

void AppGlobals::resetStatistics() {
  // Steps run in this order: the services are told, the packs are reset and saved, and the
  // profile's places go back to puzzle 0 in every mode, with pack 5 in modes 0 and 1. The profile
  // ends in mode 2 because that mode is set last. The counters are reset and the alert shown last,
  // and stored statistics are deleted elsewhere only when settings state 15 is at least 1.
  services()->statisticsWereReset();
  for (const os::Ref<Pack>& pack : puzzlePacks_) pack->resetStatistics();
  for (const os::Ref<Pack>& pack : dailyPuzzlePacks_) pack->resetStatistics();
  saveStatisticsToFile();
  if (PlayerProfile* profile = currentProfile()) {
    profile->setCurrentMode(0);
    profile->setCurrentPack(5);
    profile->setCurrentPuzzle(0);
    profile->setCurrentMode(1);
    profile->setCurrentPack(5);
    profile->setCurrentPuzzle(0);
    profile->setCurrentMode(2);
    profile->setCurrentPuzzle(0);
    profile->updateDatabase();
  }
  if (statistics_) statistics_->resetStats();
  services()->showAlert(getLocalizeString("menu_reset_stats"), getLocalizeString("dlg_reset_stats_success"),
                        getLocalizeString("dlg_ok"));
  if (config_ && config_->getState(15) >= 1) services()->deleteStoredStatistics();
}

// --- Statistics counters ---

void AppGlobals::reCollectionForPuzzlePack(uint32_t pack) {
  // Clears the pack's counters, then lets the pack count them again from its stored moves. A pack
  // above 5, or no Statistics object, changes nothing.
  if (pack > 5 || !statistics_) return;
  statistics_->resetStatPack(pack);
  if (Pack* p = packFromId(pack)) p->reCollectGameStatistics();
}

void AppGlobals::collectStatisticsForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t moves, uint32_t mode) {
  // Zero moves means the puzzle is unsolved, so nothing is counted.
  if (moves == 0 || !statistics_) return;
  static const char* const lastCounters[2][4] = {
      {"relax.beginner.last.count", "relax.intermediate.last.count", "relax.advanced.last.count",
       "relax.expert.last.count"},
      {"challenge.beginner.last.count", "challenge.intermediate.last.count", "challenge.advanced.last.count",
       "challenge.expert.last.count"}};
  const auto& lastRanges = Statistics::kLastPuzzles;
  if (mode == 0 || mode == 1) {
    if (pack <= 5) {
      // The last-puzzles counters apply only to packs 0–3, and only for puzzles inside that pack's
      // inclusive range in Statistics::kLastPuzzles.
      if (pack <= 3 && puzzle >= lastRanges[pack][0] && puzzle <= lastRanges[pack][1]) {
        statistics_->increaseValueForStat(lastCounters[mode][pack]);
      }
      statistics_->increaseValueForStat(mode == 0 ? mPackStatsCountRelax[pack] : mPackStatsCountChallenge[pack]);
    }
    // A three-star solve counts toward puzzlemaster only in challenge and daily modes, never in
    // relax.
    if (mode == 1 && rankForPuzzle(puzzle, pack, moves, 1) == 3) statistics_->increaseValueForStat("puzzlemaster.count");
  } else if (mode == 2) {
    if (rankForPuzzle(puzzle, pack, moves, 2) == 3) statistics_->increaseValueForStat("puzzlemaster.count");
    statistics_->increaseValueForStat("dailypuzzle.puzzles.count");
  }
}

double AppGlobals::getStatsSolveCountForPack(uint32_t pack, uint32_t mode) const {
  if (pack > 5 || !statistics_) return 0;
  // Mode 0 reads the relax counter; any other mode reads the challenge counter.
  return statistics_->valueForStat(mode == 0 ? mPackStatsCountRelax[pack] : mPackStatsCountChallenge[pack]);
}

uint64_t AppGlobals::countSolvedPuzzleInMode(uint32_t mode) const {
  if (!statistics_) return 0;
  // Each counter is held within 0 and INT64_MAX, and so is their sum.
  auto add = [](uint64_t sum, double value) {
    return static_cast<uint64_t>(ranges::addCounts(static_cast<int64_t>(sum), ranges::countOf(value)));
  };
  uint64_t count = 0;
  // Modes 0 and 1 sum the six per-pack counters, 2 reads the daily counter and 3 the multiplayer
  // counter; any other mode gives 0.
  switch (mode) {
    case 0:
      for (const std::string& name : mPackStatsCountRelax) count = add(count, statistics_->valueForStat(name));
      return count;
    case 1:
      for (const std::string& name : mPackStatsCountChallenge) count = add(count, statistics_->valueForStat(name));
      return count;
    case 2:
      return add(0, statistics_->valueForStat("dailypuzzle.puzzles.count"));
    case 3:
      return add(0, statistics_->valueForStat("multiplayer.puzzles.count"));
    default:
      return 0;
  }
}

int64_t AppGlobals::countSolvedPuzzles() const {
  int64_t sum = 0;
  // Adds modes 0–2 only, so multiplayer solves are left out of the total.
  for (uint32_t mode = 0; mode <= 2; ++mode) {
    sum = ranges::addCounts(sum, static_cast<int64_t>(countSolvedPuzzleInMode(mode)));
  }
  return sum;
}
