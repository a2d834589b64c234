/*
 * Shows one leaderboard as a table inside a navigation controller that slides up from the bottom
 * of the key window and back down on close. The shown navigation controller lives in one static
 * slot, which makes present refuse a second board and lets dismiss and presented find the one
 * shown. The board's scores are read from GameService when the controller is made; while the start
 * still checks the store it observes kStoreCheckedNotification and reads again, refreshing the
 * line over an empty board and the table. Each row shows rank, name and score, the signed-in
 * player's in bold.
 */
#include "os/services/gameservice/LeaderboardViewController.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/Device.h"
#include "os/foundation/NotificationCenter.h"
#include "os/media/Text.h"
#include "os/ui/UIButton.h"
#include "os/ui/UIWindow.h"

namespace {

// The navigation controller of the shown screen, kept while it shows.
os::Ref<UINavigationController>& shownNavigation() {
  // Allocated once and never deleted, so the reference stays valid however static objects are torn
  // down at exit.
  static auto* shown = new os::Ref<UINavigationController>();
  return *shown;
}

// The tags find each label again in a reused cell.
constexpr int64_t kRankTag = 1, kNameTag = 2, kScoreTag = 3;
// The line over an empty board, in the table.
constexpr int64_t kLineTag = 9201;
constexpr const char* kCellIdentifier = "LeaderboardCell";

}  // namespace

void LeaderboardViewController::present(const std::string& board, const LeaderboardTexts& texts) {
  UIWindow* window = UIWindow::keyWindow();
  // Nothing is shown without a key window, or while a board already shows.
  if (!window || shownNavigation()) return;
  auto* controller =
      os::create<LeaderboardViewController>([&](LeaderboardViewController* c) { return c->initWithBoard(board, texts); });
  UINavigationController* navigation = UINavigationController::controllerWithRootViewController(controller);
  if (!navigation) return;
  // Taken before the slide starts, so a second present during it is refused.
  shownNavigation() = navigation;
  UIView* view = navigation->view();
  view->setTag(kViewTag);
  CGRect screen = window->bounds();
  // Starts one screen height below the window and animates to the screen's frame.
  view->setFrame(CGRectMake(0, screen.size.height, screen.size.width, screen.size.height));
  window->addSubview(view);
  UIView::animateWithDuration(kSlideDuration, [view, screen] { view->setFrame(screen); });
}

LeaderboardViewController* LeaderboardViewController::presented() {
  UINavigationController* navigation = shownNavigation();
  return navigation ? static_cast<LeaderboardViewController*>(navigation->topViewController()) : nullptr;
}

void LeaderboardViewController::dismiss(bool animated) {
  // The local reference keeps the controller alive until the animation's completion removes its
  // view, since the slot is cleared at once.
  os::Ref<UINavigationController> navigation = shownNavigation();
  if (!navigation) return;
  // Cleared first, so a new board can be presented even while this one slides away.
  shownNavigation() = nullptr;
  UIView* view = navigation->view();
  if (!animated) {
    view->removeFromSuperview();
    return;
  }
  CGRect frame = view->frame();
  // Moved down by its own height, fully off screen.
  frame.origin.y += frame.size.height;
  UIView::animateWithDuration(kSlideDuration, [view, frame] { view->setFrame(frame); },
                              [navigation](bool) { navigation->view()->removeFromSuperview(); });
}

LeaderboardViewController::~LeaderboardViewController() {
  // The observer's block captures this, so it must not outlive the controller.
  os::NotificationCenter::defaultCenter()->removeObserver(this);
}

bool LeaderboardViewController::initWithBoard(const std::string& board, const LeaderboardTexts& texts) {
  if (!initWithStyle(UITableViewStyle::Plain)) return false;
  board_ = board;
  texts_ = texts;
  readBoard();
  setTitle(texts_.title);
  // A board whose store the start still checks is read again when the check ends, while it shows.
  os::NotificationCenter::defaultCenter()->addObserver(
      this, os::GameService::kStoreCheckedNotification, nullptr, [this](const os::Notification&) {
        // A board read with scores, or found unreadable, ignores the notification.
        if (!checking_) return;
        readBoard();
        // Before the view loads, viewDidLoad's own showLine uses the new scores.
        if (isViewLoaded()) {
          showLine();
          tableView()->reloadData();
        }
      });
  return true;
}

void LeaderboardViewController::readBoard() {
  os::GameService& service = os::GameService::shared();
  std::optional<std::vector<os::GameServiceScore>> scores = service.scores(board_);
  // No scores during the check shows the checking line; no scores otherwise is unreadable; scores
  // that came back but are empty show the empty line.
  checking_ = !scores && service.checkingStore();
  unreadable_ = !scores && !checking_;
  scores_ = scores ? std::move(*scores) : std::vector<os::GameServiceScore>();
}

