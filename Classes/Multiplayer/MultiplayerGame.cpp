/*
 * Runs one two-player match scene. It agrees a puzzle set with the opponent, plays that set
 * against a clock, mirrors the opponent's position and moves in a table and a miniature board, and
 * ends with a result dialog, a rematch or a lost-link alert. Everything goes through the
 * MatchManager, which carries the outgoing packets and calls back into this layer as its delegate;
 * incoming packets are checked through match_rules before they touch the opponent's side. state_
 * holds the phase (created, two-ready, playing, result, rematch-offered, gave-up), and most
 * handlers act only in certain phases. onStage_ is a shared flag that delayed and asynchronous
 * callbacks test, so they do nothing once the scene has left. The native puzzle table is swapped
 * for a rendered sprite whenever an overlay covers it.
 */
#include "Classes/Multiplayer/MultiplayerGame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/AppGlobals/PuzzleThumbnail.h"
#include "Classes/Config/Config.h"
#include "Classes/Game/Block.h"
#include "Classes/Game/Board.h"
#include "Classes/Game/DeviceClass.h"
#include "Classes/Game/PlayerProfile.h"
#include "Classes/Game/Puzzle.h"
#include "Classes/Game/Statistics.h"
#include "Classes/GameStateReport.h"
#include "Classes/Menu/MenuArt.h"
#include "Classes/Menu/QVMenu.h"
#include "Classes/Menu/ShadowText.h"
#include "Classes/Menu/SpriteManager.h"
#include "Classes/Menu/WaitingView.h"
#include "Classes/Multiplayer/GameServiceClient.h"
#include "Classes/Multiplayer/MatchManager.h"
#include "Classes/Multiplayer/MultiplayerResultDialog.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Storage/StorageController.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "engine/graphics/CCRenderTexture.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/EAGLView.h"
#include "os/Canvas.h"
#include "os/Clock.h"
#include "os/Image.h"
#include "os/Log.h"
#include "os/MainQueue.h"
#include "os/Text.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIImage.h"

namespace {

constexpr const char* kFont = "Helvetica-Bold";
constexpr const char* kPreviewCell = "PreviewCell";

// These are set before a scene is made and read by init in every scene made afterwards. When they
// are unset, init falls back to the shared manager, a random_device seed and the menu scene.
MatchManager* gManagerForNewScenes = nullptr;
std::function<uint32_t()> gSeedForNewScenes;
std::function<void()> gLeaveForNewScenes;

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
// Without app globals, the id itself is shown.
std::string localized(const std::string& id) { return globals() ? globals()->getLocalizeString(id) : id; }
void playSound(const char* name) {
  if (globals()) globals()->playSound(name);
}
CCSprite* sprite(const std::string& name) { return SpriteManager::sharedSpriteManager()->getSpriteFromName(name); }

void logEvent(const char* name, const char* event) {
  os::Value parameters = os::Value::dictionary({{"Event", os::Value(event)}});
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(name, parameters);
}

const match_rules::GamePuzzleCatalog& catalog() {
  static const match_rules::GamePuzzleCatalog games;
  return games;
}

bool pad() { return deviceClass() == DeviceClass::Tablet; }

// Where the own and the opponent's photo, marker and move count stand, across the screen.
double ownColumn() { return byDevice<double>(137, 55.25, 42.5, 42.5); }
double friendColumn() { return byDevice<double>(548, 221, 170, 170); }

// A Preview word as a block on the board that the miniature has art for: length 1 to 3 (the key block is a
// horizontal two), inside the six by six board.
bool isDrawableBlock(uint32_t w) {
  // Bits 0-1 hold the length, bit 2 the key, bit 3 horizontal, bits 4-7 y and bits 8-11 x. For
  // example, 0x32A is a horizontal two at x 3, y 2, and it passes because 3 + 2 ≤ 6.
  uint32_t length = w & 3, key = (w >> 2) & 1, horizontal = (w >> 3) & 1, x = (w >> 8) & 15, y = (w >> 4) & 15;
  if (length == 0) return false;
  if (key && (length != 2 || !horizontal)) return false;
  uint32_t wide = horizontal ? length : 1, high = horizontal ? 1 : length;
  // x and y are four bits wide, so values from 6 to 15 are rejected here.
  return x + wide <= 6 && y + high <= 6;
}

// One row of the puzzle table: the row image, the thumbnail, both markers and both move counts, drawn at once.
class PreviewCell final : public UIFastTableViewCell {
 public:
  static PreviewCell* cell() {
    return os::create<PreviewCell>(
        [](PreviewCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kPreviewCell); });
  }
  // Stores everything the row shows and redraws the whole cell.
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
    // Rows alternate between two backgrounds: even rows use puzzle_level01.png and odd rows
    // puzzle_level02.png.
    if (UIImage* back = UIImage::imageNamed(os::format("puzzle_level0%d.png", row_ % 2 + 1)))
      canvas.drawImage(back->image(), CGRectMake(0, 0, w, h));
    // The thumbnail is a square 2 points in from the row's top and bottom, centred across the row.
    double side = h - 4;
    if (thumbnail_) canvas.drawImage(thumbnail_->image(), CGRectMake((w - side) / 2, 2, side, side));
    double own = ownColumn(), other = friendColumn();
    // Each marker stands between its side's move count and the thumbnail.
    double arrow = h * 0.45;
    // The own marker starts 0.55 h to the right of the own count's centre. The opponent's marker
    // ends 0.55 h to the left of the opponent's count.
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
  static void drawCount(os::Canvas& canvas, int32_t moves, double centreX, double h) {
    std::string text = os::format("%d", moves);
    // Sized to fit the space between the marker and the thumbnail.
    double size = std::floor(h * 0.55);
    double room = h * 1.0;
    os::Ref<os::Font> font(os::Font::boldSystemFontOfSize(size * canvas.scale()));
    CGSize measured = font ? font->sizeWithString(text) : CGSizeMake(0, 0);
    double width = measured.width / canvas.scale();
    // The font shrinks one point at a time, never below 6, until the text fits in one row height.
    // Measuring is done in pixels and converted back to points; for example, a 29-point row starts
    // at size 15.
    while (font && width > room && size > 6) {
      size -= 1;
      font = os::Ref<os::Font>(os::Font::boldSystemFontOfSize(size * canvas.scale()));
      width = font->sizeWithString(text).width / canvas.scale();
    }
    drawText(canvas, text, CGPointMake(centreX - width / 2, (h - size * 1.2) / 2),
             UIFont::boldSystemFontOfSize(size), UIColor::whiteColor());
  }

  int32_t row_ = 0;
  os::Ref<UIImage> thumbnail_;
  bool ownHere_ = false, friendHere_ = false;
  int32_t ownMoves_ = 0, friendMoves_ = 0;
};

}  // namespace

// ---- Construction

CCScene* MultiplayerGame::scene() {
  CCScene* scene = CCScene::node();
  // If the layer cannot be made, the result is an empty scene rather than null.
  if (MultiplayerGame* layer = MultiplayerGame::node()) scene->addChild(layer);
  return scene;
}

MultiplayerGame* MultiplayerGame::node() { return os::create<MultiplayerGame>(); }

void MultiplayerGame::setMatchManagerForNewScenes(MatchManager* manager) { gManagerForNewScenes = manager; }
void MultiplayerGame::setRandomSeedForNewScenes(std::function<uint32_t()> seed) {
  gSeedForNewScenes = std::move(seed);
}
void MultiplayerGame::setLeaveToLobbyForNewScenes(std::function<void()> leave) {
  gLeaveForNewScenes = std::move(leave);
}

MultiplayerGame::~MultiplayerGame() {
  *onStage_ = false;
  // The manager's delegate is cleared only while it is still this scene, so a newer scene that
  // took over keeps its link.
  if (manager_ && manager_->delegate() == this) manager_->setDelegate(nullptr);
  // The table and the waiting view live in the GL view, outside the node tree, so they are removed
  // by hand. The data source and delegate are cleared first so the dying layer gets no further
  // calls.
  if (puzzleTableView_) {
    puzzleTableView_->setDataSource(nullptr);
    puzzleTableView_->setTableDelegate(nullptr);
    puzzleTableView_->removeFromSuperview();
  }
  if (waitingView_) waitingView_->removeFromSuperview();
}

