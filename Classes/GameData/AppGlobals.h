#pragma once
// The game's process-wide state object: the puzzle and user databases, the configuration row, the player
// profiles, the statistics counters, the packs, the sealed hint settings of "profiles.scfg", the language
// bundle and the menu-navigation flags, with the start-up initialisers in the order the launch scene calls them
// and the queries and services that every screen asks of it.
//
// Threads: everything runs on the main thread except thumbnail rendering on previewQueue() and the one-shot
// conversion of old best-move files. The puzzle database is opened in SQLite's serialised mode, and the two
// cached statements each sit behind a lock of their own, so the preview queue and the main thread may use it at
// the same time.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Classes/GameData/LanguageBundle.h"
#include "Classes/GameData/PreviewImage.h"
#include "Classes/GameData/SaveQueue.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/store/OutsideDatabase.h"

namespace os {
struct KeptStatement;
}  // namespace os

class AppGlobalsServices;
class Config;
class Pack;
class PlayerProfile;
class Statistics;

class AppGlobals : public os::Object {
 public:
  // The one instance, made on first use under a lock.
  static AppGlobals* sharedAppGlobals();
  // Ends the instance (tests): closes its databases and forgets it; the next sharedAppGlobals() makes a new one.
  static void purgeSharedAppGlobals();

  // Services of other subsystems (not owned; nullptr returns to the defaults).
  static void setServices(AppGlobalsServices* services);
  static AppGlobalsServices* services();

  // The files of the data folder it keeps (os/foundation/DataFiles.h): the player's database, the sealed hint
  // settings, the version mark, the best-move files of each mode ("relax%02d.mvs"), the old versions' single
  // best-move files ("relax.mvs", read once by the conversion: a '*' stands for one character or more, so they are
  // names of their own) and the saves that wait for another program's lock.
  static constexpr os::DataFile kDataFiles[] = {
      {"users.db", os::DataFileKind::Database, {}, true},
      {"profiles.scfg"},
      {"version.dat"},
      {"relax*.mvs"},
      {"challenge*.mvs"},
      {"daily*.mvs"},
      {"relax.mvs"},
      {"challenge.mvs"},
      {sql::kWaitingSavesFile},
  };

