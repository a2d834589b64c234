/*
 * Gives each game-data test two scratch folders, one for documents and one for the bundle, and
 * fills the bundle in SetUp with a puzzle database, the users.db template, property lists,
 * minimum-move files and two string tables. SetUp and TearDown reset the process-wide state
 * (shared globals, user defaults, data-file declarations, folder paths) so that no test sees
 * another's. Database helpers open a connection of their own for each call and close it before
 * returning. start and restart settle the file writer so that reads after them see what the game
 * queued.
 */
#include "tests/Classes/GameData/GameDataFixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/App/DataFileOwners.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/GameData/ThemeSheetCache.h"
#include "os/foundation/Assert.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"

namespace gamedata_test {

namespace {

// ASSERT returns from this void helper on failure. The error text is copied before sqlite3_free so
// that the message survives for the final assertion.
void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(result, SQLITE_OK) << text;
}

// Reads the whole file byte for byte. A missing file yields an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Six names, one for each pack index 0–5 that SetUp's loop inserts.
const char* const kPackNames[6] = {"Beginner", "Intermediate", "Advanced", "Expert", "Original Free", "Starter Pack"};
constexpr int kPuzzlesPerPack = 10;

}  // namespace

// Uses /dev/shm when it is writable, otherwise the system temp folder. mkdtemp replaces the XXXXXX
// in place, so pattern becomes the created path; with no folder the fixture cannot run, hence the
// abort.
ScratchDir::ScratchDir() {
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/vardle-gamedata-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
ScratchDir::~ScratchDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

const char* const GameDataTest::kOldUsersSql =
    "CREATE TABLE config (music INTEGER, sound INTEGER, theme INTEGER);"
    "INSERT INTO config VALUES (1, 1, 0);"
    "CREATE TABLE profiles (pk INTEGER PRIMARY KEY, name TEXT, mode INTEGER, pack1 INTEGER, puzzle1 INTEGER,"
    " pack2 INTEGER, puzzle2 INTEGER, hintpoint INTEGER);"
    "INSERT INTO profiles VALUES (1, 'Ann', 1, 2, 17, 3, 4, 12);"
    "CREATE TABLE statistics (name TEXT, value REAL);";

os::Value FailingStore::readConfig(const std::string& name) { return SecureConfig::readConfig(name); }

// Every call is counted, including refused ones. With failWrites set, nothing reaches the disk.
bool FailingStore::writeConfig(const os::Value& dictionary, const std::string& name) {
  ++writes;
  if (failWrites) return false;
  return SecureConfig::writeConfig(dictionary, name);
}

// Success means the file is absent afterwards, so removing a file that never existed also returns
// true.
bool FailingStore::removeConfig(const std::string& name) {
  os::removeFile(os::documentsPath(name));
  return !os::fileExists(os::documentsPath(name));
}

// Little-endian: 0x01020304 becomes bytes 04 03 02 01.
std::vector<uint8_t> words(const std::vector<uint32_t>& values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  return bytes;
}

std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> values;
  // Whole words only: 6 bytes give one word, and the last 2 are dropped.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // The top byte is widened before the shift by 24, because as an int a byte of 0x80 or more
    // would overflow.
    values.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
  }
  return values;
}

