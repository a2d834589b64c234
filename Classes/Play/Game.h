#pragma once
// The solo play scene: one layer on which the player solves the puzzles of the relax, challenge and daily modes.
// It builds its background and theme art, the button bar, the labels, the board and the puzzle node; lays them out
// for the mode each time it enters the stage; and moves through the puzzles that the current profile names:
// starting a puzzle, the previous and next arrows, undo, reset, the one-second puzzle clock, the pause board, the
// slide from a solved puzzle to the next one, the confirmations that guard these actions, the daily-reminder
// opt-in and leaving the scene.
//
// The puzzle on screen is always the profile's current mode, pack and puzzle; the scene writes the profile each time
// the player moves on. No position of a puzzle in progress is kept: a later visit starts it again.
//
// Node tree (layer tag 99 in its scene): background z 0; exit marker z 0 (tag 20481, the puzzle's); top panel z 1;
// at z 2, in this order, the theme overlay, the three stars, the button menu (tag 4097), the labels 4111-4116 and
// the puzzle node; the stamp and every dialog at z 20 (the pause board tag 4098, the result dialog 4099).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "Classes/Puzzle/GameBase.h"
#include "Classes/Widgets/DialogParent.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/ui/UIAlertView.h"

class CCMenuItem;
class CCMenuItemSprite;
class CCMenuItemToggle;
class QVMenu;
class CCScene;
class CCSprite;

class Game : public GameBase, public DialogParent, public UIAlertViewDelegate {
 public:
  // Node tags.
  static constexpr int64_t kLayerTag = 99;
  static constexpr int64_t kMenuTag = 4097;
  static constexpr int64_t kPauseDialogTag = 4098;
  static constexpr int64_t kResultDialogTag = 4099;
  static constexpr int64_t kHintToggleTag = 4109;
  static constexpr int64_t kMovesTitleTag = 4111;
  static constexpr int64_t kMoveCountTag = 4112;
  static constexpr int64_t kRecordTag = 4113;
  static constexpr int64_t kPuzzleTitleTag = 4114;
  static constexpr int64_t kPuzzleNumberTag = 4115;
  static constexpr int64_t kPackNameTag = 4116;
  // The widest the pack's name is drawn, in points: the inside of the puzzle's box on the panel.
  static constexpr double kPackNameWidthPhone = 98;
  static constexpr double kPackNameWidthTablet = 204;
  static constexpr int64_t kHintOnLabelTag = 4117;
  static constexpr int64_t kHintCountLabelTag = 4118;
  static constexpr int64_t kExitMarkerTag = 20481;
  // Alert tags.
  static constexpr int64_t kAlertNextPuzzle = 4100;
  static constexpr int64_t kAlertPreviousPuzzle = 4101;
  static constexpr int64_t kAlertResetWithHint = 4103;
  static constexpr int64_t kAlertReset = 4104;
  static constexpr int64_t kAlertUndoPastHint = 4105;
  static constexpr int64_t kAlertHintOff = 4106;
  static constexpr int64_t kAlertPreviousWithHint = 4107;
  static constexpr int64_t kAlertNextWithHint = 4108;
  static constexpr int64_t kAlertHintConfirm = 4119;

  // A new scene holding one new play layer (tag 99); callers replace the running scene with it through a fade.
  static CCScene* scene();
  static Game* node();

  // Builds the scene and starts the profile's puzzle; a subclass that builds itself stops after the layer set-up.
  bool init() override;
  // The construction steps, in init's order.
  virtual void initBackground();
  virtual void initButtons();
  virtual void initLabels();
  virtual void initBoard();
  // Makes, sizes and places the puzzle node; the caller owns the one reference answered.
  virtual Puzzle* initPuzzle(CGSize size, CGPoint position);
  // "5y-" before the name with theme 8 outside daily mode, else the name.
  std::string getThemeButton(const std::string& name) const;
  // Lays the scene out for the current mode (and theme).
  void onEnter() override;
  // Stops the layer, saves the statistics when syncing, closes the pause board.
  void onExit() override;

  // --- Puzzle flow ---
  void startPuzzle() override;
  // The profile names the next puzzle (wrapping to the next pack, and from the last pack to pack 0); written.
  bool nextPuzzle();
  // The profile names the previous puzzle; false at the first puzzle of a pack (no wrap backwards).
  bool previousPuzzle();
  void prevPuzzleButtonDidPress(os::Object* sender);
  void nextPuzzleButtonDidPress(os::Object* sender);
  void pauseButtonDidPress(os::Object* sender);
  void undoButtonDidPress(os::Object* sender);
  void undoMove();
  void resetButtonDidPress(os::Object* sender) override;
  void restartPuzzle();
  // --- Hints ---
  // The toggle's action: it has already moved on one item (1 after a press while off, 2 while on). Item 1 asks
  // alert 4119 when a point is left, else goes back to item 0; any other item runs hintProcess.
  virtual void hintButtonDidPress(os::Object* sender);
  // Item 2: asks alert 4106. Item 1 with a point: the hint starts, one point spent and the profile written. Then
  // updateHintButton.
  void hintProcess();
  // The toggle on item 1 while the puzzle's hint is on, else item 0; the "||" label and the points label.
  virtual void updateHintButton();
  // Shows the alert of that tag that guards leaving the hint (4105 to 4108).
  virtual void deactivateHintWithDialog(int64_t tag);
  // The answers of the hint alerts 4103, 4105, 4106 and 4119.
  void hintAlertClicked(int64_t tag, int64_t buttonIndex);
  // Undoes the last move and solves again from there; no point spent.
  void undoAndSolveAgain();
  // Puts every block back and solves again from the start, the menu taking touches meanwhile; no point spent.
  void restartWithHintKept();
  // The toggle's label text and scale for a number of points.
  static std::string hintCountText(uint32_t points);
  static float hintCountScale(uint32_t points);

