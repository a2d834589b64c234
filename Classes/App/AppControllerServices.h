#pragma once
// The game state object's services as the application connects them: sounds through the audio facade, the day
// count of the daily-login service, the Facebook share controller, save storage's statistics copy and the engine's
// content scale, one-button platform alerts and achievement reports.

#include "Classes/GameData/AppGlobalsServices.h"

class AppControllerServices : public AppGlobalsServices {
 public:
  int64_t dailyLoginDayCount() override;
  void shareFacebook(const std::string& title, const std::string& image, const std::string& url,
                     const std::string& description) override;
  void deleteStoredStatistics() override;
  void statisticsWereReset() override;
  void loadStoredStatistics() override;
  // The application delegate's count of solved puzzles.
  void countSolvedPuzzle() override;
  // A platform alert (UIAlertView) with the one button and no delegate, queued behind any shown one.
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override;
  // And `seen` once a frame has drawn it (UIAlertView::setSeenHandler).
  void showWatchedAlert(const std::string& title, const std::string& message, const std::string& button,
                        std::function<void()> seen) override;
  // Through the achievement manager to the game service.
  void unlockAchievement(const std::string& identifier) override;
};
