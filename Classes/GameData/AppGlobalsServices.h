#pragma once
// What the game state object asks of other subsystems: sound effects, platform alerts, the daily-login day count,
// the Facebook share, save storage's statistics copy, the engine's content scale factor and achievement reports.
// The application connects the real services; the defaults play through the audio facade and do nothing for the
// rest, and tests put recording ones in place.

#include <cstdint>
#include <functional>
#include <string>

class AppGlobalsServices {
 public:
  virtual ~AppGlobalsServices() = default;

  // The audio facade (SimpleAudioEngine): decode ahead of use; play once at pitch 1, pan 0, gain 1.
  virtual void preloadEffect(const std::string& file);
  virtual void playEffect(const std::string& file);
  // A platform alert with one button and no delegate.
  virtual void showAlert(const std::string& title, const std::string& message, const std::string& button);
  // The same, and `seen` called on the main thread once the player could see it: when a frame has first drawn it.
  // An alert only logged (the default) is never seen.
  virtual void showWatchedAlert(const std::string& title, const std::string& message, const std::string& button,
                                std::function<void()> seen);
  // The daily-login service's day count (0 without a record).
  virtual int64_t dailyLoginDayCount();
  // The Facebook share facade.
  virtual void shareFacebook(const std::string& title, const std::string& image, const std::string& url,
                             const std::string& description);
  // Save storage: delete the stored statistics copy.
  virtual void deleteStoredStatistics();
  // Save storage: the statistics were just reset (loads and saves under way must not bring them back).
  virtual void statisticsWereReset();
  // Save storage: load the stored statistics copy and merge it with the current one (statistics sync).
  virtual void loadStoredStatistics();
  // The application: one more puzzle solved (the rating prompt counts them).
  virtual void countSolvedPuzzle();
  // Pixels per point of the engine (its content scale factor: 1, or 2 with high-resolution rendering).
  virtual double contentScaleFactor();
  // The achievement reporter: reports the game-service achievement of that identifier as complete.
  virtual void unlockAchievement(const std::string& identifier);
};