void GameDataTest::SetUp() {
  // This runs before the folders change, so no kept-aside entry carries over into the new
  // documents folder.
  os::clearKeptAsideFiles();  // what an earlier test kept aside is no file of this one's
  os::setDocumentsDirectory(documents_.str());
  os::setBundleDirectory(bundle_.str());
  os::UserDefaults::resetStandardUserDefaults();
  AppGlobals::purgeSharedAppGlobals();
  AppGlobals::setServices(&services_);
  // The files the start looks after, declared as the application declares them before it.
  os::forgetDataFiles();
  declareDataFileOwners();

  // Writes Info.plist in the bundle; tests call it again to simulate an upgrade.
  setAppVersion("2.0.0");
  // The template user database, from the same SQL the build uses.
  exec(bundleFile("users.db"), readText(std::string(VARDLE_SOURCE_DIR) + "/resources/users.sql"));

  // Puzzle database: six packs of ten puzzles (minimum moves 10 + index), one daily pack of ten.
  std::ostringstream sql;
  sql << "CREATE TABLE packs (pack INTEGER, name TEXT, puzzles INTEGER);"
         "CREATE TABLE daily_packs (pack INTEGER, name TEXT, puzzles INTEGER);"
         "CREATE TABLE puzzles (pack INTEGER, puzzle INTEGER, minmove INTEGER, board TEXT);"
         "CREATE TABLE daily_puzzles (pack INTEGER, puzzle INTEGER, minmove INTEGER, board TEXT, puzzletype INTEGER);"
         "INSERT INTO daily_packs VALUES (0, 'Daily', 10);";
  for (int pack = 0; pack < 6; ++pack) {
    sql << "INSERT INTO packs VALUES (" << pack << ", '" << kPackNames[pack] << "', " << kPuzzlesPerPack << ");";
    std::vector<uint8_t> minimum;
    for (int puzzle = 0; puzzle < kPuzzlesPerPack; ++puzzle) {
      // minmove is 10 + index, so pack 2 puzzle 3 stores 13.
      sql << "INSERT INTO puzzles VALUES (" << pack << ", " << puzzle << ", " << 10 + puzzle
          << ", '0,2,1,1,2\n2,3,1,0,3 4,0,0,0,2');";
      // The same numbers go into minmovesNNN.dat, so pack 2's file, minmoves002.dat, holds the
      // bytes 10 to 19 and agrees with the database.
      minimum.push_back(static_cast<uint8_t>(10 + puzzle));
    }
    os::writeFileAtomically(bundleFile(os::format("minmoves%03d.dat", pack)), minimum);
  }
  std::vector<uint8_t> dailyMinimum;
  for (int puzzle = 0; puzzle < 10; ++puzzle) {
    // A key block at (0, 2), a vertical block of two at (4, 0) and an obstacle at (3, 5), in the solver's text.
    sql << "INSERT INTO daily_puzzles VALUES (0, " << puzzle << ", 12, '"
        << "....B." "....B." "XX...." "......" "......" "...#.." << "', "
        << puzzle % 8 << ");";
    // Every daily puzzle needs 12 moves, in the table and in the file alike.
    dailyMinimum.push_back(12);
  }
  os::writeFileAtomically(bundleFile("daily-minmoves000.dat"), dailyMinimum);
  exec(bundleFile("puzzles.db"), sql.str());

  // Pack lists: two sub-packs per pack, one for the daily pack.
  os::Value lists = os::Value::array();
  for (int pack = 0; pack < 6; ++pack) {
    // Every pack gets the same two sub-pack entries.
    lists.arrayItems().push_back(os::Value::array({
        os::Value::dictionary({{"name", "Beginner"}, {"start", 0}, {"end", 4}}),
        os::Value::dictionary({{"name", "Expansion 1"}, {"start", 9}, {"end", 5}}),
    }));
  }
  os::writePropertyList(lists, bundleFile("subpacks.plist"));
  os::writePropertyList(os::Value::array({os::Value::array({os::Value::dictionary(
                            {{"name", "Daily"}, {"start", 0}, {"end", 9}})})}),
                        bundleFile("daily-subpacks.plist"));

  // Two language bundles.
  os::createDirectories(bundleFile("en.lproj"));
  // Only the English table has the statistics and pack texts; the French one lacks most keys.
  os::writeFileAtomically(bundleFile("en.lproj/Localizable.strings"),
                          std::string_view("\"dlg_ok\" = \"OK\";\n\"empty_text\" = \"\";\n"
                                           "\"menu_text_stat1\" = \"%d puzzle%@ solved, %d move%@, %d perfect%@\";\n"
                                           "\"menu_text_stat2\" = \"%d/%d %d/%d %d/%d %d/%d %d/%d %d/%d\";\n"
                                           "\"menu_text_stat3\" = \"daily %d/%d\";\n"
                                           "\"menu_reset_stats\" = \"Reset Statistics\";\n"
                                           "\"dlg_reset_stats_success\" = \"Done.\";\n"
                                           "\"pack_name_beginner\" = \"Beginner\";\n"
                                           "\"pack_name_expert\" = \"Expert\";\n"
                                           "\"subpack_name_bonus\" = \"Bonus\";\n"
                                           "\"subpack_name_expansion_7\" = \"Expansion 7\";\n"));
  os::createDirectories(bundleFile("fr.lproj"));
  os::writeFileAtomically(bundleFile("fr.lproj/Localizable.strings"),
                          std::string_view("\"dlg_ok\" = \"D'accord\";\n"
                                           "\"menu_text_stat1\" = \"%d puzzle%@ %d coup%@ %d parfait%@\";\n"));
}

