// The file writer's thread: the order of what is handed, later bytes of a file in the place of earlier ones that
// wait, a removal in its turn, what waits read back, failures told, settle waiting for everything handed, and the
// match files' queue going on past the saves'.

#include "os/foundation/FileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string contentOf(const std::string& path) {
  std::string text;
  return os::readFile(path, text) ? text : "<none>";
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every write goes to the disk as the game's do, and is recorded in the order the writer makes it.
    os::FileWriter::setWrite([this](const std::string& path, const std::vector<uint8_t>& bytes) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(path.substr(path.rfind('/') + 1) + "=" + std::string(bytes.begin(), bytes.end()));
      }
      return !failing_.load() && os::writeFileAtomically(path, bytes);
    });
  }
  void TearDown() override {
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

}  // namespace