bool MultiplayerGame::init() {
  if (!CCLayer::init()) return false;
  // Takes up the hooks set for new scenes. The seed feeds generator_, which decides both the draw
  // number and the puzzle set.
  manager_ = gManagerForNewScenes ? gManagerForNewScenes : MatchManager::sharedManager();
  if (gSeedForNewScenes) {
    generator_.seed(gSeedForNewScenes());
  } else {
    std::random_device device;
    generator_.seed(device());
  }
  leaveToLobby_ = gLeaveForNewScenes;
  // Claims before a start are measured from here: no time has passed for them.
  startedAt_ = os::mainClock().now();
  // A wall-clock start is kept as well, so matchElapsed can take the larger of the two readings.
  startedAtDate_ = os::currentDate().secondsSince1970;

  previewSize_ = pad() ? 144 : 114;
  previewBlock_ = pad() ? 24 : 19;
  setIsTouchEnabled(true);
  // Read before initPreview, which uses it to choose between the stake caption and "vs".
  currentBetHints_ = manager_->betHints();

  // The background is added first at z 0, so everything built after it draws on top.
  initBackground();
  initBoard();
  initPreview();
  initButtons();
  initPreviewTable();
  // The set is drawn and sent at once. The waiting view's time-out ends the match if the opponent
  // never answers.
  state_ = kStateCreated;
  sendLotPuzzles();
  showWaitingWithTimeOut(kWaitSeconds);
  // The miniature is not animating at the start, so no preview is held back.
  puzzleChanging_ = false;
  previewHeld_ = false;
  previewData_.clear();
  return true;
}

void MultiplayerGame::initBackground() {
  CGSize win = CCDirector::sharedDirector()->winSize();
  std::string name = byDevice<std::string>("multiplayer-gamebg-ipad.png", "multiplayer-gamebg-iphonex.png",
                                           "multiplayer-gamebg-568h.png", "multiplayer-gamebg.png");
  if (CCSprite* background = sprite(name)) {
    background->setPosition(CGPointMake(win.width / 2, win.height / 2));
    addChild(background, 0);
  }
}

void MultiplayerGame::initBoard() {
  double side = pad() ? 720 : 300;
  // A six by six board. The Ref adopts the created object instead of retaining it a second time.
  board_.adopt(os::createOwned<Board>([](Board* b) { return b->initWithColumn(6, 6); }));
  board_->setContentSize(CGSizeMake(side, side));
  // Without a puzzle node the scene still runs, and every later use of puzzle_ is guarded.
  Puzzle* puzzle = Puzzle::puzzleWithGame(this);
  if (!puzzle) return;
  puzzle_ = puzzle;
  puzzle->setContentSize(CGSizeMake(side, side));
  puzzle->setPosition(byDevice(CGPointMake(24, 100), CGPointMake(15, 244), CGPointMake(10, 93), CGPointMake(10, 49)));
  puzzle->setIsTouchEnabled(true);
  // Hidden until startGame. The table's sprite switches do nothing while the puzzle is hidden.
  puzzle->setVisible(false);
  addChild(puzzle, 1);
}

void MultiplayerGame::initPreview() {
  CGSize win = CCDirector::sharedDirector()->winSize();
  previewNode_ = CCNode::node();
  previewNode_->setContentSize(CGSizeMake(previewSize_, previewSize_));
  // receivePuzzleSolved uses the same positions as the miniature's home.
  previewNode_->setPosition(
      byDevice(CGPointMake(598, 844), CGPointMake(248, 559), CGPointMake(194, 400), CGPointMake(194, 357)));
  previewNode_->setVisible(false);
  addChild(previewNode_, 2);

  // The photos and the stake between them, above the puzzle table.
  profileNode_ = CCNode::node();
  profileNode_->setVisible(false);
  double photoY = win.height - byDevice<double>(38, 60, 24, 20);
  profileNode_->setPosition(CGPointMake(0, photoY));
  addChild(profileNode_, 2);
  // The placeholder texture is kept so requestPhotos can put it back and scale loaded photos to
  // its height.
  if (CCSprite* holder = sprite("profile_image.png")) profileHolderTex_ = holder->texture();
  double columns[2] = {ownColumn(), friendColumn()};
  int64_t tags[2] = {kOwnPhotoTag, kFriendPhotoTag};
  double photoWidth = 0;
  for (int i = 0; i < 2; ++i) {
    CCSprite* photo = sprite("profile_image.png");
    if (!photo) continue;
    photo->setPosition(CGPointMake(columns[i], 0));
    profileNode_->addChild(photo, 1, tags[i]);
    // Both photos come from one image, so the last width stands for both.
    photoWidth = photo->contentSize().width;
  }
  double middle = (columns[0] + columns[1]) / 2;
  // With a stake, the middle shows the per-round caption above the count; without one, it shows
  // "vs".
  if (currentBetHints_ >= 1) {
    ShadowText* title = ShadowText::textWithString(localized("hints_per_round"), kFont, pad() ? 16 : 8);
    title->setPosition(CGPointMake(middle, pad() ? 22 : 11));
    // A long caption is made smaller rather than run over the photos on either side.
    double room = columns[1] - columns[0] - photoWidth - (pad() ? 8 : 4);
    double width = title->contentSize().width;
    // For example, 100 points of room for a 125-point caption gives a scale of 0.8.
    if (width > room && room > 0) title->setScale(static_cast<float>(room / width));
    profileNode_->addChild(title, 1);
    // Starts at 0; startGame writes the real stake.
    hintPerRoundLabel_ = ShadowText::textWithString("0", kFont, pad() ? 28 : 14);
    hintPerRoundLabel_->setPosition(CGPointMake(middle, pad() ? -10 : -5));
    profileNode_->addChild(hintPerRoundLabel_, 1);
  } else {
    ShadowText* vs = ShadowText::textWithString(localized("vs"), kFont, pad() ? 28 : 14);
    vs->setPosition(CGPointMake(middle, 0));
    profileNode_->addChild(vs, 1);
  }

  // The timer frame in the button row, between the two buttons, scaled down where the row is narrow.
  timerBar_ = sprite("timebar.png");
  if (timerBar_) {
    double buttonsY = byDevice<double>(44, 154, 54, 26);
    // For example, on a 320-point-wide phone the room is 320 - 112 = 208, so a 260-wide frame is
    // scaled by 0.8. The frame is never scaled up.
    double room = win.width - 2 * (pad() ? 112 : 56);
    double width = timerBar_->contentSize().width;
    timerBar_->setScale(static_cast<float>(std::min(1.0, room / width)));
    timerBar_->setPosition(CGPointMake(win.width / 2, buttonsY));
    addChild(timerBar_, 2);
    timerProgress_ = sprite("timebar_progress.png");
    if (timerProgress_) {
      // Anchored at its left edge, so narrowing the texture rect empties the bar from the right.
      timerProgress_->setAnchorPoint(CGPointMake(0, 0));
      timerProgress_->setPosition(pad() ? CGPointMake(54, 12) : CGPointMake(34, 5));
      // The full rect is kept so gameSchedule can cut its width in proportion to the time left.
      rectProgress_ = timerProgress_->textureRect();
      timerProgress_->setVisible(false);
      timerBar_->addChild(timerProgress_, 1);
    }
  }
}

void MultiplayerGame::initButtons() {
  bool tablet = pad();
  exitButton_ = menu_art::imageItem(tablet ? "btn_multi_back-hd.png" : "btn_multi_back.png",
                                    tablet ? "btn_multi_back_selected-hd.png" : "btn_multi_back_selected.png", this,
                                    OS_SELECTOR(MultiplayerGame, exitButtonDidPress));
  resetButton_ = CCMenuItemImage::itemFromNormalImage(
      tablet ? "btn_reset-hd.png" : "btn_reset.png", tablet ? "btn_reset_selected-hd.png" : "btn_reset_selected.png",
      tablet ? "btn_reset_disabled-hd.png" : "btn_reset_disabled.png", this,
      OS_SELECTOR(MultiplayerGame, resetButtonDidPress));
  std::vector<CCMenuItem*> items;
  CGSize win = CCDirector::sharedDirector()->winSize();
  double y = byDevice<double>(44, 154, 54, 26);
  // The menu is placed at the window's centre, and the buttons sit symmetrically about it: exit at
  // -x, reset at +x.
  double x = win.width / 2 - (tablet ? 60 : 29);
  if (exitButton_) {
    exitButton_->setTag(kExitItemTag);
    exitButton_->setPosition(CGPointMake(-x, y));
    items.push_back(exitButton_);
  }
  if (resetButton_) {
    resetButton_->setPosition(CGPointMake(x, y));
    // Reset stays off until a move has been made; see updateMoveCount.
    resetButton_->setIsEnabled(false);
    items.push_back(resetButton_);
  }
  QVMenu* menu = os::create<QVMenu>([&](QVMenu* m) { return m->initWithItems(items); });
  if (!menu) return;
  menu->setPosition(CGPointMake(win.width / 2, 0));
  // Tagged so puzzleReady can find the menu and switch its touches.
  addChild(menu, 3, kButtonMenuTag);
}

