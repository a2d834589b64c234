/*
 * Drives the match scene's on-screen side: a waiting panel with an optional timeout, one message
 * dialog at a time, the puzzle table and the miniature board. The puzzle table is a UIKit view.
 * When a panel or message covers it, puzzleTableSwitchToSprite snapshots it into a render-texture
 * sprite and hides the view. puzzleTableSwitchToUIKit shows the live view again once nothing
 * covers it. Table rows come from mePuzzles_, and thumbnails are cached in previewImage_ for the
 * first five rows. The waiting timeout either cancels the start or asks the relay about the match
 * and ends it on the facts the relay returns.
 */
#include "Classes/Match/MultiplayerGame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MultiplayerGameShared.h"
#include "Classes/Match/MultiplayerResultDialog.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCRenderTexture.h"
#include "engine/graphics/CCSprite.h"
#include "engine/platform/EAGLView.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/media/Canvas.h"
#include "os/media/Image.h"
#include "os/media/Text.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIImage.h"

using namespace multiplayer_game;

namespace {

// Reuse identifier shared by PreviewCell's construction and the table's dequeue, so that recycled
// cells are found again.
constexpr const char* kPreviewCell = "PreviewCell";

// A Preview word as a block on the board that the miniature has art for: length 1 to 3 (the key block is a
// horizontal two), inside the six by six board.
bool isDrawableBlock(uint32_t w) {
  // The bit layout read here and in previewRender is: bits 0–1 length, bit 2 key, bit 3
  // horizontal, bits 4–7 row y and bits 8–11 column x. For example, 0x21E gives length 2, key,
  // horizontal, x 2 and y 1. The block is two wide and one high, and both 2+2 and 1+1 stay within
  // 6, so it is drawn.
  uint32_t length = w & 3, key = (w >> 2) & 1, horizontal = (w >> 3) & 1, x = (w >> 8) & 15, y = (w >> 4) & 15;
  if (length == 0) return false;
  if (key && (length != 2 || !horizontal)) return false;
  uint32_t wide = horizontal ? length : 1, high = horizontal ? 1 : length;
  return x + wide <= 6 && y + high <= 6;
}

// One row of the puzzle table: the row image, the thumbnail, both markers and both move counts, drawn at once.
class PreviewCell final : public UIFastTableViewCell {
 public:
  static PreviewCell* cell() {
    return os::create<PreviewCell>(
        [](PreviewCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kPreviewCell); });
  }
  // Stores everything one row needs and requests a redraw; all drawing happens later in
  // drawContentView.
  void set(int32_t row, UIImage* thumbnail, bool ownHere, bool friendHere, int32_t ownMoves, int32_t friendMoves) {
    row_ = row;
    thumbnail_ = thumbnail;
    ownHere_ = ownHere;
    friendHere_ = friendHere;
    ownMoves_ = ownMoves;
    friendMoves_ = friendMoves;
    setNeedsDisplay();
  }
  void drawContentView(os::Canvas& canvas, CGRect rect) override {
    double w = rect.size.width, h = rect.size.height;
    // Row parity alternates the background: even rows use puzzle_level01 and odd rows use
    // puzzle_level02.
    if (UIImage* back = UIImage::imageNamed(os::format("puzzle_level0%d.png", row_ % 2 + 1)))
      canvas.drawImage(back->image(), CGRectMake(0, 0, w, h));
    // The thumbnail is a square, centred horizontally, with a margin of 2 above and below.
    double side = h - 4;
    if (thumbnail_) canvas.drawImage(thumbnail_->image(), CGRectMake((w - side) / 2, 2, side, side));
    double own = ownColumn(), other = friendColumn();
    // Each marker stands between its side's move count and the thumbnail.
    double arrow = h * 0.45;
    // The 0.55 h offsets keep the markers clear of the counts drawn at the column centres. The
    // friend's marker is mirrored, with its right edge 0.55 h left of its column.
    if (ownHere_)
      if (UIImage* a = UIImage::imageNamed("arrow_level_left.png"))
        canvas.drawImage(a->image(), CGRectMake(own + h * 0.55, (h - arrow) / 2, arrow, arrow));
    if (friendHere_)
      if (UIImage* a = UIImage::imageNamed("arrow_level_right.png"))
        canvas.drawImage(a->image(), CGRectMake(other - h * 0.55 - arrow, (h - arrow) / 2, arrow, arrow));
    drawCount(canvas, ownMoves_, own, h);
    drawCount(canvas, friendMoves_, other, h);
  }

