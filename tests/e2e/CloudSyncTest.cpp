// Two game instances sharing one cloud container: two peer processes saving in turns and at once, and the game
// itself run headless with statistics sync on, with a container and without one.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "Classes/Storage/iCloudStorage.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;
using Bytes = std::vector<uint8_t>;

uint32_t u32At(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

double doubleAt(const Bytes& bytes, size_t at) {
  double value = 0;
  std::memcpy(&value, bytes.data() + at, 8);
  return value;
}

TEST(CloudSync, TwoProcessesOnOneContainerKeepTheBestOfBoth) {
  vardle::test::TempDir dir;
  std::string peer = os::executableDirectory() + "/cloud_sync_peer";
  ASSERT_TRUE(fs::exists(peer)) << peer;
  std::string cloud = (dir.path() / "cloud").string();
  const int rounds = 25;
  auto command = [&](int k) {
    return shellWord(peer) + " " + shellWord((dir.path() / ("data" + std::to_string(k))).string()) + " " +
           shellWord(cloud) + " " + std::to_string(k) + " " + std::to_string(rounds);
  };
  // Both at once, then each once more on its own: turns and real conflicts.
  std::string output;
  ASSERT_EQ(run("mkdir -p " + shellWord(dir.str() + "/data0") + " " + shellWord(dir.str() + "/data1") + " && (" +
                    command(0) + " & a=$!; " + command(1) + "; b=$?; wait $a; exit $(( $? | b )))",
                output),
            0)
      << output;

  // A third instance loads the result: every conflict resolved on the way.
  os::setDocumentsDirectory((dir.path() / "reader").string());
  os::CloudContainer::setRoot(cloud);
  StorageController* merger = StorageController::sharedStorageController();
  os::Ref<iCloudStorage> storage;
  storage.adopt(os::createOwned<iCloudStorage>([&](iCloudStorage* s) { return s->initWithDelegate(merger); }));
  bool done = false;
  std::optional<Bytes> loaded;
  storage->loadFile(StorageController::kStatisticsFileName, [&](const std::optional<Bytes>& data) {
    loaded = data;
    done = true;
  });
  for (int i = 0; i < 20000 && !done; ++i) {
    if (os::MainQueue::shared().runPending() == 0) os::WorkQueue::global().waitUntilIdle();
  }
  ASSERT_TRUE(done);
  ASSERT_TRUE(loaded);
  const Bytes& file = *loaded;
  ASSERT_TRUE(merger->testStatisticsData(102, file.data() + 28, static_cast<int64_t>(file.size() - 28)));
  // Pack 0's relax cells: each peer's smallest best move.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(u32At(file, 28 + 4 + 4 + 4 * c), 100u - (rounds - 1)) << c;
  size_t counters = 28 + 4 + 6 * 2 * (4 + 32) + 4;
  EXPECT_EQ(doubleAt(file, counters + 0 * 8), rounds);
  EXPECT_EQ(doubleAt(file, counters + 1 * 8), rounds);
  EXPECT_EQ(doubleAt(file, counters + 19 * 8), 1000.0 + rounds - 1);

  std::string document = cloud + "/Documents/vdms_statistics.dat";
  EXPECT_TRUE(os::CloudContainer::unresolvedVersions(document).empty());
  // No file torn: every document and every version left unseals.
  for (const auto& entry : fs::recursive_directory_iterator(cloud)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == os::CloudContainer::kLockName ||
        entry.path().parent_path().filename() == ".meta") {
      continue;
    }
    Bytes bytes;
    os::readFile(entry.path().string(), bytes);
    EXPECT_TRUE(StorageSecure::decodeWithData(bytes)) << entry.path();
  }
  storage = nullptr;
  os::WorkQueue::global().waitUntilIdle();
  os::MainQueue::shared().drain();
  StorageController::purgeSharedStorageController();
  os::CloudContainer::setRoot("");
  os::setDocumentsDirectory("");
}