CGRect MultiplayerGame::tableFrame() const {
  // Top-left origin, in points: the left column above the board, below the photos.
  CGSize win = CCDirector::sharedDirector()->winSize();
  // For example, on a tablet the table is 2 rows × 37 = 74 points high.
  double rows = pad() ? 2 : 3;
  double rowHeight = heightForRowAtIndexPath();
  double width = byDevice<double>(590, 240, 190, 190);
  double top = byDevice<double>(84, 100, 50, 41);
  (void)win;
  return CGRectMake(0, top, width, rows * rowHeight);
}

double MultiplayerGame::heightForRowAtIndexPath() const { return pad() ? 37 : 29; }

void MultiplayerGame::initPreviewTable() {
  UITableView* table = UITableView::tableViewWithStyle(tableFrame(), UITableViewStyle::Plain);
  if (!table) return;
  puzzleTableView_ = table;
  table->setBackgroundColor(UIColor::clearColor());
  table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  table->setRowHeight(heightForRowAtIndexPath());
  // The layer is its own data source and delegate. endGame and the destructor unset both again.
  table->setDataSource(this);
  table->setTableDelegate(this);
  // Hidden until startGame, so it never shows before the set is agreed.
  table->setHidden(true);
  // The table sits in the GL view, outside the node tree. The sprite switches below replace it
  // with a rendered picture while overlays are up.
  if (EAGLView* glView = CCDirector::sharedDirector()->openGLView()) glView->addSubview(table);
}

// ---- Set-up

void MultiplayerGame::sendLotPuzzles() {
  // The draw number comes from the generator before the set does, so a fixed seed repeats both, in
  // the same order.
  lotNumber_ = match_rules::drawNumber(manager_->puzzleCount(), generator_);
  genPuzzle();
  manager_->sendDataWithPackageType(kPackageLotPuzzles, encodeLotPuzzles({lotNumber_, mePuzzles_}));
}

void MultiplayerGame::genPuzzle() {
  std::optional<MPPuzzles> set = match_rules::generatePuzzles(manager_->puzzleCount(), catalog(), generator_);
  if (set) {
    mePuzzles_ = *set;
  } else {
    // Nothing to play: the opponent's set, if any, decides; otherwise the wait ends the match.
    mePuzzles_ = MPPuzzles{};
    // A draw of 0 marks a side without its own set. The same mark is set when a side adopts the
    // opponent's set.
    lotNumber_ = 0;
  }
  // The cached thumbnails belong to the previous set and would show the wrong puzzles.
  releaseThumbnails();
}

void MultiplayerGame::receiveLotPuzzles(const uint8_t* bytes, uint32_t length) {
  std::optional<MPLotPuzzles> lot = readLotPuzzles(bytes, length);
  // A packet that does not parse, or that carries an invalid draw, is dropped without any reply.
  if (!lot || !match_rules::isValidDrawNumber(lot->draw)) {
    os::log("Match puzzle set refused: not a valid draw");
    return;
  }
  // checkPuzzles returns a reason when it refuses a set and nothing when it accepts it.
  if (auto why = match_rules::checkPuzzles(lot->puzzles, catalog(), lot->draw == 0)) {
    os::log("Match puzzle set refused: %s", why->c_str());
    return;
  }
  // In the tutorial the own set is always kept and no draws are compared.
  bool tutorial = globals() && globals()->IsTutorialMultiplayerMode();
  match_rules::LotOutcome outcome = match_rules::LotOutcome::KeepOwn;
  if (!tutorial) {
    // Counts consecutive equal draws; any different draw resets the count to 0. settleLot gets the
    // count along with both player ids.
    equalDraws_ = lot->draw == lotNumber_ ? equalDraws_ + 1 : 0;
    std::string ownId = manager_->localPlayerId().value_or("");
    std::string peerId = manager_->friendPlayer() ? manager_->friendPlayer()->id : "";
    outcome = match_rules::settleLot(lotNumber_, lot->draw, equalDraws_, ownId, peerId);
  }
  // A fresh draw and set go out, and nothing else is done with this packet.
  if (outcome == match_rules::LotOutcome::DrawAgain) {
    sendLotPuzzles();
    return;
  }
  if (outcome == match_rules::LotOutcome::AdoptPeer) {
    // Adopting the opponent's set also marks this side with draw 0. That mark later decides which
    // side adopts again when both ask for a rematch at once.
    lotNumber_ = 0;
    mePuzzles_ = lot->puzzles;
    manager_->setPuzzleCount(mePuzzles_.puzzleCount);
  }
  // Covers both an empty own set that was kept and an empty set that was adopted.
  if (mePuzzles_.puzzleCount < 1) {
    endMatchWithoutSet("neither side has a puzzle set");
    return;
  }
  os::log("Match puzzle set: %s", match_rules::describePuzzles(mePuzzles_).c_str());
  releaseThumbnails();
  if (puzzleTableView_) puzzleTableView_->reloadData();
  // The set is agreed, but the start still waits on the ready exchange.
  checkGameReadyToStartGame();
}

void MultiplayerGame::endMatchWithoutSet(const char* why) {
  os::log("The match ends: %s", why);
  stopGameTimmer();
  closeWaitingWithReady(false);
  // Ends the match like a lost link; the alert is what takes the player out.
  manager_->disconnect();
  manager_->showLostConnect();
}

void MultiplayerGame::loadPuzzle() {
  // Clamped so an index past the set, or an empty set, never reaches beyond the puzzles. For
  // example, puzzleCurrent 5 in a five-puzzle set loads index 4, and an empty set loads index 0.
  int32_t i = std::clamp(meResult_.puzzleCurrent, 0, std::max(0, mePuzzles_.puzzleCount - 1));
  if (!puzzle_) return;
  // The old blocks go first, because sendPreview below reads the puzzle's children as the new
  // board.
  puzzle_->removeAllChildrenWithCleanup(true);
  puzzle_->loadPuzzle(mePuzzles_.puzzles[i], mePuzzles_.packs[i], 0, false);
  // Touch is switched back on, and the opponent gets the new board's miniature at once.
  puzzleReady(true);
  sendPreview();
}

// ---- Read-outs

int32_t MultiplayerGame::meSolvedPuzzleCount() {
  // Both sides are counted against the own set, which after the lot is the agreed one.
  return match_rules::solvedPuzzleCount(meResult_, meGameSolved_, mePuzzles_);
}
int32_t MultiplayerGame::friendSolvedPuzzleCount() {
  return match_rules::solvedPuzzleCount(friendResult_, friendGameSolved_, mePuzzles_);
}
int32_t MultiplayerGame::meTime() const { return match_rules::secondsUsed(meResult_, mePuzzles_); }
int32_t MultiplayerGame::friendTime() const { return match_rules::secondsUsed(friendResult_, mePuzzles_); }
int32_t MultiplayerGame::meMove() { return match_rules::movesOnSolved(meResult_); }
int32_t MultiplayerGame::friendMove() { return match_rules::movesOnSolved(friendResult_); }

// Packs both sides' results, solved flags, time-outs and the escape into one FightState, and
// match_rules decides the number from it.
int32_t MultiplayerGame::checkFightResult() {
  match_rules::FightState fight;
  fight.me = meResult_;
  fight.peer = friendResult_;
  fight.meSolved = meGameSolved_;
  fight.peerSolved = friendGameSolved_;
  fight.meTimeOut = meEndTime_;
  fight.peerTimeOut = friendEndTime_;
  fight.peerEscaped = friendEscape_;
  return match_rules::fightResult(fight);
}

// ---- Stage

void MultiplayerGame::onEnter() {
  CCLayer::onEnter();
  *onStage_ = true;
  // The opponent may have left while the preview still listened (its alert is up, or about to be).
  if (!isTutorialMultiplayerGame() && !manager_->matchStarted()) cancelStart("the opponent left before it began");
  // Registered only after the check, so the scene takes the manager's callbacks from here on.
  manager_->setDelegate(this);
}

void MultiplayerGame::cancelStart(const char* why) {
  // Works on the order of the state values: from playing on, it does nothing, and a second call is
  // ignored.
  if (startCancelled_ || state_ >= kStatePlaying) return;
  os::log("The match does not start: %s", why);
  // The flag also stops checkGameReadyToStartGame, so a late ready packet cannot start the match.
  startCancelled_ = true;
  // The lost-connection alert is what ends the scene: no waiting time-out that would raise another.
  stopGameTimmer();
  closeWaitingWithReady(false);
}

void MultiplayerGame::onEnterTransitionDidFinish() {
  CCLayer::onEnterTransitionDidFinish();
  // Ready is sent only once the scene is fully shown. The check then picks up a ready that arrived
  // from the opponent earlier.
  sendGameReady();
  checkGameReadyToStartGame();
}

