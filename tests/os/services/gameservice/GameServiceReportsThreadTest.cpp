// The reports made on their own thread (GameService::reportOffMainThread): a report read back from the file of those
// that wait is judged there by who is signed in and who the folder had, as the main thread handed them over, while
// the main thread signs players in and names its player anew. The thread, once on, stays on for the process: the
// test runs in a child of its own (this program again, on this test alone), so that no other test meets it.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::GameService;
using vardle::test::OtherProgram;

extern "C" char** environ;

// Where the test runs: in the child that the test started (the variable set), or in the test program.
constexpr const char* kInChild = "VARDLE_REPORTS_THREAD_TEST_CHILD";
bool inChild() { return std::getenv(kInChild) != nullptr; }

// Runs this test program on the test `name` alone, in a child process with kInChild set; answers its exit status
// (0 passed; 66 the thread sanitizer saw a race), or -1.
int runInChild(const std::string& name) {
  std::string filter = "--gtest_filter=" + name;
  std::string self = "/proc/self/exe";
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  std::string mark = std::string(kInChild) + "=1";
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
  env.push_back(mark.data());
  env.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

GameService& service() { return GameService::shared(); }
std::string file(const std::string& name) { return os::documentsPath(name); }

os::KeptWrite report(const std::string& player, const std::string& id, double percent) {
  return os::KeptWrite{"achievement\n" + player + "\n" + id, GameService::keptReports().at(0).text,
                       {player, id, percent}};
}

// A start of the game with the player signed in: the store's check taken on the main queue.
void start(const std::string& player) {
  service().closeStore();
  service().setIdentity(player, player, "");
  service().makeKeptReports();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (service().checkingStore() && std::chrono::steady_clock::now() < until) {
    os::MainQueue::shared().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  os::WriteQueue::settleFiles();
}

// A start reads back the reports of dora (who signed in on the folder before), of cid (whom the folder never had) and
// of the player signed in, while another program holds the store for writing: they wait in memory, unjudged. With
// the reports on their thread and the lock let go, the thread's try judges them while the main thread signs a
// newcomer in (the folder's list grows) and gives them another name: the thread reads neither the list nor the id
// that the main thread changes (the thread sanitizer's build sees any such read), and dora's report is made as hers,
// cid's kept aside, the others made. A round for each newcomer, each signed in at the next start.
TEST(GameServiceReportsThread, AReportReadBackIsJudgedOnTheThreadByWhatTheMainThreadHandedOver) {
  if (!inChild()) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(runInChild(std::string(test->test_suite_name()) + "." + test->name()), 0);
    return;
  }
  os::AutoreleasePool pool;
  vardle::test::TempDir documents;
  const std::string previousDocuments = os::documentsDirectory();
  os::setDocumentsDirectory(documents.str());
  service().closeStore();
  os::clearKeptAsideFiles();

  // The store, with dora signed in on the folder.
  service().setIdentity("dora", "Dora", "");
  ASSERT_TRUE(service().reportScore("rank", 1));
  const std::string waiting = file(GameService::kWaitingReportsFile);
  std::string signedIn = "ann";
  for (const std::string newcomer : {"bea", "cal", "dan", "eve"}) {
    SCOPED_TRACE(newcomer + " signs in after " + signedIn);
    const std::string id = "won." + newcomer;
    service().closeStore();
    const os::KeptWrite stranger = report("cid", id, 30);
    ASSERT_TRUE(os::writeFileAtomically(
        waiting, os::encodeKeptWrites({report("dora", id, 40), stranger, report(signedIn, id, 50)}).value()));
    OtherProgram other(file(GameService::kStoreFileName));
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE scores SET score = score"));
    start(signedIn);
    ASSERT_EQ(service().keptReportCount(), 3u) << "read back, waiting for the lock";
    service().reportOffMainThread();
    service().reportScore("rank", 2);  // the thread starts on the store
    service().settleReports();
    ASSERT_TRUE(other.exec("ROLLBACK"));

    service().setIdentity(newcomer, newcomer, "");
    service().retryKeptReports();  // the thread's try judges the reports read back
    // Meanwhile: the newcomer goes by another name, and their first report signs them in on the folder.
    service().setIdentity(newcomer, newcomer + " again", "");
    EXPECT_TRUE(service().reportAchievement(id, 20));
    service().settleReports();
    os::WriteQueue::settleFiles();
    os::MainQueue::shared().runPending();

    auto percent = [&](const std::string& player) {
      return other.query("SELECT CAST(percent AS INTEGER) FROM achievements WHERE player = '" + player +
                         "' AND identifier = '" + id + "'");
    };
    EXPECT_EQ(percent("dora"), 40) << "dora's, whom the folder had";
    EXPECT_EQ(percent(signedIn), 50);
    EXPECT_EQ(percent(newcomer), 20);
    EXPECT_EQ(percent("cid"), -1) << "nothing of the stranger's";
    EXPECT_FALSE(os::fileExists(waiting));
    std::vector<uint8_t> aside;
    ASSERT_TRUE(os::readFile(waiting + ".damaged", aside));
    EXPECT_EQ(aside, os::encodeKeptWrites({stranger}).value()) << "the stranger's report alone";
    EXPECT_TRUE(os::keptAsideFiles().empty()) << "told to nobody";
    std::filesystem::remove(waiting + ".damaged");
    EXPECT_EQ(service().reportPlayers()->signedIn, newcomer);
    EXPECT_TRUE(service().reportPlayers()->folder.had(newcomer));
    signedIn = newcomer;
  }

  service().closeStore();
  service().setIdentity("", "", "");
  os::setDocumentsDirectory(previousDocuments);
  os::clearKeptAsideFiles();
}

}  // namespace
