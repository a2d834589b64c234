#pragma once
// The game service's leaderboard screen: the board's stored scores, best first, one row each with the rank, the
// player's name and the score (the signed-in player's row in bold), under a bar titled "Leaderboard" whose
// "Close" button takes the screen away. It slides up over everything from the bottom and down again on close.
// One at a time: asking again while it shows does nothing.

#include <string>
#include <vector>

#include "os/GameService.h"
#include "os/ui/UIViewController.h"

class LeaderboardViewController : public UITableViewController {
 public:
  static constexpr int64_t kViewTag = 9200;
  static constexpr double kSlideDuration = 0.3;
  static constexpr const char* kTitle = "Leaderboard";
  static constexpr const char* kCloseTitle = "Close";
  static constexpr const char* kEmptyText = "No scores yet";

  // Shows the board's screen on the key window; nothing without one.
  static void present(const std::string& board);
  // The screen shown now (nullptr when none).
  static LeaderboardViewController* presented();
  // Slides the shown screen away; `animated` false removes it at once.
  static void dismiss(bool animated);

  bool initWithBoard(const std::string& board);
  const std::vector<os::GameServiceScore>& scores() const { return scores_; }

  void viewDidLoad() override;
  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

 private:
  std::string board_;
  std::vector<os::GameServiceScore> scores_;
};