void MultiplayerGame::onExit() {
  *onStage_ = false;
  // A message still queued through scheduleOnce is dropped. endGame then stops the clock and takes
  // the native views down.
  unschedule(OS_SELECTOR(MultiplayerGame, createMessage));
  if (manager_->delegate() == this) manager_->setDelegate(nullptr);
  endGame();
  CCLayer::onExit();
}

void MultiplayerGame::later(double seconds, std::function<void()> task) {
  // Only a weak reference is held, so a task does not run once the scene has left the stage or
  // been destroyed.
  std::weak_ptr<bool> stage = onStage_;
  os::dispatchMainAfter(seconds, [stage, task = std::move(task)] {
    std::shared_ptr<bool> alive = stage.lock();
    if (alive && *alive) task();
  });
}

void MultiplayerGame::leaveToLobby() {
  // An injected exit takes precedence over the menu scene.
  if (leaveToLobby_) return leaveToLobby_();
  menu_art::replaceWithMenuScene(12);
}

// ---- Start

void MultiplayerGame::checkGameReadyToStartGame() {
  if (startCancelled_) return;
  // Each call moves state_ one step through match_rules. The step from two-ready that would reach
  // playing starts the game instead of only storing the state.
  int32_t next = match_rules::advanceStartCondition(state_);
  if (next == kStatePlaying && state_ == kStateTwoReady) {
    // The opponent took the set this side drew for its rematch request.
    if (rematchAsked_) os::log("Match puzzle set: %s", match_rules::describePuzzles(mePuzzles_).c_str());
    startGame();
    return;
  }
  state_ = next;
}

void MultiplayerGame::startGame() {
  // The serial changes with every match, so showGameResult ignores a record load still pending
  // from the previous one.
  ++matchSerial_;
  rematchAsked_ = false;
  meResult_ = MPGameResult{};
  friendResult_ = MPGameResult{};
  // The opponent's seen progress starts over; otherwise notices from the last match would count
  // against this one.
  friendSeen_ = match_rules::PeerProgress{};
  surplusNoticeLogged_ = false;
  // The start times are taken again, so matchElapsed measures this match and not the scene's whole
  // life.
  startedAt_ = os::mainClock().now();
  startedAtDate_ = os::currentDate().secondsSince1970;
  requestPhotos();
  closeMessage();
  closeWaitingWithReady(false);
  startGameTimmer();
  if (puzzle_) puzzle_->setVisible(true);
  if (previewNode_) previewNode_->setVisible(true);
  if (profileNode_) profileNode_->setVisible(true);
  if (puzzleTableView_) {
    // Scrolled and reloaded before it is shown, so the first frame shows row 0 with fresh markers.
    scrollToRow(0, UITableViewScrollPosition::Top);
    puzzleTableView_->reloadData();
  }
  // puzzleTableSwitchToUIKit acts only on a hidden table over a visible board. The next line
  // covers the case where no sprite stood in for it.
  puzzleTableSwitchToUIKit();
  if (puzzleTableView_ && !puzzleTableSprite_) puzzleTableView_->setHidden(false);
  meEndTime_ = friendEndTime_ = false;
  meGameSolved_ = friendGameSolved_ = false;
  friendEscape_ = false;
  gaveUp_ = false;
  // The solved count is reset before loadPuzzle, because meResult_ was just reset to the first
  // puzzle.
  setSolvedPuzzleCount(0);
  loadPuzzle();
  // Set only once the puzzle is loaded. puzzleSolved and the packet handlers that require playing
  // ignore anything that arrives sooner.
  state_ = kStatePlaying;
  if (currentBetHints_ >= 1 && hintPerRoundLabel_) hintPerRoundLabel_->setString(os::format("%d", currentBetHints_));
  if (resetButton_) resetButton_->setIsEnabled(false);
  logEvent("Match Preview Menu", "Start Game");
}

void MultiplayerGame::requestPhotos() {
  std::weak_ptr<bool> stage = onStage_;
  // A load can finish after the scene has left, and the stage check drops it then. If the texture
  // cannot be made, the placeholder stays.
  auto show = [this, stage](int64_t tag, os::Ref<CCTexture2D>& slot, os::Image* image) {
    std::shared_ptr<bool> alive = stage.lock();
    if (!alive || !*alive || !image) return;
    os::Ref<CCTexture2D> texture;
    texture.adopt(os::createOwned<CCTexture2D>([&](CCTexture2D* t) { return t->initWithImage(image); }));
    if (!texture) return;
    slot = texture;
    auto* photo = profileNode_ ? dynamic_cast<CCSprite*>(profileNode_->getChildByTag(tag)) : nullptr;
    if (!photo) return;
    CGSize size = texture->contentSize();
    photo->setTexture(texture.get());
    photo->setTextureRect(CGRectMake(0, 0, size.width, size.height));
    double holder = profileHolderTex_ ? profileHolderTex_->contentSize().height : size.height;
    // Scaled to the placeholder's height; for example, a 256-high photo over a 64-high placeholder
    // gets a scale of 0.25.
    if (size.height > 0) photo->setScale(static_cast<float>(holder / size.height));
  };
  auto placeholder = [this](int64_t tag) {
    auto* photo = profileNode_ ? dynamic_cast<CCSprite*>(profileNode_->getChildByTag(tag)) : nullptr;
    if (!photo || !profileHolderTex_) return;
    CGSize size = profileHolderTex_->contentSize();
    photo->setTexture(profileHolderTex_.get());
    photo->setTextureRect(CGRectMake(0, 0, size.width, size.height));
    photo->setScale(1);
  };
  // Only a side without a loaded photo is asked again, so a rematch keeps the photos already
  // shown.
  if (!meProfileTex_) {
    placeholder(kOwnPhotoTag);
    // keep holds the scene alive until the callback, which stores the texture through it.
    os::Ref<MultiplayerGame> keep(this);
    GameServiceClient::sharedClient()->loadLocalPlayerPhoto(
        [keep, show](os::Image* image) mutable { show(kOwnPhotoTag, keep->meProfileTex_, image); });
  }
  if (!friendProfileTex_) {
    placeholder(kFriendPhotoTag);
    // The photo may come later (the tutorial's echo takes the player's own, which loads on the main queue).
    os::Ref<MultiplayerGame> keep(this);
    manager_->friendPlayerPhoto(
        [keep, show](os::Image* image) mutable { show(kFriendPhotoTag, keep->friendProfileTex_, image); });
  }
}

// ---- Clock