 private:
  // Centres a move count on centreX. It starts at size 0.55 h and lowers the size one point at a
  // time until the text is no wider than h or the size reaches 6. Widths are measured with a font
  // scaled to canvas pixels and then divided back. For h = 40, the size starts at 22 and the room
  // is 40.
  static void drawCount(os::Canvas& canvas, int32_t moves, double centreX, double h) {
    std::string text = os::format("%d", moves);
    // Sized to fit the space between the marker and the thumbnail.
    double size = std::floor(h * 0.55);
    double room = h * 1.0;
    os::Ref<os::Font> font(os::Font::boldSystemFontOfSize(size * canvas.scale()));
    CGSize measured = font ? font->sizeWithString(text) : CGSizeMake(0, 0);
    double width = measured.width / canvas.scale();
    while (font && width > room && size > 6) {
      size -= 1;
      font = os::Ref<os::Font>(os::Font::boldSystemFontOfSize(size * canvas.scale()));
      width = font->sizeWithString(text).width / canvas.scale();
    }
    // Vertically centred, taking one line as 1.2 times the font size.
    drawText(canvas, text, CGPointMake(centreX - width / 2, (h - size * 1.2) / 2),
             UIFont::boldSystemFontOfSize(size), UIColor::whiteColor());
  }

  // Used only to pick the alternating background.
  int32_t row_ = 0;
  os::Ref<UIImage> thumbnail_;
  bool ownHere_ = false, friendHere_ = false;
  int32_t ownMoves_ = 0, friendMoves_ = 0;
};

}  // namespace

// ---- Waiting

void MultiplayerGame::showWaitingWithTimeOut(int32_t seconds) {
  // If the panel is already up, this returns without rescheduling, so the first timeout stands.
  if (waitingView_) return;
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  // Without a GL view the panel still gets the window size, but it is never added to a view.
  CGRect frame = glView ? glView->bounds() : CGRectMake(0, 0, CCDirector::sharedDirector()->winSize().width,
                                                         CCDirector::sharedDirector()->winSize().height);
  WaitingView* view = WaitingView::viewWithFrame(frame);
  if (view) {
    view->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    view->setTag(kWaitingViewTag);
    view->setMessage(localized("mp_waiting_opponent"));
    view->startAnimating();
    if (glView) glView->addSubview(view);
    waitingView_ = view;
  }
  if (exitButton_) exitButton_->setVisible(false);
  if (resetButton_) resetButton_->setVisible(false);
  if (timerBar_) timerBar_->setVisible(false);
  // Puzzle input is blocked, any open question is closed, and the live table is frozen into a
  // sprite, so no table view stays live while waiting.
  puzzleReady(false);
  closeQuestion();
  puzzleTableSwitchToSprite();
  // A value below one waits with no timeout. Unscheduling first keeps only a single pending
  // timeout.
  if (seconds >= 1) {
    unschedule(OS_SELECTOR(MultiplayerGame, waitingTimeOut));
    scheduleOnce(OS_SELECTOR(MultiplayerGame, waitingTimeOut), static_cast<float>(seconds));
  }
}

void MultiplayerGame::closeWaitingWithReady(bool ready) {
  if (!waitingView_) return;
  // The pending timeout is cancelled so it cannot fire after the panel has gone.
  unschedule(OS_SELECTOR(MultiplayerGame, waitingTimeOut));
  waitingView_->stopAnimating();
  waitingView_->removeFromSuperview();
  waitingView_ = nullptr;
  if (exitButton_) exitButton_->setVisible(true);
  if (resetButton_) resetButton_->setVisible(true);
  // The timer bar comes back only while this side has no end time recorded.
  if (timerBar_) timerBar_->setVisible(!meEndTime_);
  // With ready false, the puzzle stays blocked and the table stays a sprite.
  if (ready) {
    puzzleReady(true);
    puzzleTableSwitchToUIKit();
  }
}

