// The file writer's thread: the order of what is handed, later bytes of a file in the place of earlier ones that
// wait (their tickets done only with the later bytes), a removal in its turn, what waits read back, failures told,
// settle waiting for everything handed, the match files' queue going on past the saves' and taken before them, and a
// fork while a file is being written.

#include "os/foundation/FileWriter.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string contentOf(const std::string& path) {
  std::string text;
  return os::readFile(path, text) ? text : "<none>";
}

// A gate the test opens once: waited for, with kHungRunSeconds as the deadline.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool isOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(vardle::test::kHungRunSeconds), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every write goes to the disk as the game's do, and is recorded in the order the writer makes it.
    // The write of the file named `slow_` begins (slowBegun_), then waits for slowGoes_, as on a slow disk.
    os::FileWriter::setWrite([this](const std::string& path, const std::vector<uint8_t>& bytes) {
      const std::string name = path.substr(path.rfind('/') + 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(name + "=" + std::string(bytes.begin(), bytes.end()));
      }
      if (!slow_.empty() && name == slow_) {
        slowBegun_.open();
        slowGoes_.wait();
      }
      return !failing_.load() && os::writeFileAtomically(path, bytes);
    });
  }
  void TearDown() override {
    slowGoes_.open();
    os::FileWriter::hold(false);
    os::FileWriter::settle();
    os::FileWriter::setWrite({});
  }
  std::string file(const std::string& name) const { return (dir_.path() / name).string(); }
  std::vector<std::string> order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

  vardle::test::TempDir dir_;
  std::mutex mutex_;
  std::vector<std::string> order_;
  std::atomic<bool> failing_{false};
  std::string slow_;  // set before the writer is handed its file
  Gate slowBegun_, slowGoes_;
};

TEST_F(FileWriterTest, WritesInTheOrderHandedWithLaterBytesOfAFileInThePlaceOfThoseWaiting) {
  os::FileWriter::hold(true);
  std::vector<std::string> results;
  std::mutex resultsMutex;
  auto done = [&](const std::string& name) {
    return [&, name](bool written) {
      std::lock_guard<std::mutex> lock(resultsMutex);
      results.push_back(name + (written ? " written" : " failed"));
    };
  };
  os::FileWriter::write(file("a"), bytesOf("a1"), done("a1"));
  os::FileWriter::write(file("b"), bytesOf("b1"), done("b1"));
  os::FileWriter::write(file("a"), bytesOf("a2"), done("a2"));
  os::FileWriter::write(file("c"), bytesOf("c1"), done("c1"));
  os::FileWriter::remove(file("c"));
  // Nothing is on the disk yet: a reader takes what was handed last.
  EXPECT_EQ(contentOf(file("a")), "<none>");
  EXPECT_TRUE(os::FileWriter::pending(file("a")));
  EXPECT_EQ(os::FileWriter::waitingBytes(file("a")), bytesOf("a2"));
  EXPECT_FALSE(os::FileWriter::waitingBytes(file("c")).has_value()) << "its removal waits";

  // settle lets a held writer go and waits for all of it.
  EXPECT_TRUE(os::FileWriter::settle());
  // a1 was never written; a2 after b1, as handed; c never written, then removed.
  EXPECT_EQ(order(), (std::vector<std::string>{"b=b1", "a=a2"}));
  EXPECT_EQ(contentOf(file("a")), "a2");
  EXPECT_EQ(contentOf(file("b")), "b1");
  EXPECT_FALSE(os::fileExists(file("c")));
  EXPECT_FALSE(os::FileWriter::pending(file("a")));
  // Every hand-over hears how its content went: a1 with a2's result, c1 with its removal's.
  std::lock_guard<std::mutex> lock(resultsMutex);
  EXPECT_EQ(results, (std::vector<std::string>{"b1 written", "a1 written", "a2 written", "c1 written"}));
}

TEST_F(FileWriterTest, AFailedWriteIsToldAndLeavesTheEarlierFile) {
  ASSERT_TRUE(os::writeFileAtomically(file("kept"), std::string_view("old")));
  failing_ = true;
  std::atomic<int> told{0};
  os::FileWriter::write(file("kept"), bytesOf("new"), [&](bool written) { told = written ? 1 : -1; });
  EXPECT_FALSE(os::FileWriter::settle());
  EXPECT_EQ(told.load(), -1);
  EXPECT_EQ(contentOf(file("kept")), "old");
  // The next settle tells of writes since only.
  failing_ = false;
  os::FileWriter::write(file("kept"), bytesOf("newer"));
  EXPECT_TRUE(os::FileWriter::settle());
  EXPECT_EQ(contentOf(file("kept")), "newer");
}

// The match's files share the thread with the saves but never wait behind their queue (held here, as behind a slow
// disk): a note is written while the saves handed before it still wait.
TEST_F(FileWriterTest, TheMatchFilesGoOnWhileTheSavesWait) {
  os::FileWriter::hold(true);
  os::FileWriter::write(file("preview"), bytesOf("p"));
  os::FileWriter::Queue& match = os::FileWriter::matchFiles();
  const os::FileWriter::Ticket note = match.hand(file("note"), bytesOf("n"));
  ASSERT_TRUE(match.waitFor(note, vardle::test::kHungRunSeconds));
  EXPECT_EQ(contentOf(file("note")), "n");
  EXPECT_FALSE(match.handed(file("note")).has_value());
  EXPECT_EQ(contentOf(file("preview")), "<none>");
  EXPECT_TRUE(os::FileWriter::pending(file("preview")));
}