  // --- Start-up, in the launch scene's order ---
  void loadSavedGameVersionFromFile();
  // Removes the temporaries of writes that were cut off (a crash or a power loss half way through), of every file
  // declared (os::declaredDataFiles), in each of their folders.
  void removeInterruptedWrites();
  // Moves aside whatever is in the place of one of the game's declared files without being a file (a link, a pipe,
  // a folder), and in the place of one of their folders without being a folder.
  void keepAsideWhatIsNotAFile();
  // Copies the template when users.db is missing. Where the data folder cannot be written the game goes on
  // from the template, read-only, without saving.
  void createEditableCopyOfDatabaseIfNeeded();
  // Opens both databases. A users.db whose schema is not the game's (it holds anything more: statistics of
  // ANALYZE, an index, a view, a trigger, a table; or declares a table otherwise) but whose game tables can be read
  // is repaired: their rows, each cell held to its range, are copied into a new file from the template in its
  // place, the original kept aside. A damaged one (SQLite's check fails, nothing of the game's can be read) is
  // moved aside and started again from the template. `databaseNotices()` then says which. A users.db that another process holds locked beyond the busy timeout is in
  // use, never reset: answers false, `usersDatabaseInUse()` says why, and the start ends there. The saves that
  // waited for another program when the last run ended (sql::kWaitingSavesFile) are made before anything reads
  // users.db; those that a lock refuses wait on, and the player is told. So too, answering false, a start whose data
  // folder's lock is lost before users.db is opened, or whose users.db (or the bundle's database) the system will not
  // open (no descriptor, no permission): nothing more is opened or changed in the folder (StartRefusal.h).
  // A quit heard meanwhile (SIGTERM, SIGINT, the window closed: os::quitHeard) stops the check, the repair and the
  // replay of the saves that waited where they are, a wait for another program's lock in them too, changing nothing: the start ends, answering false, with
  // startStoppedForQuit() set and nothing to tell, and the files are left for the next start.
  bool initializeDatabase();
  // Why the start ends before it reads the saved games, in the player's words, or "" when it goes on.
  const std::string& usersDatabaseInUse() const { return usersDBInUse_; }
  // Whether the start ended for a quit heard before the saved games were read whole (the application ends as it
  // quits).
  bool startStoppedForQuit() const { return startStopped_; }
  // The tables of users.db as the game makes them (older files lack the columns that upgrades add): UsersSchema's.
  static const std::vector<os::DatabaseTable>& usersTables();
  // What the player has still to be told about saving, as text ids of the language tables, oldest first:
  // "save_notice_reset" (the saved games were damaged and started again), "save_notice_repaired" (they were
  // repaired: a file kept aside, its content gone on in a new one), "save_notice_readonly" (the data folder
  // cannot be written), "save_notice_failed" (a save failed), "save_notice_folder_lost" (the data folder's lock was
  // lost), the texts told through reportSaveNotice ("save_notice_waiting": saving waits for another program's lock) and
  // "dlg_save_stats_error" (the cloud is not used this time), and those an earlier start owed and no frame of it drew
  // (os/foundation/OwedNotices.h). Empty when nothing happened.
  std::vector<std::string> databaseNotices() const;
  // Shows each notice as a platform alert in the current language and forgets it; from then on a save that fails
  // is shown at once. The main menu calls it when it appears.
  void showDatabaseNotices();
  // A save that failed (a full disk, a data folder that became read-only): the player is told once a run, at once
  // when the menu has shown its notices, else with them; the notice owed on the data folder's ledger until a frame
  // has drawn it, where the ledger can still be written. Without a game state it does nothing. Any thread; the
  // caller logs what failed. The game goes on trying with each save: the notice says that what was not saved may
  // be lost, not that nothing more is kept.
  static void reportSaveFailure();
  // The data folder's lock lost while the game runs: nothing more is saved in it (os::dataFolderStillHeld). Told as a
  // save that failed is, in words of its own, and no save failure is told after it.
  static void reportFolderLost();
  // A trouble with saving that is not that one, told in its own words: `textId` (a text of the language tables, a
  // literal) says what happened, so that no notice tells a loss that did not happen (another program holding a
  // file a while, say). Told once a run for each text, whatever was told before it (a save that failed, nothing
  // saved at all); it does not stop the notice of a save that fails later, nor that one it. One the start owes (save_notices::owedUntilSeen: a row made
  // again, what an import put in it) is recorded on the data folder's ledger first, and leaves it once a frame has
  // drawn its alert: a start ended before that leaves it to the next.
  static void reportSaveNotice(const char* textId);
  // Takes back a notice reported by this start whose act never took place (a row to be made again that could not
  // be saved: a full disk): off the ledger too, so that nothing tells a making that did not happen.
  static void withdrawSaveNotice(const char* textId);
  // The cloud container is left out for this run (its lock could not be had): told once the notices are shown, or
  // at once after that, from any thread.
  static void reportCloudLeftOut(const std::string& reason);
  // "game.sav" and "game.cfg": each moved to its backup name when present, imported first where the rows take it
  // (importsIntoRowsRead); a row made again at this start holds it already, and a file whose row made again could
  // not be written stays for the next start. Once the settings and the profiles are read, since the import writes
  // their rows.
  void importLegacySaveFiles();
  void initializeConfiguration();
  void initializePlayerProfiles();
  void initializePuzzlePacks();
  void initializeStatistics();
  void initializeSecuredConfig();
  void preLoadSounds();
  // The user-defaults key of the interface language code.
  static constexpr const char* kLanguageDefaultsKey = "interface_language";
  // Loads the language's texts, draws texts with its fonts first, and keeps the code in the configuration and in
  // the user defaults (where a configuration started again from the template finds it).
  void setCurrentLanguage(int32_t language);
  // The text of the plural form `count` takes in the current language ("<textId>_one", "_few", "_many" or
  // "_other", the last where a form is missing), its number filled with `count`.
  std::string getPluralString(const std::string& textId, int64_t count) const;
  // The language code the user defaults keep (the player's last choice), if they keep a valid one.
  static std::optional<int32_t> storedLanguage();
  // Loads the texts of that kept language (English without one), writing nothing: what the start tells before the
  // configuration is read is told in the player's language.
  void useStoredLanguage();
  // The start of the game's data, the one the launch scene runs (and the tests): every step above in order, then
  // the best-move files, then `firstScreen` (the launch scene's steps above the game's data: the match cut off, the
  // game service, the menu named), then the counters checked against the records (Statistics::validateStats).
  // Answers false, having done nothing after the databases, when the saved games are in use; so too, having done
  // nothing after the step under way, when a quit was heard (startStoppedForQuit): a read or a wait for another
  // program's lock of the configuration, the profiles or the counters stops at once, and nothing it led to is
  // written.
  bool startUp(const std::function<void()>& firstScreen = {});