void LeaderboardViewController::viewDidLoad() {
  bool pad = os::currentDeviceProfile().isPad();
  UITableView* table = tableView();
  table->setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
  table->setRowHeight(pad ? 56 : 48);

  // As wide as its word needs in the player's language, at least 64 points.
  UIFont closeFont = UIFont::boldSystemFontOfSize(16);
  os::Font* measure = closeFont.fontAtScale(1);
  // The measured word plus 12 points of padding: a 40-point word gives 64, an 80-point one 92;
  // without a font it is 64.
  double closeWidth = std::max(64.0, (measure ? measure->sizeWithString(texts_.close).width : 0) + 12);
  UIButton* close = UIButton::buttonWithFrame(CGRectMake(0, 0, std::ceil(closeWidth), 30));
  close->setTitle(texts_.close);
  close->titleLabel()->setFont(closeFont);
  close->setTitleColor(UIColor::whiteColor(), UIControlState::Normal);
  close->setTitleColor(UIColor::lightGrayColor(), UIControlState::Highlighted);
  close->addAction([](UIButton*) { dismiss(true); });
  navigationItem()->setLeftBarButtonItem(UIBarButtonItem::itemWithCustomView(close));

  showLine();
}

void LeaderboardViewController::showLine() {
  UITableView* table = tableView();
  // An earlier line is removed first, so a read after the check does not stack labels.
  if (UIView* shown = table->viewWithTag(kLineTag)) shown->removeFromSuperview();
  if (!scores_.empty()) return;
  // Wrapped within the margins, as high as its lines need.
  CGRect bounds = table->bounds();
  double margin = os::currentDeviceProfile().isPad() ? 40 : 16;
  UILabel* line = UILabel::labelWithFrame(CGRectMake(margin, 40, bounds.size.width - 2 * margin, 24));
  line->setTag(kLineTag);
  line->setNumberOfLines(0);
  // Checking wins over unreadable, and unreadable over empty.
  line->setText(checking_ ? texts_.checking : unreadable_ ? texts_.unreadable : texts_.empty);
  line->setTextAlignment(os::TextAlignmentCenter);
  line->setTextColor(UIColor::grayColor());
  CGRect frame = line->frame();
  // At least the 24 points it was made with, taller where the text wraps.
  frame.size.height = std::max(frame.size.height, std::ceil(line->heightForWidth(frame.size.width)));
  line->setFrame(frame);
  table->addSubview(line);
}

int64_t LeaderboardViewController::numberOfRowsInSection(UITableView*, int64_t) {
  return static_cast<int64_t>(scores_.size());
}

UITableViewCell* LeaderboardViewController::cellForRowAtIndexPath(UITableView* tableView,
                                                                  const NSIndexPath& indexPath) {
  bool pad = os::currentDeviceProfile().isPad();
  double width = tableView->bounds().size.width;
  double height = tableView->rowHeight();
  double margin = pad ? 40 : 16;
  double rankWidth = pad ? 60 : 40;
  double scoreWidth = pad ? 160 : 96;
  double fontSize = pad ? 20 : 16;

  UITableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) {
    cell = UITableViewCell::cellWithStyle(UITableViewCellStyle::Default, kCellIdentifier);
    // Labels are added only to a new cell, laid out from the table's width at that moment; a
    // reused cell keeps its frames.
    auto add = [&](int64_t tag, CGRect frame, os::TextAlignment alignment) {
      UILabel* label = UILabel::labelWithFrame(frame);
      label->setTag(tag);
      label->setTextAlignment(alignment);
      cell->contentView()->addSubview(label);
    };
    add(kRankTag, CGRectMake(margin, 0, rankWidth, height), os::TextAlignmentLeft);
    add(kNameTag, CGRectMake(margin + rankWidth, 0, width - 2 * margin - rankWidth - scoreWidth, height),
        os::TextAlignmentLeft);
    add(kScoreTag, CGRectMake(width - margin - scoreWidth, 0, scoreWidth, height), os::TextAlignmentRight);
  }
  // at throws where the row is past the scores read.
  const os::GameServiceScore& score = scores_.at(static_cast<size_t>(indexPath.row));
  // Compared with the signed-in player's id on each call, so the bold row follows that player.
  bool mine = score.playerId == os::GameService::shared().playerId();
  UIFont font = mine ? UIFont::boldSystemFontOfSize(fontSize) : UIFont::systemFontOfSize(fontSize);
  auto set = [&](int64_t tag, const std::string& text) {
    auto* label = static_cast<UILabel*>(cell->contentView()->viewWithTag(tag));
    label->setFont(font);
    label->setText(text);
  };
  set(kRankTag, std::to_string(score.rank));
  set(kNameTag, score.displayName);
  set(kScoreTag, std::to_string(score.value));
  return cell;
}