void MultiplayerGame::waitingTimeOut(float) {
  os::log("The opponent did not answer within %d seconds", kWaitSeconds);
  stopGameTimmer();
  closeWaitingWithReady(false);
  closeMessage();
  puzzleTableSwitchToSprite();
  // If play was never reached, or this side has neither solved nor ended, there is no result to
  // judge and the start is cancelled.
  if (state_ != kStatePlaying || !(meGameSolved_ || meEndTime_)) {
    manager_->disconnect();
    cancelStart("the opponent did not answer");
    manager_->showLostConnect();
    return;
  }
  // An opponent that answers nothing to this side's end is judged as one that went, on what the relay saw of it
  // (when it last heard it, what it handed it), by the one rule of a departure.
  asking_ = true;
  // These are guards for the asynchronous answer. The serial detects a newer match, the weak stage
  // flag detects the scene leaving, and keep holds the scene alive until the callback runs.
  uint64_t serial = matchSerial_;
  std::weak_ptr<bool> stage = onStage_;
  os::Ref<MultiplayerGame> keep(this);
  manager_->askAboutMatch(
      [this, keep, stage, serial](const os::MatchStatus& status) {
        std::shared_ptr<bool> alive = stage.lock();
        // If any guard fails, the answer is dropped. Clearing asking_ also stops a second answer
        // from being used.
        if (!alive || !*alive || serial != matchSerial_ || !asking_ || state_ != kStatePlaying || dialogResult_)
          return;
        asking_ = false;
        using Outcome = os::MatchStatus::Outcome;
        // The partner's data is passed on only when the relay reports the match as in play or the
        // partner as gone; otherwise departureFacts gets null.
        bool word = status.outcome == Outcome::InPlay || status.outcome == Outcome::PartnerWent;
        // The starts as this answer tells them (the relay counts it as having told this side).
        takeRelayStarts(status);
        // endedMs is divided by 1000 so it matches now() in seconds, which gives the time since
        // the relay recorded the end.
        match_rules::Departure facts = departureFacts(word ? &status.partner : nullptr,
                                                      now() - status.endedMs / 1000.0);
        manager_->disconnect();
        // If the facts decide no end, the lost-connection notice is shown instead. On an end, any
        // result dialog is told of the lost connection.
        if (!endOnFacts(facts, "the opponent did not answer")) {
          manager_->showLostConnect();
          return;
        }
        if (dialogResult_) dialogResult_->lostConnect();
      },
      kAskInPlaySeconds);
}

// ---- Messages

void MultiplayerGame::showFriendRematchMessage() {
  std::string text = localized("mp_rematch");
  std::string name = manager_->friendPlayerDisplayName();
  // Only the first %@ placeholder is replaced by the opponent's name; text without one is shown
  // unchanged.
  size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, name);
  showMessage({text}, MultiplayerMessageDialog::kIconRematch);
}

void MultiplayerGame::showFriendLoseConnectMessage() {
  std::string text = localized("mp_disconnected");
  size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, manager_->friendPlayerDisplayName());
  showMessage({text}, MultiplayerMessageDialog::kIconDisconnect);
}

void MultiplayerGame::showNotEnoughHints() {
  showMessage({localized("mp_not_enough_hint")}, MultiplayerMessageDialog::kIconDisconnect);
}

// While a message is on screen, the new one is built after 0.25 s and replaces any earlier pending
// one, so only the latest texts and icon appear.
void MultiplayerGame::showMessage(std::vector<std::string> texts, int32_t icon) {
  playSound("click.wav");
  msgArray_ = std::move(texts);
  iconNum_ = icon;
  if (getChildByTag(kMessageTag)) {
    unschedule(OS_SELECTOR(MultiplayerGame, createMessage));
    scheduleOnce(OS_SELECTOR(MultiplayerGame, createMessage), 0.25f);
  } else {
    createMessage(0);
  }
}

void MultiplayerGame::createMessage(float) {
  while (CCNode* old = getChildByTag(kMessageTag)) old->removeFromParentAndCleanup(true);
  MultiplayerMessageDialog* dialog = MultiplayerMessageDialog::dialogWithMessageArray(msgArray_);
  if (!dialog) return;
  dialog->setIcon(static_cast<uint32_t>(iconNum_));
  dialog->setDelegate(this);
  // Only a dialog with the rematch icon is remembered; dialogDidClose uses it to tell an accepted
  // rematch from any other close.
  rematchMessage_ = iconNum_ == MultiplayerMessageDialog::kIconRematch ? dialog : nullptr;
  addChild(dialog, kMessageZ, kMessageTag);
  puzzleTableSwitchToSprite();
}