  // --- Termination ---
  static void finalizeStatements();
  void deinitializeDatabase();

  // --- Owned data ---
  Config* config() const { return config_; }
  Statistics* statistics() const { return statistics_; }
  const std::vector<os::Ref<PlayerProfile>>& playerProfiles() const { return playerProfiles_; }
  const std::vector<os::Ref<Pack>>& puzzlePacks() const { return puzzlePacks_; }
  const std::vector<os::Ref<Pack>>& dailyPuzzlePacks() const { return dailyPuzzlePacks_; }
  const os::Value& securedConfig() const { return securedConfig_; }
  PlayerProfile* currentProfile() const;
  uint32_t currentGameMode() const;
  sqlite3* puzzlesDB() const { return puzzlesDB_; }
  sqlite3* usersDB() const { return usersDB_; }
  os::WorkQueue& previewQueue() { return *previewQueue_; }
  // Keys of the thumbnails being rendered; main thread only.
  os::ValueDictionary& previewCreation() { return previewCreation_; }
  // Keys of the thumbnails whose rendering or writing failed, never queued again while the game runs; main thread
  // only.
  std::set<std::string>& previewFailures() { return previewFailures_; }

  // Stores the hint values in the sealed settings and writes "profiles.scfg" (PlayerProfile::updateDatabase).
  void saveSecuredHints(uint32_t hintPoint, uint32_t hintSlot);

  // --- Navigation flags (memory only) ---
  uint32_t savedGameVersion() const { return savedGameVersion_; }
  uint32_t startMenu() const { return startMenu_; }
  void setStartMenu(uint32_t value) { startMenu_ = value; }
  int32_t selectedPuzzleMode() const { return selectedPuzzleMode_; }
  void setSelectedPuzzleMode(int32_t value) { selectedPuzzleMode_ = value; }
  bool firstStart() const { return firstStart_; }
  void setFirstStart(bool value) { firstStart_ = value; }
  bool IsTutorialMultiplayerMode() const { return IsTutorialMultiplayerMode_; }
  void setIsTutorialMultiplayerMode(bool value) { IsTutorialMultiplayerMode_ = value; }
  bool isNewFeature() const { return isNewFeature_; }
  uint32_t backFromMatchMenu() const { return backFromMatchMenu_; }
  void setBackFromMatchMenu(uint32_t value) { backFromMatchMenu_ = value; }
  uint32_t useQuickSwitchLang() const { return useQuickSwitchLang_; }
  void setUseQuickSwitchLang(uint32_t value) { useQuickSwitchLang_ = value; }
  uint64_t playSelected() const { return playSelected_; }
  void setPlaySelected(uint64_t value) { playSelected_ = value; }
  bool isFirstInstalled() const { return savedGameVersion_ == 0 && !rowsOfThisVersion_; }
  // Read and written directly by the main menu and the themes page.
  bool bNewThemeNotificationPressed = false;