void GameDataTest::TearDown() {
  // Pending writes land before the pool drains and the globals are purged, so no queued write
  // outlives the state it came from.
  os::FileWriter::settle();
  pool_.drain();
  os::forgetDataFiles();
  AppGlobals::purgeSharedAppGlobals();
  AppGlobals::setServices(nullptr);
  // The shared stores are cleared so a test that installed one, such as a FailingStore, does not
  // leave it to the next.
  SecureConfigStore::setShared(nullptr);
  ThemeSheetCache::setShared(nullptr);
  os::UserDefaults::resetStandardUserDefaults();
  // The empty paths undo SetUp's redirection once the scratch folders are about to be removed.
  os::setDocumentsDirectory("");
  os::setBundleDirectory("");
}

std::string GameDataTest::docs(const std::string& name) const { return documents_.str() + "/" + name; }
std::string GameDataTest::bundleFile(const std::string& name) const { return bundle_.str() + "/" + name; }

void GameDataTest::writeDocs(const std::string& name, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(os::writeFileAtomically(docs(name), bytes));
}

std::vector<uint8_t> GameDataTest::readDocs(const std::string& name) const {
  // What the game handed to the file writer is on the disk first.
  os::FileWriter::settle();
  std::vector<uint8_t> bytes;
  os::readFile(docs(name), bytes);
  return bytes;
}

void GameDataTest::setAppVersion(const std::string& version) {
  os::writePropertyList(os::Value::dictionary({{"CFBundleShortVersionString", version}}), bundleFile("Info.plist"));
}

void GameDataTest::execPuzzles(const std::string& sql) { exec(bundleFile("puzzles.db"), sql); }
void GameDataTest::execUsers(const std::string& sql) { exec(docs("users.db"), sql); }

int64_t GameDataTest::queryUsersInt(const std::string& sql) {
  sqlite3* db = nullptr;
  // sqlite3_open creates users.db if it is missing, so a query on an absent file leaves an empty
  // database behind.
  sqlite3_open(docs("users.db").c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  // -1 when the statement does not prepare or returns no row.
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

std::string GameDataTest::queryUsersText(const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(docs("users.db").c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  std::string value = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    value = text ? reinterpret_cast<const char*>(text) : "<null>";
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

std::vector<std::string> GameDataTest::usersColumns(const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open(docs("users.db").c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  std::vector<std::string> columns;
  // Column 1 of table_info is the column name. An unknown table yields no rows and so an empty
  // list.
  sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &statement, nullptr);
  // The null check covers a prepare that failed.
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return columns;
}

void GameDataTest::installUsersDb(const std::string& sql) {
  // The old file is removed first so that the SQL builds a fresh database instead of adding to
  // existing tables.
  os::removeFile(docs("users.db"));
  exec(docs("users.db"), sql);
}

void GameDataTest::removeUsersDb() {
  // version.dat goes too, as the header explains.
  for (const char* name : {"users.db", "version.dat"}) os::removeFile(docs(name));
}

AppGlobals* GameDataTest::start() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // The bool startUp returns is dropped here; tests that need it call startUp themselves.
  globals->startUp();
  // What the start handed to the file writer is on the disk before the test reads or changes the files.
  os::FileWriter::settle();
  return globals;
}

AppGlobals* GameDataTest::restart() {
  // A run ends as the game's does: what it handed is written first.
  os::FileWriter::settle();
  // Only the in-memory state is dropped; both folders keep their files, so the next start reads
  // what this run wrote.
  AppGlobals::purgeSharedAppGlobals();
  os::UserDefaults::resetStandardUserDefaults();
  return start();
}

}  // namespace gamedata_test