MultiplayerMessageDialog* MultiplayerGame::messageDialog() const {
  // The const_cast is needed because getChildByTag is not const. The dynamic_cast yields null for
  // a child of another type.
  return dynamic_cast<MultiplayerMessageDialog*>(const_cast<MultiplayerGame*>(this)->getChildByTag(kMessageTag));
}

void MultiplayerGame::closeMessage() {
  // This also cancels a queued createMessage, so a delayed message does not appear after closing.
  unschedule(OS_SELECTOR(MultiplayerGame, createMessage));
  if (MultiplayerMessageDialog* dialog = messageDialog()) {
    // Closed by the scene, not by the player: a rematch offer is not taken up by it.
    dialog->setDelegate(nullptr);
    if (dialog == rematchMessage_) rematchMessage_ = nullptr;
    dialog->dismissDialog();
  }
}

void MultiplayerGame::dialogDidClose(MultiplayerMessageDialog* dialog) {
  // A rematch starts only when the closing dialog is the recorded offer, still carries the message
  // tag, and the state is still kStateRematchOffered. Otherwise the live table is restored, but
  // only during play with no waiting panel or result dialog over it.
  bool rematchOffer = dialog && dialog == rematchMessage_;
  if (dialog == rematchMessage_) rematchMessage_ = nullptr;
  if (rematchOffer && dialog->tag() == kMessageTag && state_ == kStateRematchOffered) {
    rematch();
  } else if (state_ == kStatePlaying && !waitingView_ && !dialogResult_) {
    puzzleTableSwitchToUIKit();
  }
}

// ---- Table

int64_t MultiplayerGame::numberOfRowsInSection(UITableView*, int64_t) { return mePuzzles_.puzzleCount; }

UIImage* MultiplayerGame::thumbnail(int32_t row) {
  // Only rows 0 to 4 have cache slots; any other row gets no thumbnail.
  if (row < 0 || row >= mePuzzles_.puzzleCount || row >= 5) return nullptr;
  if (!previewImage_[row]) {
    int32_t pack = mePuzzles_.packs[row], index = mePuzzles_.puzzles[row];
    std::string path = PuzzleThumbnail::path(pack, index, false);
    std::error_code error;
    double scale = CCDirector::sharedDirector()->contentScaleFactor();
    // The thumbnail is rendered only when no file exists and is then read from disk, with the same
    // pack, index and flag used throughout.
    if (!std::filesystem::exists(path, error)) PuzzleThumbnail::render(pack, index, false, scale);
    previewImage_[row] = PuzzleThumbnail::fileImage(pack, index, false);
    // A damaged one is kept aside by the read: drawn again.
    if (!previewImage_[row] && !std::filesystem::exists(path, error) &&
        PuzzleThumbnail::render(pack, index, false, scale)) {
      previewImage_[row] = PuzzleThumbnail::fileImage(pack, index, false);
    }
  }
  return previewImage_[row].get();
}

UITableViewCell* MultiplayerGame::cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
  auto* cell = dynamic_cast<PreviewCell*>(tableView->dequeueReusableCellWithIdentifier(kPreviewCell));
  if (!cell) cell = PreviewCell::cell();
  int32_t row = static_cast<int32_t>(indexPath.row);
  // Move counts are read at the row clamped to 0..4, while the markers compare the unclamped row
  // with each side's current puzzle.
  int32_t i = std::clamp(row, 0, 4);
  cell->set(row, thumbnail(row), meResult_.puzzleCurrent == row, friendResult_.puzzleCurrent == row,
            meResult_.moveCount[i], friendResult_.moveCount[i]);
  return cell;
}

void MultiplayerGame::reloadRow(int32_t row) {
  if (puzzleTableView_ && row >= 0 && row < mePuzzles_.puzzleCount)
    puzzleTableView_->reloadRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
}

void MultiplayerGame::scrollToRow(int32_t row, UITableViewScrollPosition position) {
  // Out-of-range rows are ignored, and only a Middle scroll is animated.
  if (puzzleTableView_ && row >= 0 && row < mePuzzles_.puzzleCount)
    puzzleTableView_->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), position,
                                             position == UITableViewScrollPosition::Middle);
}

void MultiplayerGame::releaseThumbnails() {
  // Drops the cache, so the next thumbnail call reads or renders again.
  for (os::Ref<UIImage>& image : previewImage_) image = nullptr;
}