  // --- Versions and legacy data ---
  std::string getAppStringVersion();
  uint32_t getAppIntVersion();
  // The packed form of a short version string "a.b.c".
  static uint32_t packVersion(const std::string& version);
  // Writes the running version to "version.dat" (once a run) when the saved games were of an older version, and
  // takes it as the saved games' version from then on; false when they were of this version already.
  bool updateSavedGameVersion();
  // The user defaults' mark that the daily puzzles' notification was asked for: an update from 1.6.0 writes it
  // before the version that would forget the update (NotificationManager reads it).
  static constexpr const char* kAskedOptinDailyPuzzleKey = "RequestedPermissions";
  // The start's step that makes the saved games this version's (after the rows are made, the counters of later
  // versions added and the old files imported): "version.dat" written at once, so that a start ended before the
  // main menu leaves no folder taken for an older version's; an update's news mark on the options written before it.
  // Not while the old best-move files wait for the main menu's conversion (which writes it after), nor where the
  // saved games are not saved or a counter has no row yet. The run goes on with the version it read
  // (savedGameVersion): the main menu's steps of an update still see it.
  void markSavedGamesOfThisVersion();
  // Whether the saved games were last played by an older version than this one (version.dat holds an older one, or
  // none: a version from before that file), unless their own rows say this version saved them (the settings row's
  // config_version: version.dat removed, or a start cut off before it wrote it): only their users.db may lack the
  // counters of later versions, which the start then adds without a word (Statistics::updateDBSchema).
  bool savedGamesOfOlderVersion();
  // An old version's file to import: there, and not imported already (one that could not be moved to its backup
  // name after its import is left in place and marked in the user defaults, never imported again).
  bool oldSaveFileExists(const std::string& fileName) const;
  // Moves an imported old file to "<name>.vdk130"; one that cannot be moved is left and marked as imported.
  bool backupOldSaveFile(const std::string& fileName);
  // The places of an old version's "game.sav" (mode, relax pack and puzzle, challenge pack and puzzle, each held to
  // its range) and the music, sound and theme of its "game.cfg": read where the file is there to import (a damaged
  // one kept aside, nothing read).
  struct OldPlaces {
    uint32_t mode = 0, relaxPack = 0, relaxPuzzle = 0, challengePack = 0, challengePuzzle = 0;
  };
  struct OldSettings {
    int32_t music = 1, sound = 1, theme = 0;
  };
  std::optional<OldPlaces> readOldPlaces();
  std::optional<OldSettings> readOldSettings();
  // Whether an old file is imported into rows this start read (not made): those of a users.db this start took from
  // the template, or of an older version's saved games, as every update did. Never over the rows of this version's
  // saved games: an old file found beside them is moved to its backup name, not imported. A row made again at the
  // start takes the old file's values as it is made (initializePlayerProfiles, initializeConfiguration).
  bool importsIntoRowsRead();
  // Import into the profile row of key 1, and into the settings row, as read: each row written anew. Answers
  // whether what the file held is in its row now (nothing to import counts as done), so that the file is moved to
  // its backup name only then.
  bool importSaveFileToDatabase();
  bool importConfigFileToDatabase();
  // The statements those two imports saved with in earlier releases (they now write through the profile's and the
  // settings' own saves), with their values' ranges and keys, as the save queue takes them back from its file.
  static const std::vector<os::KeptStatement>& importKeptSaves();
  void convertRelaxStatsToNewFormat();
  void convertChallengeStatsToNewFormat();