// The game, headless, with statistics sync switched on in its database.
class HeadlessSync : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_));
    std::ofstream(dir_.str() + "/script.txt") << "wait 2\nquit\n";
  }
  std::string data(const std::string& name) const { return dir_.str() + "/" + name; }
  std::string cloud() const { return dir_.str() + "/cloud"; }

  // Runs the game once to make its data, then switches statistics sync on.
  void prepare(const std::string& folder) {
    ASSERT_EQ(play(folder, "--no-cloud"), 0) << output_;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/users.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE config SET state = replace(state, '15:0', '15:1')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  int play(const std::string& folder, const std::string& options) {
    return run(shellWord(game_) + " --headless --data-dir " + shellWord(folder) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(dir_.str() + "/script.txt") + " " + options,
               output_);
  }
  // A sealed statistics file of 6 packs whose first relax best move is `moves`, as a run without a container
  // leaves it in the documents folder.
  static void seed(const std::string& folder, uint32_t moves) {
    Bytes file = StorageController::header("_VDMS", 102);
    auto put = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(6);
    for (int pack = 0; pack < 6; ++pack) {
      put(4), put(pack == 0 ? moves : 0), put(4), put(0);
    }
    put(0), put(0);
    for (int i = 0; i < 4; ++i) put(0);
    ASSERT_TRUE(os::writeFileAtomically(folder + "/vdms_statistics.dat", StorageSecure::encodeWithData(file)));
  }
  static uint32_t firstBestMove(const std::string& folder) {
    Bytes bytes;
    os::readFile(folder + "/relax00.mvs", bytes);
    return bytes.size() >= 4 ? u32At(bytes, 0) : 0;
  }

  vardle::test::TempDir dir_;
  std::string game_;
  std::string output_;
};

TEST_F(HeadlessSync, TheContainerCarriesProgressToAnotherDataFolder) {
  std::string a = data("a");
  prepare(a);
  seed(a, 7);
  ASSERT_EQ(play(a, "--cloud-dir " + shellWord(cloud())), 0) << output_;
  EXPECT_FALSE(fs::exists(a + "/vdms_statistics.dat"));
  Bytes sealed;
  ASSERT_TRUE(os::readFile(cloud() + "/Documents/vdms_statistics.dat", sealed));
  ASSERT_TRUE(StorageSecure::decodeWithData(sealed));

  std::string b = data("b");
  prepare(b);
  EXPECT_EQ(firstBestMove(b), 0u);
  ASSERT_EQ(play(b, "--cloud-dir " + shellWord(cloud())), 0) << output_;
  EXPECT_EQ(firstBestMove(b), 7u);
  EXPECT_FALSE(fs::exists(b + "/vdms_statistics.dat"));
}

TEST_F(HeadlessSync, WithoutACloudTheFileStaysInTheDocumentsFolder) {
  std::string c = data("c");
  prepare(c);
  seed(c, 5);
  ASSERT_EQ(play(c, "--no-cloud --player-id ann"), 0) << output_;
  EXPECT_TRUE(fs::exists(c + "/vdms_statistics.dat"));
  EXPECT_FALSE(fs::exists(cloud()));
  EXPECT_EQ(firstBestMove(c), 5u);
}

// A start removes the temporaries that cut writes of the game left, in the documents folder and in the container,
// and nothing else.
TEST_F(HeadlessSync, AStartRemovesWhatCutWritesLeft) {
  std::string d = data("d");
  prepare(d);
  std::string c = cloud();
  std::string stats = "vdms_statistics.dat";
  // A temporary of the game's own writes, "<folder>/.<name>.vardle-tmp-<six>".
  auto cut = [](const std::string& folder, const std::string& name, const char* unique) {
    return folder + "/" + os::temporaryName(name, unique);
  };
  const std::vector<std::string> ours = {
      cut(d, "multiplayer.dat", "a1B2c3"),
      cut(d, "reminders.plist", "Zz9yX8"),
      cut(d, ".cloudwriter", "q0W9e8"),
      cut(d, stats, "AbCdEf"),
      cut(c + "/Documents", stats, "x1Y2z3"),
      cut(c + "/.meta", stats, "Q1w2E3"),
      cut(c + "/.versions/" + stats, "3-0123456789abcdef.unresolved", "P0o9I8"),
      cut(c + "/.versions/" + stats, "4-0123456789abcdef", "R5t6Y7"),
  };
  const std::vector<std::string> others = {
      cut(d, "notes.txt", "a1B2c3"),
      cut(c + "/Documents", "notes.txt", "a1B2c3"),
      cut(c + "/.meta", "notes.txt", "a1B2c3"),
      cut(c + "/other", stats, "a1B2c3"),
      c + "/.versions/" + stats + "/4-0123456789abcdef",
      // A player's own copies, six letters or digits after a name of the game's.
      d + "/multiplayer.dat.backup",
      d + "/reminders.plist.a1B2c3",
      c + "/Documents/" + stats + ".backup",
  };
  for (const auto* list : {&ours, &others}) {
    for (const std::string& path : *list) {
      ASSERT_TRUE(os::createDirectories(os::deletingLastPathComponent(path)));
      ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("left")));
    }
  }
  ASSERT_EQ(play(d, "--cloud-dir " + shellWord(c)), 0) << output_;
  for (const std::string& path : ours) EXPECT_FALSE(fs::exists(path)) << path;
  for (const std::string& path : others) EXPECT_TRUE(fs::exists(path)) << path;
}