void MultiplayerGame::puzzleTableSwitchToSprite() {
  // Acts only on a table that exists and is showing, and only while the puzzle is visible, so
  // repeated calls take one snapshot.
  if (!puzzleTableView_ || !puzzle_ || !puzzle_->visible() || puzzleTableView_->isHidden()) return;
  // Reloaded first so the snapshot shows the current markers and counts.
  puzzleTableView_->reloadData();
  CGSize win = CCDirector::sharedDirector()->winSize();
  double scale = CCDirector::sharedDirector()->contentScaleFactor();
  auto width = static_cast<int32_t>(std::lround(win.width)), height = static_cast<int32_t>(std::lround(win.height));
  CCRenderTexture* picture = CCRenderTexture::renderTextureWithWidth(width, height);
  if (picture) {
    picture->beginWithClear(0, 0, 0, 0);
    {
      // The context is sized in points and in pixels at the content scale; for example, 320×480 at
      // scale 2 gives 640×960 pixels.
      UIDrawContext context(win.width, win.height, static_cast<int32_t>(std::lround(win.width * scale)),
                            static_cast<int32_t>(std::lround(win.height * scale)));
      // The table as it stands on the screen, at its scroll offset.
      UIView* holder = puzzleTableView_->superview();
      UIDrawContext::State state = context.state();
      if (holder) {
        // The holder's origin in window coordinates puts the table at its on-screen place within
        // the full-screen texture.
        CGPoint at = holder->convertPointToView(CGPointZero, nullptr);
        state.origin = at;
      }
      context.setState(state);
      puzzleTableView_->drawTree(context);
    }
    picture->end();
    picture->setPosition(CGPointMake(win.width / 2, win.height / 2));
    // Any earlier snapshot is replaced, so at most one is in the scene.
    if (puzzleTableSprite_) puzzleTableSprite_->removeFromParentAndCleanup(true);
    puzzleTableSprite_ = picture;
    addChild(picture, 2);
  }
  // The view is hidden even when the texture could not be made.
  puzzleTableView_->setHidden(true);
}

void MultiplayerGame::puzzleTableSwitchToUIKit() {
  // Acts only on a hidden table, so this undoes the switch above and repeated calls do nothing.
  if (!puzzleTableView_ || !puzzle_ || !puzzle_->visible() || !puzzleTableView_->isHidden()) return;
  if (puzzleTableSprite_) {
    puzzleTableSprite_->removeFromParentAndCleanup(true);
    puzzleTableSprite_ = nullptr;
  }
  puzzleTableView_->setHidden(false);
  puzzleTableView_->reloadData();
}

void MultiplayerGame::puzzleTableHidden() {
  // Unlike the two switches, this hides both forms without checking the table's state or the
  // puzzle's visibility.
  if (puzzleTableSprite_) {
    puzzleTableSprite_->removeFromParentAndCleanup(true);
    puzzleTableSprite_ = nullptr;
  }
  if (puzzleTableView_) puzzleTableView_->setHidden(true);
}

// ---- Miniature

void MultiplayerGame::previewRender(const uint32_t* words, uint32_t count) {
  if (!previewNode_) return;
  // Redraws from scratch. c is the cell size and previewSize_ the board height, and y is flipped
  // because row 0 is at the top.
  previewNode_->removeAllChildrenWithCleanup(true);
  int32_t c = previewBlock_;
  uint32_t drawn = 0;
  // Undrawable words and missing sprites are skipped without counting towards kMaxPreviewBlocks.
  for (uint32_t i = 0; i < count && drawn < kMaxPreviewBlocks; ++i) {
    uint32_t w = words[i];
    if (!isDrawableBlock(w)) continue;
    int32_t length = static_cast<int32_t>(w & 3), key = static_cast<int32_t>((w >> 2) & 1);
    int32_t horizontal = static_cast<int32_t>((w >> 3) & 1);
    int32_t x = static_cast<int32_t>((w >> 8) & 15), y = static_cast<int32_t>((w >> 4) & 15);
    CCSprite* block = sprite(os::format("b0%d%d%d0_multi.png", length, key, horizontal));
    if (!block) continue;
    int32_t s = horizontal ? c * length : c;
    int32_t t = horizontal ? c : c * length;
    // Places the block by its centre. With c 10, a horizontal length-3 block at x 1, y 2 spans 30
    // by 10 and sits at (25, previewSize_ - 25).
    block->setPosition(CGPointMake(x * c + s / 2, previewSize_ - y * c - t / 2));
    previewNode_->addChild(block);
    ++drawn;
  }
}