// A replaced save is done with the bytes that replaced it: while those wait (here behind a write in flight), neither
// its ticket nor any after it reads done, even once every file handed between them is written.
TEST_F(FileWriterTest, AReplacedSavesTicketIsDoneOnlyOnceTheLaterBytesAreWritten) {
  slow_ = "a";
  os::FileWriter::Queue& saves = os::FileWriter::saves();
  os::FileWriter::hold(true);
  const os::FileWriter::Ticket first = saves.hand(file("a"), bytesOf("a1"));
  const os::FileWriter::Ticket between = saves.hand(file("b"), bytesOf("b1"));
  const os::FileWriter::Ticket last = saves.hand(file("a"), bytesOf("a2"));
  os::FileWriter::hold(false);
  // b is written; a's later bytes are being written, not yet on the disk.
  ASSERT_TRUE(slowBegun_.wait());
  EXPECT_EQ(contentOf(file("b")), "b1");
  EXPECT_EQ(contentOf(file("a")), "<none>");
  EXPECT_LT(saves.lastDone(), first) << "a's first ticket reads done before a is written";
  EXPECT_FALSE(saves.waitFor(between, 0));
  slowGoes_.open();
  ASSERT_TRUE(saves.waitFor(last, vardle::test::kHungRunSeconds));
  EXPECT_EQ(contentOf(file("a")), "a2");
  EXPECT_EQ(order(), (std::vector<std::string>{"b=b1", "a=a2"}));
}

// The match's files are taken before the saves, whatever was handed first: a note handed while a save is being
// written goes next, before the saves that waited for that one.
TEST_F(FileWriterTest, TheMatchFilesAreTakenBeforeTheSavesThatWait) {
  slow_ = "slow";
  os::FileWriter::write(file("slow"), bytesOf("s"));
  ASSERT_TRUE(slowBegun_.wait());
  os::FileWriter::write(file("preview"), bytesOf("p"));
  os::FileWriter::write(file("sealed"), bytesOf("c"));
  os::FileWriter::Queue& match = os::FileWriter::matchFiles();
  const os::FileWriter::Ticket note = match.hand(file("note"), bytesOf("n"));
  slowGoes_.open();
  ASSERT_TRUE(match.waitFor(note, vardle::test::kHungRunSeconds));
  EXPECT_TRUE(os::FileWriter::settle());
  EXPECT_EQ(order(), (std::vector<std::string>{"slow=s", "note=n", "preview=p", "sealed=c"}));
}

// A fork that lands while a file is being written: the fork waits for that write, so that the child finds it done
// (its ticket read done, its bytes on the disk) and the writer's lock free, and writes its own hand-overs itself.
struct ForkWhileWriting {
  std::atomic<bool> armed{false};
  Gate* goes = nullptr;
  Gate* begun = nullptr;
  std::atomic<bool> inFlightAtFork{false};
};
ForkWhileWriting forkWhileWriting;

TEST_F(FileWriterTest, AForkWaitsForTheWriteInFlightAndTheChildWritesItsOwn) {
  slow_ = "slow";
  os::FileWriter::Queue& saves = os::FileWriter::saves();
  const os::FileWriter::Ticket slow = saves.hand(file("slow"), bytesOf("s"));
  ASSERT_TRUE(slowBegun_.wait());
  // The test's own step of the fork, taken before the writer's (registered after it, as the writer runs already):
  // the write is still in flight as the fork begins, and then let go.
  static const int registered = pthread_atfork(
      [] {
        if (!forkWhileWriting.armed) return;
        forkWhileWriting.inFlightAtFork = forkWhileWriting.begun->isOpen() && !forkWhileWriting.goes->isOpen();
        forkWhileWriting.goes->open();
      },
      nullptr, nullptr);
  ASSERT_EQ(registered, 0);
  forkWhileWriting.goes = &slowGoes_;
  forkWhileWriting.begun = &slowBegun_;
  forkWhileWriting.armed = true;
  const std::string slowPath = file("slow"), childPath = file("child");
  const bool killed = vardle::test::killedAfter([&] {
    // A write handed in flight whose ticket never came would be waited for without end: bounded here.
    if (!saves.waitFor(slow, vardle::test::kHungRunSeconds) || contentOf(slowPath) != "s") ::_exit(2);
    const os::FileWriter::Ticket own = saves.hand(childPath, bytesOf("c"));
    if (!saves.waitFor(own, 0) || contentOf(childPath) != "c") ::_exit(3);
  });
  forkWhileWriting.armed = false;
  EXPECT_TRUE(forkWhileWriting.inFlightAtFork.load()) << "the write was done before the fork began";
  EXPECT_TRUE(killed) << "the child did not find the write in flight at the fork done, or could not write its own";
  EXPECT_EQ(contentOf(childPath), "c");
  EXPECT_TRUE(saves.waitFor(slow, vardle::test::kHungRunSeconds));
  EXPECT_EQ(contentOf(slowPath), "s");
}

}  // namespace