// The cloud folder deleted while the game runs: the save files can no longer be copied there, and the player is told
// once that only the cloud copy stopped, while saving on this device goes on; after OK the next solve is saved in the
// data folder as before, with no further notice.
TEST_F(HeadlessSync, ACloudFolderDeletedInPlayStopsOnlyTheCloudCopy) {
  std::string e = data("e");
  prepare(e);
  // Relax, on the first puzzle of the first pack: each solve brings the next puzzle in place.
  ASSERT_TRUE(vardle::test::sqlExec(e + "/users.db", "UPDATE profiles SET mode=0, pack1=0, puzzle1=0"));
  ASSERT_EQ(play(e, "--cloud-dir " + shellWord(cloud())), 0) << output_;
  ASSERT_TRUE(fs::exists(cloud() + "/" + os::CloudContainer::kLockName)) << output_;
  const std::string shown = dir_.str() + "/shown.json";
  const std::string closed = dir_.str() + "/closed.json";
  const std::string after = dir_.str() + "/after.json";
  std::ofstream(dir_.str() + "/script.txt")
      << "wait 2\nremove " << cloud() << "\nsolve 0.1\nwait 1\nviews " << shown << "\nalert 0\nwait 3\nviews "
      << closed << "\nsolve 0.1\nwait 3\nviews " << after << "\nquit\n";
  ASSERT_EQ(play(e, "--player-id ann --start-scene play --cloud-dir " + shellWord(cloud())), 0) << output_;
  std::string text;
  ASSERT_TRUE(os::readFile(shown, text)) << output_;
  EXPECT_NE(text.find("\"title\":\"Saved Games\",\"message\":\"Your progress can no longer be copied to the game's "
                      "cloud folder: the folder may have been removed, the disk may be full, or the folder can no "
                      "longer be written. Nothing is lost: the game goes on saving your progress on this device.\""),
            std::string::npos)
      << text << output_;
  EXPECT_EQ(text.find("The game can no longer save"), std::string::npos) << text;
  EXPECT_EQ(text.find("The game could not save:"), std::string::npos) << text;
  for (const std::string& views : {closed, after}) {
    ASSERT_TRUE(os::readFile(views, text));
    EXPECT_NE(text.find("\"alerts\":[]"), std::string::npos) << "told once: " << text << output_;
  }
  // Both solves kept on this device; nothing made the cloud folder again.
  Bytes moves;
  ASSERT_TRUE(os::readFile(e + "/relax00.mvs", moves));
  ASSERT_GE(moves.size(), 8u);
  EXPECT_NE(u32At(moves, 0), 0u);
  EXPECT_NE(u32At(moves, 4), 0u) << "the solve after the notice";
  EXPECT_EQ(vardle::test::sqlText(e + "/users.db", "SELECT CAST(value AS INTEGER) FROM statistics WHERE "
                                                  "name='relax.beginner.count'"),
            "2");
  EXPECT_FALSE(fs::exists(cloud()));
}

