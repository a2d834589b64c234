#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/PropertyListWriter.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/desktop/DesktopNotifications.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Without a session bus (useServer false): the schedule, its file and the start's collapse.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setDocumentsDirectory(data_.str());
    os::UserDefaults::resetStandardUserDefaults();
  }
  void TearDown() override {
    os::UserDefaults::resetStandardUserDefaults();
    os::setDocumentsDirectory("");
  }
  void write(const std::string& text) { os::writeFileAtomically(store(), text.data(), text.size()); }
  std::string store() const { return data_.str() + "/reminders.plist"; }
  vardle::test::TempDir data_;
};

TEST_F(DesktopNotificationsTest, AskingGrantsAndTheGrantIsRemembered) {
  os::DesktopNotifications center(store(), "Vardle", false);
  EXPECT_FALSE(center.isEnabled());
  center.requestPermission();
  os::UserDefaults::resetStandardUserDefaults();
  EXPECT_TRUE(os::DesktopNotifications(store(), "Vardle", false).isEnabled());
}

TEST_F(DesktopNotificationsTest, TheScheduleSurvivesARestartAndCancelAllEmptiesIt) {
  {
    os::DesktopNotifications center(store(), "Vardle", false);
    center.schedule(1000, "first");
    center.schedule(2000, "second \xE0\xB8\x81");
  }
  os::DesktopNotifications again(store(), "Vardle", false);
  ASSERT_EQ(again.pending().size(), 2u);
  EXPECT_EQ(again.pending()[1].fireDate, 2000);
  EXPECT_EQ(again.pending()[1].body, "second \xE0\xB8\x81");
  again.cancelAll();
  EXPECT_TRUE(os::DesktopNotifications(store(), "Vardle", false).pending().empty());
}

TEST_F(DesktopNotificationsTest, RemindersDueAtAStartCollapseToTheLatest) {
  os::DesktopNotifications center(store(), "Vardle", false);
  center.schedule(100, "old");
  center.schedule(300, "latest");
  center.schedule(200, "middle");
  center.schedule(900, "future");
  bool shown = true;
  std::optional<os::DesktopNotifications::Reminder> due = center.takeDueAtStart(500, shown);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->body, "latest");
  EXPECT_FALSE(shown);  // no server: the caller shows it
  ASSERT_EQ(center.pending().size(), 1u);
  EXPECT_EQ(center.pending()[0].body, "future");
  EXPECT_FALSE(center.takeDueAtStart(500, shown));
}

TEST_F(DesktopNotificationsTest, TheCheckDropsDueRemindersWhileActiveAndKeepsThemWithoutAServer) {
  os::DesktopNotifications center(store(), "Vardle", false);
  center.schedule(100, "due");
  center.schedule(900, "later");
  center.check(500, false);  // inactive, no server: kept
  EXPECT_EQ(center.pending().size(), 2u);
  center.check(500, true);  // the player is here: dropped
  ASSERT_EQ(center.pending().size(), 1u);
  EXPECT_EQ(center.pending()[0].body, "later");
  EXPECT_EQ(os::DesktopNotifications(store(), "Vardle", false).pending().size(), 1u);
}

