// Analytics: both clients' reports as JSON lines in the documents folder, keys never written.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/Services/AnalyticsManager.h"
#include "tests/Classes/Services/ServicesFixture.h"

namespace services_test {
namespace {

// Fixture whose helpers read the analytics log that the manager writes into the documents folder.
class Analytics : public ServicesTest {
 protected:
  // Reads the whole log line by line. A log that does not exist yet gives an empty vector, because
  // the first getline fails.
  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::ifstream in(docs(AnalyticsManager::kLogFileName));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Cuts away everything before the client field, so a line can be compared without its leading
  // time. A line without that field makes substr throw std::out_of_range, which fails the test.
  static std::string tail(const std::string& line) { return line.substr(line.find(",\"client\"")); }
};

// Each event is written twice, first as a usage line and then as a web line, in call order. Two
// events therefore give four lines.
TEST_F(Analytics, EachEventReachesBothClients) {
  // The wall clock is fixed, so the first line's time field can be matched exactly.
  wallClock_.set(1700000000.25);
  AnalyticsManager* analytics = AnalyticsManager::sharedAnalyticsManager();
  analytics->logAnalyticsEvent("Main Menu", os::Value());
  analytics->logAnalyticsEvent("Puzzle", os::Value::dictionary({{"Solved Count", 3}}));
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 4u);
  // A null os::Value as parameters writes no parameters key at all.
  EXPECT_EQ(lines[0], "{\"time\":1700000000.25,\"client\":\"usage\",\"event\":\"Main Menu\"}");
  EXPECT_EQ(tail(lines[1]), ",\"client\":\"web\",\"category\":\"UI\",\"action\":\"Main Menu\"}");
  EXPECT_EQ(tail(lines[2]), ",\"client\":\"usage\",\"event\":\"Puzzle\",\"parameters\":{\"Solved Count\":3}}");
  // The tracker never gets the parameters.
  EXPECT_EQ(tail(lines[3]), ",\"client\":\"web\",\"category\":\"UI\",\"action\":\"Puzzle\"}");
}

// When the log is full, it is renamed to the older file name and a new log is started.
TEST_F(Analytics, TheLogMovesAsideAtItsCapKeepingOneOlderFile) {
  AnalyticsManager* analytics = AnalyticsManager::sharedAnalyticsManager();
  // Fills the log with exactly kLogCapBytes copies of one mark, so the next line written finds it
  // at its cap.
  auto fill = [&](char mark) {
    std::ofstream(docs(AnalyticsManager::kLogFileName), std::ios::binary)
        << std::string(AnalyticsManager::kLogCapBytes, mark);
  };
  // Just under the cap a line still goes in; the next one finds the log full and starts a new one.
  std::ofstream(docs(AnalyticsManager::kLogFileName), std::ios::binary)
      << std::string(AnalyticsManager::kLogCapBytes - 1, 'a');
  // At cap minus one byte, the usage line still goes in and pushes the log past the cap. The web
  // line then finds the log full and rotates it. So the older file ends up larger than the cap,
  // and the new log holds only the web line.
  analytics->logAnalyticsEvent("Main Menu", os::Value());
  ASSERT_TRUE(std::filesystem::exists(docs(AnalyticsManager::kOldLogFileName)));
  EXPECT_GT(std::filesystem::file_size(docs(AnalyticsManager::kOldLogFileName)),
            static_cast<uintmax_t>(AnalyticsManager::kLogCapBytes));
  ASSERT_EQ(logLines().size(), 1u);
  EXPECT_NE(logLines()[0].find("\"client\":\"web\""), std::string::npos);
  // A second rotation replaces the older file: only one is kept.
  fill('c');
  // The usage line finds the 'c' log full and rotates it, so both of this event's lines land in
  // the new log.
  analytics->logAnalyticsEvent("Play Menu", os::Value());
  std::ifstream old(docs(AnalyticsManager::kOldLogFileName));
  // The older file now starts with 'c'. This shows it is the file just rotated and not the earlier
  // one, which started with 'a'.
  EXPECT_EQ(old.get(), 'c');
  ASSERT_EQ(logLines().size(), 2u);
  EXPECT_NE(logLines()[0].find("\"Play Menu\""), std::string::npos);
}

TEST_F(Analytics, SessionsStartBothClientsWithoutWritingTheKeys) {
  AnalyticsManager* analytics = AnalyticsManager::sharedAnalyticsManager();
  // The key values are distinctive, so any copy of them in the log shows up in a substring search.
  os::Value keys = os::Value::dictionary({{kAnalyticsUsageReportKey, "0123456789abcdef0123456789abcdef"},
                                          {kAnalyticsUsageReportKeyFree, "fedcba9876543210fedcba9876543210"},
                                          {kAnalyticsTrackingIdentifier, "UA-12345678-2"},
                                          {kAnalyticsTrackingIdentifierFree, "UA-12345678-1"}});
  analytics->startSession(keys);
  const AnalyticsSessionBuilder* first = analytics->fSessionBuilder();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->logLevel, 3);
  EXPECT_TRUE(first->crashReportingEnabled);
  EXPECT_EQ(first->sessionContinueSeconds, 10);
  // The usage client's own log level and the tracker's dispatch interval, as the manager sets them
  // when a session starts.
  EXPECT_EQ(analytics->usageReportLogLevel(), 0);
  EXPECT_EQ(analytics->trackerDispatchInterval(), 20);
  EXPECT_TRUE(analytics->hasDefaultTracker());

  analytics->stopSession();
  analytics->startSession(keys);
  // A stop followed by a start counts as a second session.
  EXPECT_EQ(analytics->sessionCount(), 2);
  analytics->logAnalyticsEvent("Game Play", os::Value());

  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 6u);
  // The first two lines come from the first start: the session line comes before the tracker line.
  EXPECT_NE(lines[0].find("\"session\":\"start\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"tracker\":\"start\""), std::string::npos);
  // No line may hold the usage report key's prefix or any text starting with "UA-".
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
    EXPECT_EQ(line.find("UA-"), std::string::npos) << line;
  }
}

TEST(AnalyticsJSON, TextsAreEscapedAndValuesKeepTheirKinds) {
  EXPECT_EQ(analyticsJSON(os::Value("a\"b\\c\nd\te\x01")), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
  // Non-ASCII UTF-8 text is written through unescaped.
  EXPECT_EQ(analyticsJSON(os::Value("ภาษาไทย")), "\"ภาษาไทย\"");
  // Keys come out in insertion order, not sorted; sorted order would put "On Theme Select" before
  // "list". Integers, booleans, doubles, arrays and null each keep their JSON kind.
  EXPECT_EQ(analyticsJSON(os::Value::dictionary({{"On Theme Select", 7}, {"ok", true}, {"ratio", 0.5},
                                                 {"list", os::Value::array({1, "x"})}, {"none", os::Value()}})),
            "{\"On Theme Select\":7,\"ok\":true,\"ratio\":0.5,\"list\":[1,\"x\"],\"none\":null}");
}

}  // namespace
}  // namespace services_test