// A damaged cloud copy of the statistics (bytes whose seal fails, or a link, a folder or a pipe in its place), found by
// the start's load: kept aside in the cloud folder, and the player told that the cloud copy is saved again from this
// device. It is, then and there: a player who quits right after the notice leaves a sound copy in the cloud folder.
TEST_F(HeadlessSync, ADamagedCloudCopyKeptAsideIsSavedAgainWhenTold) {
  for (const std::string shape : {"noise", "link", "folder", "pipe"}) {
    SCOPED_TRACE(shape);
    const std::string g = data("g-" + shape);
    std::ofstream(dir_.str() + "/script.txt") << "wait 2\nquit\n";
    prepare(g);
    const std::string c = cloud() + "-" + shape;
    const std::string document = c + "/Documents/vdms_statistics.dat";
    ASSERT_TRUE(os::createDirectories(c + "/Documents"));
    if (shape == "noise") {
      std::ofstream(document) << std::string(64, 'Z');
    } else {
      ASSERT_TRUE(vardle::test::makeShape(shape, document, g + "/users.db"));
    }
    const std::string shown = dir_.str() + "/shown-" + shape + ".json";
    std::ofstream(dir_.str() + "/script.txt") << "wait 3\nviews " << shown << "\nquit\n";
    ASSERT_EQ(play(g, "--cloud-dir " + shellWord(c)), 0) << output_;
    std::string text;
    ASSERT_TRUE(os::readFile(shown, text)) << output_;
    EXPECT_NE(text.find("the cloud copy is saved again from it:\\n\\nStatistics\\n\\nThe damaged data was kept in the "
                        "game's cloud folder."),
              std::string::npos)
        << text << output_;
    EXPECT_TRUE(fs::exists(fs::symlink_status(vardle::test::keptName(document, 1)))) << output_;
    Bytes sealed;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(document)) && os::readFile(document, sealed) &&
                StorageSecure::decodeWithData(sealed))
        << output_;
  }
}

// A damaged cloud copy of the statistics where every name a kept copy may take is in use: over the menu the player is
// told once (not kept, where the copies are, the cloud copy saved again from this device), and not again over the
// first puzzle (which loads the statistics once more); it is saved again, so that the next start finds a sound file
// and tells nothing.
TEST_F(HeadlessSync, ADamagedCloudCopyThatCannotBeKeptIsSavedAgainAndToldOnce) {
  std::string f = data("f");
  prepare(f);
  const std::string document = cloud() + "/Documents/vdms_statistics.dat";
  ASSERT_TRUE(os::createDirectories(cloud() + "/Documents"));
  std::ofstream(document) << std::string(64, 'Z');  // within its bound; its seal fails
  vardle::test::takeEveryKeptName(document, os::kMaxKeptAside);
  const std::string shown = dir_.str() + "/shown.json";
  const std::string closed = dir_.str() + "/closed.json";
  // Closed, then Play and Relax (the first puzzle loads the statistics once more).
  std::ofstream(dir_.str() + "/script.txt") << "wait 3\nviews " << shown
                                            << "\nalert 0\nwait 1\ntap 160 270\nwait 1\ntap 160 121\nwait 3\nviews "
                                            << closed << "\nquit\n";
  const std::string options = "--cloud-dir " + shellWord(cloud());
  ASSERT_EQ(play(f, options), 0) << output_;
  std::string text;
  ASSERT_TRUE(os::readFile(shown, text)) << output_;
  const std::string told =
      "The cloud copy of some of your saved data was damaged. Nothing on this device was lost, and the cloud copy is "
      "saved again from it:\\n\\nStatistics\\n\\nThe damaged data could not be kept aside: 20 damaged copies are "
      "kept already in " + cloud() + "/Documents.";
  EXPECT_NE(text.find(told), std::string::npos) << text << output_;
  size_t notices = 0;
  for (size_t at = text.find("\"title\":\"Saved Games\""); at != std::string::npos;
       at = text.find("\"title\":\"Saved Games\"", at + 1)) {
    ++notices;
  }
  EXPECT_EQ(notices, 1u) << "told once: " << text;
  ASSERT_TRUE(os::readFile(closed, text));
  EXPECT_NE(output_.find("Game state: playing"), std::string::npos) << output_;
  EXPECT_NE(text.find("\"alerts\":[]"), std::string::npos)
      << "told once, not again over the puzzle: " << text << output_;
  // Saved again from this device: sound, where it was.
  Bytes sealed;
  ASSERT_TRUE(os::readFile(document, sealed));
  EXPECT_TRUE(StorageSecure::decodeWithData(sealed)) << output_;
  for (int n = 1; n <= os::kMaxKeptAside; ++n) EXPECT_TRUE(fs::exists(vardle::test::keptName(document, n)));
  // The next start finds nothing to tell.
  std::ofstream(dir_.str() + "/script.txt") << "wait 3\nviews " << shown << "\nquit\n";
  ASSERT_EQ(play(f, options), 0) << output_;
  ASSERT_TRUE(os::readFile(shown, text)) << output_;
  EXPECT_NE(text.find("\"alerts\":[]"), std::string::npos) << text << output_;
}

}  // namespace
