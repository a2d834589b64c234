#pragma once
// The game service's leaderboard screen: the board's best stored scores, best first, one row each with the rank,
// the player's name and the score (the signed-in player's row in bold, last with its own rank when it is not among
// the best), under a bar with the title whose close button takes the screen away; a board that another program's
// lock keeps from being read says so, not that it is empty, and so does one whose store the start is still checking
// (or repairing): its scores show as soon as the check ends. It slides up over everything from the bottom and down
// again on close. One at a time: asking again while it shows does nothing. Its texts come from the caller, in the
// player's language (English by default).

#include <string>
#include <vector>

#include "os/services/gameservice/GameService.h"
#include "os/ui/UIViewController.h"

// The screen's words: its title, its close button, the line shown when the board has no scores, the one shown
// when another program holds the game service's store, so that the board cannot be read now, and the one shown while
// the start checks the store.
struct LeaderboardTexts {
  std::string title = "Leaderboard";
  std::string close = "Close";
  std::string empty = "No scores yet";
  std::string unreadable = "The leaderboard cannot be read now: another program is using it. Try again later.";
  std::string checking = "The leaderboard's scores are being checked. They show here as soon as the check is done.";
};

class LeaderboardViewController : public UITableViewController {
 public:
  static constexpr int64_t kViewTag = 9200;
  static constexpr double kSlideDuration = 0.3;

  // Shows the board's screen on the key window; nothing without one.
  static void present(const std::string& board, const LeaderboardTexts& texts = {});
  // The screen shown now (nullptr when none).
  static LeaderboardViewController* presented();
  // Slides the shown screen away; `animated` false removes it at once.
  static void dismiss(bool animated);

  ~LeaderboardViewController() override;
  bool initWithBoard(const std::string& board, const LeaderboardTexts& texts = {});
  const std::vector<os::GameServiceScore>& scores() const { return scores_; }
  // Whether the board could not be read (another program held the store): it shows texts.unreadable.
  bool unreadable() const { return unreadable_; }
  // Whether the store was being checked when the board was last read: it shows texts.checking, and reads the board
  // again once the check ends.
  bool checking() const { return checking_; }

  void viewDidLoad() override;
  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

 private:
  std::string board_;
  LeaderboardTexts texts_;
  // Reads the board: scores_, unreadable_, checking_.
  void readBoard();
  // The line over an empty board (none when it has scores).
  void showLine();

  std::vector<os::GameServiceScore> scores_;
  bool unreadable_ = false;
  bool checking_ = false;
};