  // --- Statistics counters ---
  void reCollectionForPuzzlePack(uint32_t pack);
  void collectStatisticsForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t moves, uint32_t mode);
  double getStatsSolveCountForPack(uint32_t pack, uint32_t mode) const;
  uint64_t countSolvedPuzzleInMode(uint32_t mode) const;  // at most INT64_MAX
  // The solves of modes 0, 1 and 2 together, at most INT64_MAX.
  int64_t countSolvedPuzzles() const;

  // --- Best-move files ---
  void loadStatisticsFromFile();
  void saveStatisticsToFile();

  // --- Localisation ---
  static std::string languageBundleName(int32_t language);
  int32_t getCurrentLanguage() const;
  LanguageBundle* getLanguageBundle() const { return languageBundle_; }
  std::string getLocalizeString(const std::string& textId) const;
  // A text of the application's main string table, whose keys are the English wording ("Update", "Perfect move:"):
  // the text in the bundle of the current interface language, else in the English bundle, else the key itself.
  std::string getMainBundleString(const std::string& key) const;
  std::string getPackLocalizeStringFromName(const std::string& packName) const;
  std::string getSubPackLocalizeStringFromName(const std::string& subPackName) const;

  // --- Ranks, moves and counts ---
  static int32_t difficultyLevelForBestMoves(uint32_t minimumMoves);
  int32_t rankForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t moves, uint32_t mode);
  int32_t rankForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t mode);
  uint32_t movesForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t mode) const;
  void setMovesForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t mode, uint32_t moves);
  uint32_t minimumMovesForPuzzle(uint32_t puzzle, uint32_t pack, bool isDailyPuzzle) const;
  uint32_t minimumMovesForPuzzle(uint32_t puzzle, uint32_t pack) const;
  uint32_t minimumMovesDBForPuzzle(uint32_t puzzle, uint32_t pack, bool isDailyPuzzle);
  uint32_t minimumMovesDBForPuzzle(uint32_t puzzle, uint32_t pack) { return minimumMovesDBForPuzzle(puzzle, pack, false); }
  uint32_t numberOfPacks() const { return 6; }
  uint32_t numberOfPacks(bool isDailyPuzzle) const { return isDailyPuzzle ? 1 : 6; }
  uint32_t numberOfPuzzlesInPack(uint32_t pack) const { return numberOfPuzzlesInPack(pack, false); }
  uint32_t numberOfPuzzlesInPack(uint32_t pack, bool isDailyPuzzle) const;
  uint32_t numberOfSubPacksInPack(uint32_t pack) const;
  // The daily puzzles open to the player: the daily-login day count plus 100, and at least every puzzle up to the
  // last one the daily records hold (they were open to the player when solved: a login record lost or started
  // again, or records brought from another device, open none of them afresh); at most the daily pack's size. Every
  // daily figure is held to it: the daily browser's rows, the statistics page, the play scene's arrows.
  uint32_t getCurrentDailyPuzzleCount() const;
  // The daily puzzles up to the last one the daily records hold (0 without a record).
  uint32_t dailyPuzzlesUpToLastRecord() const;
  Pack* packFromId(uint32_t pack) const { return packFromId(pack, false); }
  Pack* packFromId(uint32_t pack, bool isDailyPuzzle) const;
  std::optional<std::string> packName(uint32_t pack) const { return packName(pack, false); }
  std::optional<std::string> packName(uint32_t pack, bool isDailyPuzzle) const;

  // --- Statistics page and share texts ---
  std::string getStatisticsMode(uint32_t page);
  std::string generalStatistics();
  std::string solvedListPuzzleInMode(uint32_t mode);
  std::string shareGeneralStatistics();
  void resetShareStatisticsText() { shareStatisticsText.reset(); }
  std::string getShareStatisticsMode(uint32_t page);
  std::string getShareDescription();
  void shareFBStatistics(uint32_t page);
  void shareCompelete_FB();

  // --- Sounds, thumbnails, network, reset ---
  bool playSound(const std::string& file);
  std::shared_ptr<PreviewImage> previewImageWithImage(const PreviewImage& image, uint32_t pack, uint32_t puzzle,
                                                      bool isDailyPuzzle);
  std::shared_ptr<PreviewImage> previewImageWithImage(const PreviewImage& image, uint32_t pack, uint32_t puzzle) {
    return previewImageWithImage(image, pack, puzzle, false);
  }
  bool isInternetAvailable();
  void resetStatistics();

  // The counter names of the six packs, index = pack number.
  const std::array<std::string, 6>& packStatsCountRelax() const { return mPackStatsCountRelax; }
  const std::array<std::string, 6>& packStatsCountChallenge() const { return mPackStatsCountChallenge; }

 protected:
  ~AppGlobals() override;

 private:
  AppGlobals();
  bool init();
  std::vector<os::Ref<Pack>> _getPuzzlePackFromPlist(const std::string& listName);
  std::string documentsFile(const std::string& name) const;
  // Writes the best-move file of that pack and mode (0 relax, 1 challenge, 2 daily) when its moves are loaded; a
  // write that fails is logged and reported.
  void saveBestMoves(Pack* pack, uint32_t mode);
  void saveFailed(const char* textId);
  // Records the notice on the data folder's ledger where it is one owed until a frame has drawn it
  // (save_notices::owedUntilSeen), before it is told.
  void oweUntilSeen(const char* textId);
  // Shows the notice now (on the main thread) when the launch's notices were shown, else queues it with them.
  void tell(const char* textId);
  // The profile row missing from users.db made again (initializePlayerProfiles): whole, in one statement.
  void makeProfileRowAgain();
  void showNotice(const std::string& textId);
  // users.db open in usersDB_, its schema not the game's (`difference`): its rows copied into a new file of the
  // game's in its place, the original kept aside, usersDB_ open on the new file and the player to be told. False
  // when nothing could be read or the new file not put in place: usersDB_ is then closed or still the original's,
  // and the caller starts again.
  bool repairUsersDatabase(const std::string& path, const std::string& difference);
  // initializeDatabase's opening and checking of both databases.
  bool openUsersDatabase();
  // Where a quit is heard during the start: users.db closed (where `closeUsers`: else it closes as the game ends,
  // with the statements of the state read from it) with nothing more done, startStopped_ set; answers whether it was.
  bool stopStartForQuit(bool closeUsers = true);
  // The folder's version from its own rows, once users.db is open: rowsOfThisVersion_ where the settings row says
  // this version (or a later one) saved it, whatever version.dat says.
  void readFolderVersionFromRows();
  // The imports into an older version's rows that change what they hold: their notices owed on the ledger before
  // the start writes anything to those rows (a settings save stamps them this version's), so that the next start,
  // after a kill or a quit, imports what is still owed and tells it.
  void oweImportsIntoRowsRead();
  // Whether the import of that notice is owed: recorded by this start or an earlier one that may not have made it.
  bool importOwed(const char* textId) const;
  // The one writer of "version.dat" (the running version), once a run: the one-time mark of an update from 1.6.0
  // written before it. Answers whether the file holds the running version.
  bool writeVersionFile();
  std::string formatShare(const char* format, uint64_t count, const std::string& suffix, uint64_t second,
                          const std::string& name) const;

  uint32_t savedGameVersion_ = 0;
  uint32_t startMenu_ = 0;
  int32_t selectedPuzzleMode_ = 0;
  bool firstStart_ = false;
  os::Ref<Config> config_;
  os::Ref<Statistics> statistics_;
  std::vector<os::Ref<PlayerProfile>> playerProfiles_;
  std::vector<os::Ref<Pack>> puzzlePacks_;
  std::vector<os::Ref<Pack>> dailyPuzzlePacks_;
  os::Value securedConfig_;
  std::optional<os::Value> sealedRead_;  // the sealed settings as the rows this start made read them
  bool profileRowMadeWritten_ = false;    // the profile row made again at this start (game.sav's places in it) written
  bool versionFileWritten_ = false;       // version.dat holds the running version, written this run
  bool rowsOfThisVersion_ = false;        // users.db (not made this start) says this version saved it
  bool templateHeldPlace_ = false;        // users.db this start took from the template holds game.sav's places
  bool templateHeldSettings_ = false;     // ... and game.cfg's sound and theme
  sqlite3* puzzlesDB_ = nullptr;
  sqlite3* usersDB_ = nullptr;
  bool usersDBFromTemplate_ = false;  // the data folder cannot be written: the template, read-only
  bool usersDBFresh_ = false;         // this start took the template (first start, or the earlier file was damaged)
  std::string usersDBInUse_;          // why users.db is in use by another process; "" when it is not
  bool startStopped_ = false;         // a quit heard stopped the start before the saved games were read whole
  mutable std::mutex noticeMutex_;           // the four below: saves fail on any thread
  std::vector<std::string> databaseNotices_;  // text ids still to be shown
  bool savingToldOff_ = false;                // the player knows saving fails: no further notice of a failure
  bool noticesShown_ = false;                 // the menu showed the notices: a failure from now on is shown at once
  std::set<std::string> noticesTold_;         // the texts reportSaveNotice told (or queued) this run
  std::set<std::string> noticesRecalled_;     // the texts an earlier run owed, from the ledger: checked for words
  std::unique_ptr<os::WorkQueue> previewQueue_;
  os::ValueDictionary previewCreation_;
  std::set<std::string> previewFailures_;
  std::optional<std::string> shareStatisticsText;
  os::Ref<LanguageBundle> languageBundle_;
  mutable os::Ref<LanguageBundle> englishBundle_;  // loaded on the first main-table look-up the language lacks
  std::array<std::string, 6> mPackStatsCountRelax;
  std::array<std::string, 6> mPackStatsCountChallenge;
  bool IsTutorialMultiplayerMode_ = false;
  bool isNewFeature_ = false;
  uint32_t backFromMatchMenu_ = 0;
  uint32_t useQuickSwitchLang_ = 0;
  uint64_t playSelected_ = 0;
  std::optional<std::string> appStringVersion_;
};
