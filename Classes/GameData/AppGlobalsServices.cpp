/*
 * Supplies the default services a game state object relies on when nothing else is connected.
 * Effects are preloaded and played through the shared audio engine, the content scale factor is
 * read from the engine on every call, and alerts go only to the log. The day count answers 0, and
 * sharing, statistics storage, solved-puzzle counting and achievements ignore what they are given.
 */
#include "Classes/GameData/AppGlobalsServices.h"

#include "audio/SimpleAudioEngine.h"
#include "engine/ccMacros.h"
#include "os/foundation/Log.h"

void AppGlobalsServices::preloadEffect(const std::string& file) { SimpleAudioEngine::sharedEngine()->preloadEffect(file); }

void AppGlobalsServices::playEffect(const std::string& file) { SimpleAudioEngine::sharedEngine()->playEffect(file); }

// Platform alerts, the daily-login service, sharing and save storage are connected by the application; until then
// an alert is only logged and the others do nothing.
void AppGlobalsServices::showAlert(const std::string& title, const std::string& message, const std::string&) {
  os::log("Alert: %s: %s", title.c_str(), message.c_str());
}

void AppGlobalsServices::showWatchedAlert(const std::string& title, const std::string& message,
                                          const std::string& button, std::function<void()>) {
  // The `seen` callback is dropped here, not stored or called, so any code waiting on it for a
  // default alert waits forever.
  showAlert(title, message, button);
}

int64_t AppGlobalsServices::dailyLoginDayCount() { return 0; }

void AppGlobalsServices::shareFacebook(const std::string&, const std::string&, const std::string&,
                                       const std::string&) {}

void AppGlobalsServices::deleteStoredStatistics() {}

void AppGlobalsServices::statisticsWereReset() {}

void AppGlobalsServices::loadStoredStatistics() {}

void AppGlobalsServices::countSolvedPuzzle() {}

double AppGlobalsServices::contentScaleFactor() { return CC_CONTENT_SCALE_FACTOR(); }

void AppGlobalsServices::unlockAchievement(const std::string&) {}
