/*
 * Answers the game-data layer's service calls with fixed results. Effects and sharing do nothing,
 * an alert only goes to the log, the day count is 0 and the content scale factor is 1.
 */
#include "Classes/AppGlobals/AppGlobalsServices.h"

#include "os/Log.h"

void AppGlobalsServices::preloadEffect(const std::string&) {}
void AppGlobalsServices::playEffect(const std::string&) {}

// Only the title and message reach the log; the third argument is dropped.
void AppGlobalsServices::showAlert(const std::string& title, const std::string& message, const std::string&) {
  os::log("Alert: %s: %s", title.c_str(), message.c_str());
}

int64_t AppGlobalsServices::dailyLoginDayCount() { return 0; }

void AppGlobalsServices::shareFacebook(const std::string&, const std::string&, const std::string&,
                                       const std::string&) {}

void AppGlobalsServices::deleteStoredStatistics() {}

double AppGlobalsServices::contentScaleFactor() { return 1; }