void MultiplayerGame::startGameTimmer() {
  // The clock runs for the set's time. The remaining time is copied into meResult_ so that it goes
  // out in the result packets.
  clock_.start(mePuzzles_.time);
  meResult_.remainingTime = clock_.remaining();
  if (timerBar_) timerBar_->setVisible(true);
  if (timerProgress_) {
    timerProgress_->setVisible(true);
    timerProgress_->setTextureRect(rectProgress_);
  }
  // Unscheduled first, so a restart never registers gameSchedule twice.
  unschedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
  schedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

void MultiplayerGame::pauseGameTimmer() {
  clock_.pause();
  unschedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

void MultiplayerGame::resumeGameTimer() {
  clock_.resume();
  // Resuming a clock that is not running leaves the tick unscheduled.
  if (clock_.running()) schedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

void MultiplayerGame::stopGameTimmer() {
  clock_.stop();
  unschedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

void MultiplayerGame::gameSchedule(float dt) {
  // tick answers true once the time has run out.
  bool ranOut = clock_.tick(dt);
  meResult_.remainingTime = clock_.remaining();
  if (!ranOut) {
    if (timerProgress_) {
      CGRect rect = rectProgress_;
      // For example, a 200-wide bar with a quarter of the time left is drawn 50 wide. The width
      // never drops below 1, so the rect is never empty.
      rect.size.width = std::max(rectProgress_.size.width * static_cast<double>(clock_.fraction()), 1.0);
      timerProgress_->setTextureRect(rect);
    }
    return;
  }
  if (timerBar_) timerBar_->setVisible(false);
  meEndTime_ = true;
  stopGameTimmer();
  // Own time-out is sent first. If the opponent has already run out, both sides are done and the
  // result shows at once; otherwise this side waits.
  sendEndTime();
  if (!friendEndTime_) {
    showWaitingWithTimeOut(kWaitSeconds);
  } else {
    showGameResult();
  }
}

// ---- Play

void MultiplayerGame::updateMoveCount() {
  int32_t current = meResult_.puzzleCurrent;
  // Keeps the write inside the kMaxMatchPuzzles slots of moveCount.
  if (current < 0 || current >= kMaxMatchPuzzles) return;
  // Capped at kMaxMoveCount before narrowing, so a very large count cannot turn negative.
  meResult_.moveCount[current] = static_cast<int32_t>(std::min<uint32_t>(moveCount_, match_rules::kMaxMoveCount));
  reloadRow(current);
  sendPuzzleMoveCount();
  sendPreview();
  // Reset is offered only while the current puzzle has moves to undo.
  if (resetButton_) resetButton_->setIsEnabled(moveCount_ != 0);
}

void MultiplayerGame::puzzleSolved() {
  // Ignored outside play and after the whole set is solved, so a late solve is never counted
  // twice.
  if (state_ != kStatePlaying || meGameSolved_) return;
  if (AppGlobals* g = globals()) {
    if (Statistics* stats = g->statistics()) {
      stats->updateStatWithName("moves.count");
      stats->increaseValueForStat("multiplayer.puzzles.count", true);
    }
    if (g->config() && g->config()->getState(15) >= 1)
      StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
  }
  moveCount_ = 0;
  int32_t previous = meResult_.puzzleCurrent;
  meResult_.puzzleCurrent += 1;
  playSound("solved.wav");
  // Past the last puzzle, puzzleCurrent is pinned to the count (for example, 3 in a three-puzzle
  // set), and that pinned value marks the whole set solved.
  if (meResult_.puzzleCurrent >= mePuzzles_.puzzleCount) {
    meResult_.puzzleCurrent = mePuzzles_.puzzleCount;
    meGameSolved_ = true;
    stopGameTimmer();
    sendGameSolved();
    // Waits for the opponent unless their time has already run out.
    if (!friendEndTime_) {
      showWaitingWithTimeOut(kWaitSeconds);
    } else {
      showGameResult();
    }
  } else {
    // Both rows are redrawn so the own marker moves from the solved puzzle to the next one.
    reloadRow(previous);
    reloadRow(meResult_.puzzleCurrent);
    scrollToRow(meResult_.puzzleCurrent, UITableViewScrollPosition::Middle);
    // Sent before loadPuzzle, whose sendPreview then shows the opponent the new board.
    sendPuzzleSolved();
    loadPuzzle();
    if (resetButton_) resetButton_->setIsEnabled(false);
  }
  logEvent("Multiplayer Game", "Puzzle Sovled");
}

void MultiplayerGame::puzzleReady(bool ready) {
  // Touches on the button menu, the board and the table are switched together.
  if (auto* menu = dynamic_cast<CCLayer*>(getChildByTag(kButtonMenuTag))) menu->setIsTouchEnabled(ready);
  if (puzzle_) puzzle_->setIsTouchEnabled(ready);
  if (puzzleTableView_) puzzleTableView_->setUserInteractionEnabled(ready);
}

// ---- Buttons

void MultiplayerGame::exitButtonDidPress(os::Object*) {
  playSound("click.wav");
  UIAlertView* alert = UIAlertView::alertWithTitle(
      localized("menu_multiplayer"), localized(currentBetHints_ >= 1 ? "mp_give_up_with_hint_desc" : "mp_give_up_desc"),
      this, {localized("dlg_yes"), localized("dlg_no")});
  alert->setTag(kAlertGiveUp);
  ask(alert);
}

void MultiplayerGame::resetButtonDidPress(os::Object*) {
  playSound("click.wav");
  UIAlertView* alert = UIAlertView::alertWithTitle(localized("menu_multiplayer"), localized("mp_reset_desc"), this,
                                                   {localized("dlg_yes"), localized("dlg_no")});
  alert->setTag(kAlertReset);
  ask(alert);
}

// Only one question is up at a time; an open one is dismissed before the new one shows.
void MultiplayerGame::ask(UIAlertView* question) {
  closeQuestion();
  question_ = question;
  question->show();
}

UIAlertView* MultiplayerGame::openQuestion() const {
  // A question counts as open while it is visible or waiting in the queue to show.
  return question_ && (question_->isVisible() || question_->isQueued()) ? question_.get() : nullptr;
}

void MultiplayerGame::closeQuestion() {
  // Once the board is locked (time out, set solved, result, leaving) neither answer means anything any more.
  if (question_) question_->dismiss();
  question_ = nullptr;
}

void MultiplayerGame::clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {
  // Index 0 is the yes button. "No", or a missing view, does nothing.
  if (buttonIndex != 0 || !alertView) return;
  if (alertView->tag() == kAlertGiveUp) {
    giveUp();
  } else if (alertView->tag() == kAlertReset && state_ == kStatePlaying && puzzle_) {
    puzzle_->restartPuzzle();
    moveCount_ = 0;
    // Goes through the usual update, so the opponent sees the count back at 0 and the reset button
    // turns off.
    updateMoveCount();
    logEvent("Multiplayer Game", "Reset Puzzle");
  }
}

void MultiplayerGame::recordPlayedAndLoseStake() {
  // gaveUp_ makes sure the give-up and the background paths never count a match twice.
  if (gaveUp_) return;
  gaveUp_ = true;
  // The Ref keeps the manager for the load's completion. The played count is added whether or not
  // the load succeeded.
  os::Ref<MatchManager> manager = manager_;
  manager->loadStoredRecordWithBlock([manager](bool) {
    manager->increaseMePlayed(1);
    manager->saveDataToFile();
    manager->updateDataToStorage();
  });
  if (currentBetHints_ >= 1) {
    if (PlayerProfile* profile = globals() ? globals()->currentProfile() : nullptr) {
      uint32_t held = profile->hintPoint();
      // Takes at most what is held; for example, 2 held with a stake of 3 leaves 0.
      profile->setHintPoint(held - std::min<uint32_t>(held, static_cast<uint32_t>(currentBetHints_)));
      profile->updateDatabase();
    }
  }
}

void MultiplayerGame::giveUp() {
  // The opponent hears the escape first, and the record and stake are settled before the scene is
  // taken down.
  sendEscape();
  recordPlayedAndLoseStake();
  state_ = kStateGaveUp;
  stopGameTimmer();
  os::Ref<MatchManager> manager = manager_;
  // endGame runs after 0.5 s and the lobby replaces the scene at 0.55 s, in that order. later()
  // drops both if the scene has already left.
  later(0.5, [this, manager] {
    endGame();
    manager->disconnect();
    logEvent("Multiplayer Game", "Give Up");
  });
  later(0.55, [this] { leaveToLobby(); });
}

// ---- End

void MultiplayerGame::showGameResult() {
  stopGameTimmer();
  // The board, any open question and the clock stop at once. The dialog itself waits for the
  // stored record to load.
  puzzleReady(false);
  closeQuestion();
  // The serial is captured so a completion from an earlier match can be recognised.
  uint64_t serial = matchSerial_;
  std::weak_ptr<bool> stage = onStage_;
  os::Ref<MultiplayerGame> keep(this);
  manager_->loadStoredRecordWithBlock([this, keep, stage, serial](bool) {
    std::shared_ptr<bool> alive = stage.lock();
    // A completion for an earlier match, or for a scene that has left, changes nothing.
    if (!alive || !*alive || serial != matchSerial_ || dialogResult_) return;
    // Only from playing or two-ready (a rematch wait). A second result once in the result state is
    // ignored, and so is a result after giving up.
    if (state_ != kStatePlaying && state_ != kStateTwoReady) return;
    state_ = kStateResult;
    closeWaitingWithReady(false);
    // The table becomes a sprite before the dialog is added on top of it.
    puzzleTableSwitchToSprite();
    MultiplayerResultDialog* dialog = MultiplayerResultDialog::dialogWithGame(this, manager_.get());
    if (!dialog) return;
    dialogResult_ = dialog;
    addChild(dialog, kResultDialogZ);
    // The opponent is already gone: no rematch to offer.
    if (!manager_->isConnect()) dialog->lostConnect();
    reportGameState("result");
  });
}

void MultiplayerGame::closeGameResultWithReady(bool ready) {
  if (dialogResult_) {
    dialogResult_->removeFromParentAndCleanup(true);
    dialogResult_ = nullptr;
  }
  if (ready) puzzleTableSwitchToUIKit();
}

void MultiplayerGame::endGame() {
  if (AppGlobals* g = globals()) {
    if (Statistics* stats = g->statistics()) stats->updateStatWithName("moves.count");
    if (g->config() && g->config()->getState(15) >= 1)
      StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
  }
  // Leaves no waiting view, clock or question behind.
  closeWaitingWithReady(false);
  stopGameTimmer();
  closeQuestion();
  // The native table is detached and the pointer cleared, so later switches, reloads and scrolls
  // find no table and do nothing.
  if (puzzleTableView_) {
    puzzleTableView_->setDataSource(nullptr);
    puzzleTableView_->setTableDelegate(nullptr);
    puzzleTableView_->removeFromSuperview();
    puzzleTableView_ = nullptr;
  }
  releaseThumbnails();
}

void MultiplayerGame::hideMatchElements() {
  puzzleTableHidden();
  if (puzzle_) puzzle_->setVisible(false);
  if (previewNode_) {
    previewNode_->setVisible(false);
    // The miniature's blocks are removed so the next match starts with an empty preview.
    previewNode_->removeAllChildrenWithCleanup(true);
  }
  if (profileNode_) profileNode_->setVisible(false);
  if (timerBar_) timerBar_->setVisible(false);
}

void MultiplayerGame::rematch() {
  // The end flags are cleared for both rematch paths.
  meEndTime_ = friendEndTime_ = false;
  meGameSolved_ = friendGameSolved_ = false;
  moveCount_ = 0;
  closeGameResultWithReady(false);
  hideMatchElements();
  // The opponent asked first: this side answers with its info and ready, and starts at once on the
  // set it received.
  if (state_ == kStateRematchOffered) {
    manager_->sendPlayerInfo();
    sendGameReady();
    startGame();
  } else if (state_ == kStateResult) {
    state_ = kStateTwoReady;
    // rematchAsked_ makes checkGameReadyToStartGame log the set when the opponent's ready starts
    // the match.
    rematchAsked_ = true;
    showWaitingWithTimeOut(kWaitSeconds);
    sendRematch();
  }
  logEvent("Multiplayer Game", "Rematch");
}

void MultiplayerGame::newMatch() {
  // The count is read before leaving, and the Ref keeps the manager for the calls that follow
  // leaveToLobby.
  int32_t count = manager_->puzzleCount();
  os::Ref<MatchManager> manager = manager_;
  leaveToLobby();
  manager->disconnect();
  manager->findMatchWithPuzzleCount(count);
  logEvent("Multiplayer Game", "Find New Match");
}

// ---- Waiting

void MultiplayerGame::showWaitingWithTimeOut(int32_t seconds) {
  // There is only one waiting view; a second call neither replaces it nor restarts its time-out.
  if (waitingView_) return;
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  // Falls back to the window size when there is no GL view, although the view is then never added.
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
  // The buttons and the timer are hidden and the board is locked while waiting.
  if (exitButton_) exitButton_->setVisible(false);
  if (resetButton_) resetButton_->setVisible(false);
  if (timerBar_) timerBar_->setVisible(false);
  puzzleReady(false);
  closeQuestion();
  puzzleTableSwitchToSprite();
  // A time-out below 1 second shows the view with no timer at all.
  if (seconds >= 1) {
    unschedule(OS_SELECTOR(MultiplayerGame, waitingTimeOut));
    scheduleOnce(OS_SELECTOR(MultiplayerGame, waitingTimeOut), static_cast<float>(seconds));
  }
}

void MultiplayerGame::closeWaitingWithReady(bool ready) {
  // With no view up, nothing happens, not even the unschedule.
  if (!waitingView_) return;
  unschedule(OS_SELECTOR(MultiplayerGame, waitingTimeOut));
  waitingView_->stopAnimating();
  waitingView_->removeFromSuperview();
  waitingView_ = nullptr;
  if (exitButton_) exitButton_->setVisible(true);
  if (resetButton_) resetButton_->setVisible(true);
  // The timer frame comes back only while own time has not run out.
  if (timerBar_) timerBar_->setVisible(!meEndTime_);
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
  manager_->disconnect();
  // If this side had finished its set or its time, the result follows, marked as a lost link;
  // otherwise only the alert is shown.
  if (meGameSolved_ || meEndTime_) {
    showGameResult();
    if (dialogResult_) dialogResult_->lostConnect();
  } else {
    manager_->showLostConnect();
  }
}

// ---- Messages

void MultiplayerGame::showFriendRematchMessage() {
  std::string text = localized("mp_rematch");
  std::string name = manager_->friendPlayerDisplayName();
  // The first %@ in the localized text is replaced by the opponent's name; text without a %@ is
  // shown as it is.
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

void MultiplayerGame::showMessage(std::vector<std::string> texts, int32_t icon) {
  playSound("click.wav");
  msgArray_ = std::move(texts);
  iconNum_ = icon;
  // When a message is already up, the new one is created a quarter second later. createMessage
  // removes whatever message is still there.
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
  // Only a rematch dialog is remembered, so dialogDidClose can tell an offer being taken from any
  // other message.
  rematchMessage_ = iconNum_ == MultiplayerMessageDialog::kIconRematch ? dialog : nullptr;
  addChild(dialog, kMessageZ, kMessageTag);
  puzzleTableSwitchToSprite();
}

MultiplayerMessageDialog* MultiplayerGame::messageDialog() const {
  return dynamic_cast<MultiplayerMessageDialog*>(const_cast<MultiplayerGame*>(this)->getChildByTag(kMessageTag));
}

void MultiplayerGame::closeMessage() {
  unschedule(OS_SELECTOR(MultiplayerGame, createMessage));
  if (MultiplayerMessageDialog* dialog = messageDialog()) {
    // Closed by the scene, not by the player: a rematch offer is not taken up by it.
    dialog->setDelegate(nullptr);
    if (dialog == rematchMessage_) rematchMessage_ = nullptr;
    dialog->dismissDialog();
  }
}

void MultiplayerGame::dialogDidClose(MultiplayerMessageDialog* dialog) {
  // An offer closed by the player starts the rematch only if the state is still rematch-offered.
  // Any other close brings the native table back, but only during play with no waiting view or
  // result up.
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
  // At most five thumbnails are cached. Rows outside the set or beyond the cache get none.
  if (row < 0 || row >= mePuzzles_.puzzleCount || row >= 5) return nullptr;
  if (!previewImage_[row]) {
    int32_t pack = mePuzzles_.packs[row], index = mePuzzles_.puzzles[row];
    std::string path = PuzzleThumbnail::path(pack, index, false);
    std::error_code error;
    double scale = CCDirector::sharedDirector()->contentScaleFactor();
    // A missing file is rendered first at the screen's scale and then loaded. Later calls use the
    // cache until releaseThumbnails empties it.
    if (!std::filesystem::exists(path, error)) PuzzleThumbnail::render(pack, index, false, scale);
    previewImage_[row] = UIImage::imageWithContentsOfFile(path);
  }
  return previewImage_[row].get();
}

UITableViewCell* MultiplayerGame::cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
  auto* cell = dynamic_cast<PreviewCell*>(tableView->dequeueReusableCellWithIdentifier(kPreviewCell));
  if (!cell) cell = PreviewCell::cell();
  int32_t row = static_cast<int32_t>(indexPath.row);
  // The move index is clamped to the five slots, while the markers compare the raw row.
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
  if (puzzleTableView_ && row >= 0 && row < mePuzzles_.puzzleCount)
    puzzleTableView_->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), position,
                                             position == UITableViewScrollPosition::Middle);
}

void MultiplayerGame::releaseThumbnails() {
  for (os::Ref<UIImage>& image : previewImage_) image = nullptr;
}

void MultiplayerGame::puzzleTableSwitchToSprite() {
  // Acts only while the table is shown over a visible board; otherwise there is nothing to
  // capture.
  if (!puzzleTableView_ || !puzzle_ || !puzzle_->visible() || puzzleTableView_->isHidden()) return;
  puzzleTableView_->reloadData();
  CGSize win = CCDirector::sharedDirector()->winSize();
  double scale = CCDirector::sharedDirector()->contentScaleFactor();
  // The texture is sized in points and the draw context in pixels; for example, a 320 × 480 window
  // at scale 2 is drawn into 640 × 960.
  auto width = static_cast<int32_t>(std::lround(win.width)), height = static_cast<int32_t>(std::lround(win.height));
  CCRenderTexture* picture = CCRenderTexture::renderTextureWithWidth(width, height);
  if (picture) {
    picture->beginWithClear(0, 0, 0, 0);
    {
      UIDrawContext context(win.width, win.height, static_cast<int32_t>(std::lround(win.width * scale)),
                            static_cast<int32_t>(std::lround(win.height * scale)));
      // The table as it stands on the screen, at its scroll offset.
      UIView* holder = puzzleTableView_->superview();
      UIDrawContext::State state = context.state();
      if (holder) {
        // The superview's origin in window coordinates places the table where it stands on the
        // screen.
        CGPoint at = holder->convertPointToView(CGPointZero, nullptr);
        state.origin = at;
      }
      context.setState(state);
      puzzleTableView_->drawTree(context);
    }
    picture->end();
    picture->setPosition(CGPointMake(win.width / 2, win.height / 2));
    // Only one picture is kept; an older one is replaced.
    if (puzzleTableSprite_) puzzleTableSprite_->removeFromParentAndCleanup(true);
    puzzleTableSprite_ = picture;
    addChild(picture, 2);
  }
  puzzleTableView_->setHidden(true);
}

void MultiplayerGame::puzzleTableSwitchToUIKit() {
  // The reverse switch acts only when the table is hidden over a visible board.
  if (!puzzleTableView_ || !puzzle_ || !puzzle_->visible() || !puzzleTableView_->isHidden()) return;
  if (puzzleTableSprite_) {
    puzzleTableSprite_->removeFromParentAndCleanup(true);
    puzzleTableSprite_ = nullptr;
  }
  puzzleTableView_->setHidden(false);
  // Reloaded on showing, so rows that changed while the sprite stood in are current.
  puzzleTableView_->reloadData();
}

void MultiplayerGame::puzzleTableHidden() {
  if (puzzleTableSprite_) {
    puzzleTableSprite_->removeFromParentAndCleanup(true);
    puzzleTableSprite_ = nullptr;
  }
  if (puzzleTableView_) puzzleTableView_->setHidden(true);
}

// ---- Miniature

void MultiplayerGame::previewRender(const uint32_t* words, uint32_t count) {
  if (!previewNode_) return;
  previewNode_->removeAllChildrenWithCleanup(true);
  int32_t c = previewBlock_;
  uint32_t drawn = 0;
  // At most kMaxPreviewBlocks blocks are drawn. Words that fail isDrawableBlock, or have no art,
  // are skipped and do not count.
  for (uint32_t i = 0; i < count && drawn < kMaxPreviewBlocks; ++i) {
    uint32_t w = words[i];
    if (!isDrawableBlock(w)) continue;
    int32_t length = static_cast<int32_t>(w & 3), key = static_cast<int32_t>((w >> 2) & 1);
    int32_t horizontal = static_cast<int32_t>((w >> 3) & 1);
    int32_t x = static_cast<int32_t>((w >> 8) & 15), y = static_cast<int32_t>((w >> 4) & 15);
    // The sprite name comes from length, key and orientation; for example, a horizontal two
    // without the key uses b02010_multi.png.
    CCSprite* block = sprite(os::format("b0%d%d%d0_multi.png", length, key, horizontal));
    if (!block) continue;
    int32_t s = horizontal ? c * length : c;
    int32_t t = horizontal ? c : c * length;
    // y is flipped because the board counts rows from the top. For example, on a phone (c 19, size
    // 114) a horizontal two at x 3, y 2 is centred at (76, 67).
    block->setPosition(CGPointMake(x * c + s / 2, previewSize_ - y * c - t / 2));
    previewNode_->addChild(block);
    ++drawn;
  }
}

// ---- Records out

void MultiplayerGame::sendPuzzleMoveCount() {
  // Clamped to the five slots, so after the last puzzle the last slot's count is sent.
  int32_t current = std::clamp(meResult_.puzzleCurrent, 0, 4);
  manager_->sendDataWithPackageType(kPackagePuzzleMoveCount,
                                    encodePuzzleMoveCount({current, meResult_.moveCount[current]}));
}

void MultiplayerGame::sendPreview() {
  std::vector<uint32_t> words;
  if (puzzle_) {
    CCArray* blocks = puzzle_->children();
    for (uint64_t i = 0; blocks && i < blocks->count() && words.size() < kMaxPreviewBlocks; ++i) {
      auto* block = dynamic_cast<::Block*>(static_cast<CCNode*>(blocks->objectAtIndex(i)));
      if (!block) continue;
      GridCell cell = block->gridPos();
      // Uses the layout that isDrawableBlock and previewRender read on the other side: length in
      // bits 0-1, goal in bit 2, orientation in bit 3, y in bits 4-7 and x in bits 8-11.
      uint32_t word = (static_cast<uint32_t>(cell.y) << 4) | (static_cast<uint32_t>(cell.x) << 8) |
                      ((block->orient() ? 1u : 0u) << 3) | ((block->goal() ? 1u : 0u) << 2) |
                      (static_cast<uint32_t>(block->length()) & 3);
      words.push_back(word);
    }
  }
  manager_->sendDataWithPackageType(kPackagePreview, encodePreview(words));
}

void MultiplayerGame::sendGameReady() { manager_->sendDataWithPackageType(kPackageGameReady, nullptr, 0); }
void MultiplayerGame::sendPuzzleSolved() { manager_->sendDataWithPackageType(kPackagePuzzleSolved, nullptr, 0); }
void MultiplayerGame::sendEscape() { manager_->sendDataWithPackageType(kPackageEscape, nullptr, 0); }

void MultiplayerGame::sendGameSolved() {
  // The player info goes out before each of the three result packets.
  manager_->sendPlayerInfo();
  manager_->sendDataWithPackageType(kPackageGameSolved, encodeGameResult(meResult_));
}

void MultiplayerGame::sendGameResult() {
  manager_->sendPlayerInfo();
  manager_->sendDataWithPackageType(kPackageGameResult, encodeGameResult(meResult_));
}

void MultiplayerGame::sendEndTime() {
  manager_->sendPlayerInfo();
  manager_->sendDataWithPackageType(kPackageEndTime, encodeGameResult(meResult_));
}

void MultiplayerGame::sendRematch() {
  manager_->sendPlayerInfo();
  // A new set is drawn for the rematch and sent with the request. Drawing it replaces mePuzzles_
  // and clears the thumbnails.
  genPuzzle();
  manager_->sendDataWithPackageType(kPackageRematch, encodePuzzles(mePuzzles_));
}

// ---- Records in

uint32_t MultiplayerGame::implementedMatchOperations() const {
  // Tells the manager which optional delegate calls this scene answers.
  return kMatchHandleAppStop | kMatchHandleLostConnect | kMatchLostConnect | kMatchReceiveFriendInfo |
         kMatchReceiveMaxBetHints | kMatchReceiveGameData;
}

void MultiplayerGame::matchReceiveGameDataWithPackageType(uint8_t type, const uint8_t* bytes, uint32_t length) {
  switch (type) {
    case kPackageLotPuzzles: return receiveLotPuzzles(bytes, length);
    case kPackagePuzzleMoveCount: return receivePuzzleMoveCount(bytes, length);
    case kPackagePreview: return receivePreview(bytes, length);
    case kPackageGameReady: return receiveGameReady(bytes, length);
    case kPackagePuzzleSolved: return receivePuzzleSolved(bytes, length);
    case kPackageGameSolved: return receiveGameSolved(bytes, length);
    case kPackageGameResult: return receiveGameResult(bytes, length);
    case kPackageEndTime: return receiveEndTime(bytes, length);
    case kPackageRematch: return receiveRematch(bytes, length);
    case kPackageEscape: return receiveEscape(bytes, length);
    // Unknown packet types are ignored.
    default: return;
  }
}

void MultiplayerGame::receivePuzzleMoveCount(const uint8_t* bytes, uint32_t length) {
  std::optional<MPPuzzleMoveCount> count = readPuzzleMoveCount(bytes, length);
  // Only the puzzle the opponent is on changes; anything else is not its progress.
  if (!count || state_ != kStatePlaying || !match_rules::takeMoveNotice(friendSeen_, *count, mePuzzles_)) return;
  // Both the old row and the new one are redrawn so the opponent's marker moves.
  int32_t old = friendResult_.puzzleCurrent;
  friendResult_.puzzleCurrent = count->index;
  friendResult_.moveCount[count->index] = count->moves;
  reloadRow(old);
  if (old != count->index) reloadRow(count->index);
}

void MultiplayerGame::receivePreview(const uint8_t* bytes, uint32_t length) {
  std::optional<std::vector<uint32_t>> words = readPreview(bytes, length);
  if (!words) return;
  // While the solved animation runs, only the first preview is kept. It is drawn when the
  // miniature slides back in, and later ones are dropped.
  if (puzzleChanging_) {
    if (!previewHeld_) {
      previewData_ = *words;
      previewHeld_ = true;
    }
    return;
  }
  previewRender(words->data(), static_cast<uint32_t>(words->size()));
}

void MultiplayerGame::receiveGameReady(const uint8_t*, uint32_t) { checkGameReadyToStartGame(); }

void MultiplayerGame::receivePuzzleSolved(const uint8_t*, uint32_t) {
  // One notice for each puzzle before the last counts; the rest cost nothing but one log line a match.
  if (state_ != kStatePlaying || !match_rules::takeSolvedNotice(friendSeen_, mePuzzles_)) {
    if (!surplusNoticeLogged_) {
      surplusNoticeLogged_ = true;
      os::log("Match PuzzleSolved dropped: more than the set's puzzles (this match logs it once)");
    }
    return;
  }
  // From here the miniature animates: a "solved" label rises and fades, and the blocks fade out.
  // The node then slides left, jumps to the right edge and slides back home.
  if (!previewNode_) return;
  puzzleChanging_ = true;
  float half = previewSize_ / 2.0f;
  CGPoint at = previewNode_->position();
  CCLabelTTF* label = CCLabelTTF::labelWithString(localized("mp_solved"), kFont, pad() ? 28 : 14);
  if (label) {
    label->setAnchorPoint(CGPointMake(0.5, 0.5));
    label->setPosition(CGPointMake(at.x + half, at.y + half));
    addChild(label, 4);
    label->runAction(CCSequence::actions({CCMoveBy::actionWithDuration(0.3f, CGPointMake(0, half)),
                                          CCFadeOut::actionWithDuration(0.2f),
                                          CCCallBlockN::actionWithBlock([](CCNode* node) {
                                            node->removeFromParentAndCleanup(true);
                                          })}));
  }
  CCArray* blocks = previewNode_->children();
  for (uint64_t i = 0; blocks && i < blocks->count(); ++i)
    static_cast<CCNode*>(blocks->objectAtIndex(i))->runAction(CCFadeOut::actionWithDuration(0.2f));
  CGSize win = CCDirector::sharedDirector()->winSize();
  CGPoint home = byDevice(CGPointMake(598, 844), CGPointMake(248, 559), CGPointMake(194, 400), CGPointMake(194, 357));
  // Any slide still running is stopped and the node put back home, so each solve starts from the
  // same place.
  previewNode_->stopAllActions();
  previewNode_->setPosition(home);
  // The sequence is a 0.5 s pause, 0.3 s out, a jump and redraw, then 0.3 s back. Only after that
  // does puzzleChanging_ clear, so live previews draw again.
  previewNode_->runAction(CCSequence::actions(
      {CCDelayTime::actionWithDuration(0.5f), CCMoveBy::actionWithDuration(0.3f, CGPointMake(-previewSize_, 0)),
       CCCallBlock::actionWithBlock([this, win, home, half] {
         previewNode_->setPosition(CGPointMake(win.width + half, home.y));
         previewNode_->removeAllChildrenWithCleanup(true);
         if (previewHeld_) previewRender(previewData_.data(), static_cast<uint32_t>(previewData_.size()));
       }),
       CCMoveTo::actionWithDuration(0.3f, home), CCCallBlock::actionWithBlock([this] {
         puzzleChanging_ = false;
         previewHeld_ = false;
         previewData_.clear();
       })}));
}

bool MultiplayerGame::applyFriendResult(const uint8_t* bytes, uint32_t length, match_rules::Claim claim,
                                        const char* what) {
  std::optional<MPGameResult> result = readGameResult(bytes, length);
  if (!result) {
    os::log("Match %s refused: not a valid result", what);
    return false;
  }
  double elapsed = matchElapsed();
  // The claim is checked against the agreed set, the progress seen so far and the elapsed time. A
  // refusal leaves the opponent's side untouched.
  if (auto why = match_rules::checkClaim(claim, *result, mePuzzles_, friendSeen_, catalog(), elapsed)) {
    os::log("Match %s refused after %.1f s: %s", what, elapsed, why->c_str());
    return false;
  }
  friendResult_ = *result;
  // The claimed position becomes the seen progress, so later notices are measured from it.
  friendSeen_.solved = result->puzzleCurrent;
  return true;
}

double MultiplayerGame::matchElapsed() const {
  double byClock = os::mainClock().now() - startedAt_;
  double byDate = os::currentDate().secondsSince1970 - startedAtDate_;
  // Takes the larger of the steady clock and the wall clock, so a step back in either reading
  // cannot shorten the elapsed time.
  return std::max(byClock, byDate);
}

void MultiplayerGame::receiveGameSolved(const uint8_t* bytes, uint32_t length) {
  if (!applyFriendResult(bytes, length, match_rules::Claim::GameSolved, "GameSolved")) return;
  friendGameSolved_ = true;
  // Own result goes back unless own time already ran out, in which case the end-time packet
  // already carried it.
  if (!meEndTime_) sendGameResult();
  showGameResult();
}

void MultiplayerGame::receiveGameResult(const uint8_t* bytes, uint32_t length) {
  if (applyFriendResult(bytes, length, match_rules::Claim::GameResult, "GameResult")) showGameResult();
}

void MultiplayerGame::receiveEndTime(const uint8_t* bytes, uint32_t length) {
  if (!applyFriendResult(bytes, length, match_rules::Claim::EndTime, "EndTime")) return;
  friendEndTime_ = true;
  // The result shows only once this side is done as well; otherwise play goes on.
  if (meEndTime_ || meGameSolved_) {
    closeWaitingWithReady(false);
    showGameResult();
  }
}

void MultiplayerGame::receiveRematch(const uint8_t* bytes, uint32_t length) {
  // Accepted only after a result, or while waiting for the answer to this side's own request.
  if (state_ != kStateTwoReady && state_ != kStateResult) return;
  std::optional<MPPuzzles> set = readPuzzles(bytes, length);
  std::optional<std::string> why = set ? match_rules::checkPuzzles(*set, catalog(), false)
                                       : std::optional<std::string>("not a valid set");
  if (why) {
    os::log("Match rematch refused: %s", why->c_str());
    return;
  }
  if (state_ == kStateTwoReady) {
    // Both asked at once: the side that adopted the set before adopts again.
    if (lotNumber_ == 0) mePuzzles_ = *set;
    os::log("Match puzzle set: %s", match_rules::describePuzzles(mePuzzles_).c_str());
    releaseThumbnails();
    startGame();
    return;
  }
  // The offered set replaces the own one at once. The offer is shown only if enough hints are held
  // for the current stake; otherwise it gets no answer here.
  mePuzzles_ = *set;
  os::log("Match puzzle set: %s", match_rules::describePuzzles(mePuzzles_).c_str());
  releaseThumbnails();
  PlayerProfile* profile = globals() ? globals()->currentProfile() : nullptr;
  int64_t held = profile ? profile->hintPoint() : 0;
  if (currentBetHints_ <= held) {
    state_ = kStateRematchOffered;
    showFriendRematchMessage();
  }
}

// Only recorded here. It decides the fight result and the lost-link handling later.
void MultiplayerGame::receiveEscape(const uint8_t*, uint32_t) { friendEscape_ = true; }

void MultiplayerGame::matchReceiveMaxBetHints() {
  // Refreshes the next-round stake shown in the result dialog.
  if (dialogResult_) dialogResult_->updateBetHintsNextRound();
}

bool MultiplayerGame::matchHandleAppStop() {
  // With the result up, the link counts as gone and the rematch is withdrawn.
  if (dialogResult_) {
    showFriendLoseConnectMessage();
    dialogResult_->lostConnect();
    return false;
  }
  if (state_ == kStatePlaying) {
    // Leaving a running match gives it up: the opponent hears it before the link closes.
    sendEscape();
    recordPlayedAndLoseStake();
    state_ = kStateGaveUp;
  }
  // Covers the phases before play, because cancelStart itself does nothing from playing on.
  // Answering false makes appStop disconnect and show the alert.
  cancelStart("the application left for the background");
  closeWaitingWithReady(false);
  stopGameTimmer();
  return false;
}

bool MultiplayerGame::matchHandleLostConnect() {
  // Answers true where the scene takes the loss itself, and false where it leaves the loss to the
  // manager.
  switch (state_) {
    case kStateResult:
    case kStateRematchOffered:
      // No second notice is shown when the opponent has already escaped.
      if (!friendEscape_) showFriendLoseConnectMessage();
      if (dialogResult_) dialogResult_->lostConnect();
      return true;
    case kStateTwoReady:
      cancelStart("the opponent left");
      closeWaitingWithReady(false);
      return false;
    case kStatePlaying: {
      if (manager_->lastLoss() == MatchManager::Loss::OwnLinkLost) {
        // Our own link is gone: the opponent may still be playing, so this side claims nothing.
        pauseGameTimmer();
        closeWaitingWithReady(false);
        closeMessage();
        return false;
      }
      if (meGameSolved_) {
        showGameResult();
        closeWaitingWithReady(false);
        return true;
      }
      // For example, a 180-second set with 150 seconds left gives 30 seconds elapsed.
      float elapsed = mePuzzles_.time - clock_.remaining();
      // The opponent counts as escaped if it sent an escape, if this side has solved at least one
      // puzzle, or if the elapsed time has passed the threshold. Otherwise the clock pauses and
      // nothing is claimed.
      if (friendEscape_ || meResult_.puzzleCurrent >= 1 || elapsed > match_rules::escapeThreshold(mePuzzles_)) {
        friendEscape_ = true;
        showGameResult();
        closeWaitingWithReady(false);
        return true;
      }
      pauseGameTimmer();
      closeWaitingWithReady(false);
      closeMessage();
      return false;
    }
    default:
      cancelStart("the opponent left");
      stopGameTimmer();
      closeWaitingWithReady(false);
      closeMessage();
      return false;
  }
}

void MultiplayerGame::matchLostConnect() {
  // Reached once the player has dismissed the lost-connection alert: the scene is torn down before
  // it is left.
  endGame();
  leaveToLobby();
}