  // --- Solve handling ---
  // The bookkeeping of a solve, once: record, counters, streaks, achievements, stars and the result dialog.
  void puzzleSolved() override;
  // Counts a first solve and reports the achievements of the first-solve counters; true when it reported one.
  bool achievementsCheckForPuzzle(uint32_t puzzle, uint32_t pack, uint32_t mode);
  // The three star streaks and the perfect-solve counter after a rated solve.
  static void countRank(int32_t rank, bool newRecord);

  // --- Hooks ---
  void updateMoveCount() override;
  void startTimer() override;
  void stopTimer() override;
  void puzzleTimer(float dt);
  // The button menu and the puzzle node take touches, or not, together.
  void puzzleReady(bool ready) override;

  // --- From a solved puzzle to the next ---
  void previousPuzzleMoveOut() override;
  void nextPuzzleMoveIn();
  void puzzleReady();
  // Offers the daily-reminder opt-in once, when wantsOptIn says so and the dialog can be made.
  void optInNotification();
  // Reminders off, never offered, and at least 3 daily or 7 pack solves counted.
  static bool wantsOptIn();

  // --- Alerts ---
  // A shown platform alert of the confirmation table with this scene as its delegate.
  void showAlert(int64_t tag);
  void clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) override;

  // --- Properties and parts ---
  uint32_t timeCount() const { return timeCount_; }
  void setTimeCount(uint32_t count) { timeCount_ = count; }
  bool useHint() const { return useHint_; }
  void setUseHint(bool value) { useHint_ = value; }
  bool isShowMenuDialog() const { return isShowMenuDialog_; }
  void setIsShowMenuDialog(bool value) override { isShowMenuDialog_ = value; }
  uint64_t puzzleNo() const { return mPuzzleNo; }
  uint64_t packNo() const { return mPackNo; }
  uint64_t bestMove() const { return mBestMove; }
  CCSprite* seal() const { return seal_.get(); }
  CCSprite* topui() const { return topui_.get(); }
  CCSprite* star(int index) const { return stars_[index].get(); }
  // Puts the pack's name on its row (where onEnter placed the rows), or below it as far as the name's box must go to
  // clear the stars' boxes: a name whose letters reach high above its line (the marks of Thai) is measured, never
  // drawn under them. Again whenever the name changes.
  void layOutPackName();
  CCMenuItemSprite* larrow() const { return larrow_.get(); }
  CCMenuItemSprite* rarrow() const { return rarrow_.get(); }
  CCMenuItemSprite* undoButton() const { return undoButton_.get(); }
  CCMenuItemSprite* resetButton() const { return resetButton_.get(); }
  // The board's origin on this device (where initBoard put the puzzle node).
  static CGPoint boardOrigin();

 protected:
  ~Game() override;
  // A tutorial layer builds itself after the layer set-up.
  virtual bool buildsItself() const { return false; }

  // --- Pieces of the button row ---
  // The image name of a button on this device ("-hd" on tablets) and theme.
  std::string buttonImage(const std::string& base) const;
  // The hint toggle (tag 4109) calling `selector`: the normal, pressed and disabled pictures, each one picture for
  // both looks; the first two carry the count label (tags 4118 and 4117) showing `count`.
  CCMenuItemToggle* hintToggleItem(const std::string& count, os::Selector selector);
  // A button of the row, its x from the centre and the name of its Christmas cap.
  struct RowButton {
    CCMenuItem* item;
    double x;
    const char* cap;
  };
  // Puts the buttons that exist on the row of this device and, with the Christmas theme shown, caps them.
  void placeButtonRow(std::initializer_list<RowButton> buttons);
  // A button menu of the items that exist, at the bottom centre of the window, added at z 2 under the tag.
  QVMenu* addButtonMenu(std::initializer_list<CCMenuItem*> items, int64_t tag);
  // Whether the current profile plays daily puzzles, and the theme that shows (0 in daily mode).
  static bool dailyMode();
  static int32_t shownTheme();

  os::Ref<CCSprite> seal_;
  os::Ref<CCSprite> topui_;
  std::array<os::Ref<CCSprite>, 3> stars_;
  std::optional<CGPoint> packNameRow_;  // where onEnter placed the pack's name
  os::Ref<CCMenuItemSprite> larrow_;
  os::Ref<CCMenuItemSprite> rarrow_;
  os::Ref<CCMenuItemSprite> undoButton_;
  os::Ref<CCMenuItemSprite> resetButton_;
  uint32_t timeCount_ = 0;
  bool useHint_ = false;
  bool isShowMenuDialog_ = false;
  uint64_t mPuzzleNo = 0;
  uint64_t mPackNo = 0;
  uint64_t mBestMove = 0;
};