// A store that is no list of reminders, or that holds anything but a reminder (a dictionary of a date that is a time
// and a text) beside good ones, is damaged: kept aside, logged, and the schedule starts empty.
TEST_F(DesktopNotificationsTest, ADamagedStoreIsKeptAsideAndStartsEmpty) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
  const std::string good = "<dict><key>fireDate</key><date>2030-01-01T00:00:00Z</date><key>body</key><string>b</string>"
                           "</dict>";
  // A good reminder with a date that is no time: only the binary form holds one, patched in place of 1000.0.
  std::vector<uint8_t> noTime;
  ASSERT_TRUE(os::encodePropertyList(
      os::Value::array({os::Value::dictionary({{"fireDate", os::Value(os::Date{1000.0})}, {"body", "b"}})}),
      os::PropertyListFormat::Binary, noTime));
  double since2001 = 1000.0 - os::kReferenceDateSince1970;
  uint64_t bits = 0;
  std::memcpy(&bits, &since2001, 8);
  std::string pattern = "\x33";
  for (int i = 7; i >= 0; --i) pattern += static_cast<char>(bits >> (8 * i) & 0xFF);
  std::string binary(noTime.begin(), noTime.end());
  size_t at = binary.find(pattern);
  ASSERT_NE(at, std::string::npos);
  binary.replace(at + 1, 8, "\x7F\xF0\0\0\0\0\0\0", 8);  // +infinity
  const std::string cases[] = {
      "<plist><array><dict><key>fireDate",
      head + "<string>x</string><dict><key>body</key><integer>3</integer></dict></array></plist>",
      head + good + "<string>x</string></array></plist>",
      head + good + "<dict><key>body</key><string>b</string></dict></array></plist>",
      binary,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    write(text);
    vardle::test::LogCapture log;
    EXPECT_TRUE(os::DesktopNotifications(store(), "Vardle", false).pending().empty());
    EXPECT_TRUE(log.contains(store() + " is not a reminder list: kept as " + store() + ".damaged"));
    std::string kept;
    EXPECT_TRUE(os::readFile(store() + ".damaged", kept));
    EXPECT_EQ(kept, text);
    std::filesystem::remove(store() + ".damaged");
  }
  write(head + good + "</array></plist>");
  EXPECT_EQ(os::DesktopNotifications(store(), "Vardle", false).pending().size(), 1u);
}

// A store larger than a few reminders take (1 MiB) is damaged: never read, kept aside with a line naming it, and the
// schedule starts empty. Sparse files, which take no room on the disk.
TEST_F(DesktopNotificationsTest, AStoreBeyondItsBoundIsKeptAsideUnread) {
  for (uint64_t size : {uint64_t{2} << 20, vardle::test::kOneGiB}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(vardle::test::writeSparseFile(store(), size));
    vardle::test::LogCapture log;
    os::DesktopNotifications center(store(), "Vardle", false);
    EXPECT_TRUE(center.pending().empty());
    EXPECT_TRUE(log.contains("Property list " + store() + " is too large to read"));
    EXPECT_TRUE(log.contains(store() + " is not a reminder list: kept as " + store() + ".damaged"));
    EXPECT_FALSE(os::fileExists(store()));
    std::filesystem::remove(store() + ".damaged");
    center.schedule(100, "after");
    EXPECT_EQ(os::DesktopNotifications(store(), "Vardle", false).pending().size(), 1u);
    std::filesystem::remove(store());
  }
}

// A schedule that its next load would refuse (past its bound of 1 MiB) is never saved: the file keeps the
// reminders it held, and the next start reads them all.
TEST_F(DesktopNotificationsTest, ASaveItsNextLoadWouldRefuseKeepsTheFileBefore) {
  os::Value list = os::Value::array();
  for (int i = 0; i < 1000; ++i) {
    list.arrayItems().push_back(os::Value::dictionary(
        {{"fireDate", os::Value(os::Date{1000.0 + i})}, {"body", std::string(1000, 'a' + i % 26)}}));
  }
  ASSERT_TRUE(os::writePropertyList(list, store(), os::PropertyListFormat::Binary));
  std::string before;
  ASSERT_TRUE(os::readFile(store(), before));
  ASSERT_LT(before.size(), os::DesktopNotifications::kMaxStoreBytes);
  {
    vardle::test::LogCapture log;
    os::DesktopNotifications center(store(), "Vardle", false);
    ASSERT_EQ(center.pending().size(), 1000u);
    center.schedule(5000, std::string(40 * 1024, 'z'));
    EXPECT_TRUE(log.contains("DesktopNotifications: cannot write " + store()));
  }
  std::string after;
  ASSERT_TRUE(os::readFile(store(), after));
  EXPECT_TRUE(after == before) << after.size() << " bytes, " << before.size() << " before";
  os::DesktopNotifications next(store(), "Vardle", false);
  ASSERT_EQ(next.pending().size(), 1000u);
  EXPECT_EQ(next.pending()[999].fireDate, 1999.0);
  EXPECT_FALSE(os::fileExists(store() + ".damaged"));
}

}  // namespace
