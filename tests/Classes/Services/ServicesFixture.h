#pragma once
// The game data fixture with the app services forgotten before and after each test, a fake wall clock and a
// recording notification center.

#include <map>
#include <string>
#include <vector>

#include "Classes/Services/LocalNotificationCenter.h"
#include "os/foundation/Clock.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace services_test {

struct RecordingNotificationCenter : LocalNotificationCenter {
  struct Scheduled {
    double fireDate;
    std::string body;
  };
  bool enabled = true;
  int permissionRequests = 0;
  int cancels = 0;
  std::vector<Scheduled> scheduled;
  bool isEnabled() override { return enabled; }
  void requestPermission() override { ++permissionRequests; }
  void schedule(double fireDate, const std::string& body) override { scheduled.push_back({fireDate, body}); }
  void cancelAll() override {
    ++cancels;
    scheduled.clear();
  }
};

// The query (after "?") of an address as decoded name-value pairs; a mailto link's too.
std::map<std::string, std::string> queryOf(const std::string& url);

class ServicesTest : public gamedata_test::GameDataTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Forgets every service singleton, so that the next use reads its files again.
  static void purgeServices();
  // Local noon of a day, as seconds since 1970, in the current time zone.
  static double localNoon(int year, int month, int day);

  os::FakeClock wallClock_{0};
  RecordingNotificationCenter notifications_;
  // The URL opener's launcher: the argument vectors it was given, and whether it reports a start.
  std::vector<std::vector<std::string>> opened_;
  bool openerStarts_ = true;
};

}  // namespace services_test
