#include "Classes/Match/MultiplayerGame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MultiplayerGameShared.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/QVMenu.h"
#include "Classes/Widgets/ShadowText.h"
#include "Classes/Widgets/SpriteManager.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/EAGLView.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/media/Canvas.h"
#include "os/media/Image.h"
#include "os/media/Text.h"
#include "os/ui/UIDrawContext.h"

using namespace multiplayer_game;

namespace {

MatchManager* gManagerForNewScenes = nullptr;
std::function<uint32_t()> gSeedForNewScenes;
std::function<void()> gLeaveForNewScenes;

}  // namespace

// ---- Construction

CCScene* MultiplayerGame::scene() {
  CCScene* scene = CCScene::node();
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
  if (manager_ && manager_->delegate() == this) {
    manager_->setDelegate(nullptr);
    manager_->setAheadWriteFailed(nullptr);
  }
  if (puzzleTableView_) {
    puzzleTableView_->setDataSource(nullptr);
    puzzleTableView_->setTableDelegate(nullptr);
    puzzleTableView_->removeFromSuperview();
  }
  if (waitingView_) waitingView_->removeFromSuperview();
}

bool MultiplayerGame::init() {
  if (!CCLayer::init()) return false;
  manager_ = gManagerForNewScenes ? gManagerForNewScenes : MatchManager::sharedManager();
  if (gSeedForNewScenes) {
    generator_.seed(gSeedForNewScenes());
  } else {
    std::random_device device;
    generator_.seed(device());
  }
  leaveToLobby_ = gLeaveForNewScenes;
  // Claims before a start are measured from here: no time has passed for them.
  startedAt_ = now();
  readySent_ = startedAt_;

  previewSize_ = pad() ? 144 : 114;
  previewBlock_ = pad() ? 24 : 19;
  setIsTouchEnabled(true);

  initBackground();
  initBoard();
  initPreview();
  initButtons();
  initPreviewTable();
  state_ = kStateCreated;
  fixStake();
  sendLotPuzzles();
  showWaitingWithTimeOut(kWaitSeconds);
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
  board_.adopt(os::createOwned<Board>([](Board* b) { return b->initWithColumn(6, 6); }));
  board_->setContentSize(CGSizeMake(side, side));
  Puzzle* puzzle = Puzzle::puzzleWithGame(this);
  if (!puzzle) return;
  puzzle_ = puzzle;
  puzzle->setContentSize(CGSizeMake(side, side));
  puzzle->setPosition(byDevice(CGPointMake(24, 100), CGPointMake(15, 244), CGPointMake(10, 93), CGPointMake(10, 49)));
  puzzle->setIsTouchEnabled(true);
  puzzle->setVisible(false);
  addChild(puzzle, 1);
}

void MultiplayerGame::initPreview() {
  CGSize win = CCDirector::sharedDirector()->winSize();
  previewNode_ = CCNode::node();
  previewNode_->setContentSize(CGSizeMake(previewSize_, previewSize_));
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
  if (CCSprite* holder = sprite("profile_image.png")) profileHolderTex_ = holder->texture();
  double columns[2] = {ownColumn(), friendColumn()};
  int64_t tags[2] = {kOwnPhotoTag, kFriendPhotoTag};
  double photoWidth = 0;
  for (int i = 0; i < 2; ++i) {
    CCSprite* photo = sprite("profile_image.png");
    if (!photo) continue;
    photo->setPosition(CGPointMake(columns[i], 0));
    profileNode_->addChild(photo, 1, tags[i]);
    photoWidth = photo->contentSize().width;
  }
  photoWidth_ = photoWidth;

  // The timer frame in the button row, between the two buttons, scaled down where the row is narrow.
  timerBar_ = sprite("timebar.png");
  if (timerBar_) {
    double buttonsY = byDevice<double>(44, 154, 54, 26);
    double room = win.width - 2 * (pad() ? 112 : 56);
    double width = timerBar_->contentSize().width;
    timerBar_->setScale(static_cast<float>(std::min(1.0, room / width)));
    timerBar_->setPosition(CGPointMake(win.width / 2, buttonsY));
    addChild(timerBar_, 2);
    timerProgress_ = sprite("timebar_progress.png");
    if (timerProgress_) {
      timerProgress_->setAnchorPoint(CGPointMake(0, 0));
      timerProgress_->setPosition(pad() ? CGPointMake(54, 12) : CGPointMake(34, 5));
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
  double x = win.width / 2 - (tablet ? 60 : 29);
  if (exitButton_) {
    exitButton_->setTag(kExitItemTag);
    exitButton_->setPosition(CGPointMake(-x, y));
    items.push_back(exitButton_);
  }
  if (resetButton_) {
    resetButton_->setPosition(CGPointMake(x, y));
    resetButton_->setIsEnabled(false);
    items.push_back(resetButton_);
  }
  QVMenu* menu = os::create<QVMenu>([&](QVMenu* m) { return m->initWithItems(items); });
  if (!menu) return;
  menu->setPosition(CGPointMake(win.width / 2, 0));
  addChild(menu, 3, kButtonMenuTag);
}

CGRect MultiplayerGame::tableFrame() const {
  // Top-left origin, in points: the left column above the board, below the photos.
  CGSize win = CCDirector::sharedDirector()->winSize();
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
  table->setDataSource(this);
  table->setTableDelegate(this);
  table->setHidden(true);
  if (EAGLView* glView = CCDirector::sharedDirector()->openGLView()) glView->addSubview(table);
}

void MultiplayerGame::showStake() {
  // Between the photos: the stake, or "vs" when nothing is at stake.
  if (!profileNode_) return;
  double columns[2] = {ownColumn(), friendColumn()};
  double middle = (columns[0] + columns[1]) / 2;
  if (currentBetHints_ >= 1) {
    ShadowText* title = ShadowText::textWithString(localized("hints_per_round"), kFont, pad() ? 16 : 8);
    title->setPosition(CGPointMake(middle, pad() ? 22 : 11));
    // A long caption is made smaller rather than run over the photos on either side.
    double room = columns[1] - columns[0] - photoWidth_ - (pad() ? 8 : 4);
    double width = title->contentSize().width;
    if (width > room && room > 0) title->setScale(static_cast<float>(room / width));
    profileNode_->addChild(title, 1);
    hintPerRoundLabel_ = ShadowText::textWithString("0", kFont, pad() ? 28 : 14);
    hintPerRoundLabel_->setPosition(CGPointMake(middle, pad() ? -10 : -5));
    profileNode_->addChild(hintPerRoundLabel_, 1);
  } else {
    ShadowText* vs = ShadowText::textWithString(localized("vs"), kFont, pad() ? 28 : 14);
    vs->setPosition(CGPointMake(middle, 0));
    profileNode_->addChild(vs, 1);
  }
}

void MultiplayerGame::fixStake() {
  if (stakeFixed_) return;
  std::optional<int32_t> stake = manager_->matchBetHints();
  if (!stake) return;
  stakeFixed_ = true;
  currentBetHints_ = *stake;
  showStake();
  startEvent(match_rules::StartEvents::StakeFixed);
}

// ---- Set-up

void MultiplayerGame::sendLotPuzzles() {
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
    lotNumber_ = 0;
  }
  releaseThumbnails();
}

void MultiplayerGame::receiveLotPuzzles(const uint8_t* bytes, uint32_t length) {
  // The set is settled once, before the first match; a new one later would change the puzzles under a running match.
  using match_rules::StartEvents;
  if (!startEvents_.isOpen() || startEvents_.opening() != StartEvents::Opening::FirstMatch ||
      startEvents_.seen(StartEvents::SetSettled))
    return ignoreRecord(kPackageLotPuzzles, "LotPuzzles", "the set is settled");
  std::optional<MPLotPuzzles> lot = readLotPuzzles(bytes, length);
  if (!lot || !match_rules::isValidDrawNumber(lot->draw)) {
    os::log("Match puzzle set refused: not a valid draw");
    return refuseStart("the opponent's draw is not valid");
  }
  // The count is the group both sides were paired in; the opponent's set may not change it.
  if (auto why = match_rules::checkPuzzles(lot->puzzles, manager_->puzzleCount(), catalog(), lot->draw == 0)) {
    os::log("Match puzzle set refused: %s", why->c_str());
    return refuseStart("the opponent's set is not one of this match");
  }
  bool tutorial = globals() && globals()->IsTutorialMultiplayerMode();
  match_rules::LotOutcome outcome = match_rules::LotOutcome::KeepOwn;
  if (!tutorial) {
    equalDraws_ = lot->draw == lotNumber_ ? equalDraws_ + 1 : 0;
    std::string ownId = manager_->localPlayerId().value_or("");
    std::string peerId = manager_->friendPlayer() ? manager_->friendPlayer()->id : "";
    outcome = match_rules::settleLot(lotNumber_, lot->draw, equalDraws_, ownId, peerId);
  }
  if (outcome == match_rules::LotOutcome::DrawAgain) {
    sendLotPuzzles();
    return;
  }
  if (outcome == match_rules::LotOutcome::AdoptPeer) {
    lotNumber_ = 0;
    mePuzzles_ = lot->puzzles;
    manager_->setPuzzleCount(mePuzzles_.puzzleCount);
  }
  if (mePuzzles_.puzzleCount < 1) return refuseStart("neither side has a puzzle set");
  os::log("Match puzzle set: %s", match_rules::describePuzzles(mePuzzles_).c_str());
  releaseThumbnails();
  if (puzzleTableView_) puzzleTableView_->reloadData();
  startEvent(StartEvents::SetSettled);
}

void MultiplayerGame::refuseStart(const char* why) {
  cancelStart(why);
  manager_->disconnect();
  manager_->showLostConnect();
}

void MultiplayerGame::loadPuzzle() {
  int32_t i = std::clamp(meResult_.puzzleCurrent, 0, std::max(0, mePuzzles_.puzzleCount - 1));
  if (!puzzle_) return;
  puzzle_->removeAllChildrenWithCleanup(true);
  puzzle_->loadPuzzle(mePuzzles_.puzzles[i], mePuzzles_.packs[i], 0, false);
  puzzleReady(true);
  sendPreview();
}

// ---- Read-outs

int32_t MultiplayerGame::meSolvedPuzzleCount() {
  return match_rules::solvedPuzzleCount(meResult_, meGameSolved_, mePuzzles_);
}
int32_t MultiplayerGame::friendSolvedPuzzleCount() {
  return match_rules::solvedPuzzleCount(friendResult_, friendGameSolved_, mePuzzles_);
}
int32_t MultiplayerGame::meTime() const { return match_rules::secondsUsed(meResult_, mePuzzles_); }
int32_t MultiplayerGame::friendTime() const { return match_rules::secondsUsed(friendResult_, mePuzzles_); }
int32_t MultiplayerGame::meMove() { return match_rules::movesOnSolved(meResult_); }
int32_t MultiplayerGame::friendMove() { return match_rules::movesOnSolved(friendResult_); }

int32_t MultiplayerGame::checkFightResult() {
  if (!matchTimeRanOut()) return match_rules::fightResult(fightState());
  // The fight as it is judged past the time (the opponent's final not taken: its play as it announced it, its solves
  // and its moves, its time run out); the result shows the opponent's play as it is judged.
  const match_rules::FightState judged = match_rules::timeUpFight(fightState(), friendSeen_);
  friendResult_ = judged.peer;
  return match_rules::fightResult(judged);
}

bool MultiplayerGame::matchTimeRanOut() const {
  if (meEndTime_ || timeRanOut_) return true;
  return onRelayClock() && playedAsHeard() + relayLead() > mePuzzles_.time;
}

// ---- Stage

void MultiplayerGame::onEnter() {
  CCLayer::onEnter();
  *onStage_ = true;
  // The opponent may have left while the preview still listened (its alert is up, or about to be).
  if (!isTutorialMultiplayerGame() && !manager_->matchStarted()) cancelStart("the opponent left before it began");
  manager_->setDelegate(this);
  manager_->setAheadWriteFailed([this] { aheadWriteFailed(); });
  // The opponent's MaxBetHints may have come while the scene was made and did not yet listen.
  fixStake();
}

void MultiplayerGame::cancelStart(const char* why) {
  awaitingRelayStart_ = false;
  if (!startEvents_.isOpen()) return;
  os::log("The match does not start: %s", why);
  startEvents_.close();
  // The lost-connection alert is what ends the scene: no waiting time-out that would raise another.
  stopGameTimmer();
  closeWaitingWithReady(false);
}

void MultiplayerGame::onEnterTransitionDidFinish() {
  CCLayer::onEnterTransitionDidFinish();
  sendGameReady();
  startEvent(match_rules::StartEvents::OwnEntry);
}

void MultiplayerGame::onExit() {
  *onStage_ = false;
  unschedule(OS_SELECTOR(MultiplayerGame, createMessage));
  if (manager_->delegate() == this) {
    manager_->setDelegate(nullptr);
    manager_->setAheadWriteFailed(nullptr);
  }
  endGame();
  CCLayer::onExit();
}

void MultiplayerGame::later(double seconds, std::function<void()> task) {
  std::weak_ptr<bool> stage = onStage_;
  os::dispatchMainAfter(seconds, [stage, task = std::move(task)] {
    std::shared_ptr<bool> alive = stage.lock();
    if (alive && *alive) task();
  });
}

void MultiplayerGame::leaveToLobby() {
  if (leaveToLobby_) return leaveToLobby_();
  menu_art::replaceWithMenuScene(12);
}

// ---- Start

void MultiplayerGame::startEvent(match_rules::StartEvents::Event event) {
  if (startEvents_.take(event)) return checkGameReadyToStartGame();
  if (event == match_rules::StartEvents::PeerReady)
    ignoreRecord(kPackageGameReady, "GameReady",
                 startEvents_.isOpen() ? "the opponent is ready already" : "no match waits to start");
}

void MultiplayerGame::ignoreRecord(uint8_t type, const char* what, const char* why) {
  uint32_t bit = 1u << (type & 31);
  if (ignoredLogged_ & bit) return;
  ignoredLogged_ |= bit;
  os::log("Match %s ignored: %s (this match logs it once)", what, why);
}

void MultiplayerGame::checkGameReadyToStartGame() {
  if (!startEvents_.isOpen()) return;
  if (startEvents_.complete()) {
    if (isTutorialMultiplayerGame() || !manager_->relayStartsPlays()) return startGame();
    return awaitRelayStart();
  }
  // The opponent's rematch request waits for this side's answer while the result stays up.
  if (startEvents_.opening() != match_rules::StartEvents::Opening::PeerRematch) state_ = startEvents_.state();
}

void MultiplayerGame::awaitRelayStart() {
  if (awaitingRelayStart_) return;
  // The relay starts the play for both sides at once, as both have said READY: this side waits for it as it waits for
  // the other, whose readiness the relay's START carries.
  awaitingRelayStart_ = true;
  state_ = kStateTwoReady;
  showWaitingWithTimeOut(kWaitSeconds);
  if (!manager_->sendReady()) os::log("Match: READY could not go to the relay; the start waits");
}

void MultiplayerGame::matchRelayStart(double startSeconds) {
  if (!awaitingRelayStart_ || !startEvents_.complete() || startSeconds <= 0) {
    os::log("Match: the relay's start ignored: no play of this side waits for it");
    return;
  }
  startFromRelay_ = startSeconds;
  startGame();
}

void MultiplayerGame::startGame() {
  startEvents_.close();
  awaitingRelayStart_ = false;
  // A rematch's set is told when it is played; the first match's when it was settled.
  if (matchSerial_ > 0) os::log("Match puzzle set: %s", match_rules::describePuzzles(mePuzzles_).c_str());
  ++matchSerial_;
  meResult_ = MPGameResult{};
  friendResult_ = MPGameResult{};
  friendSeen_ = match_rules::PeerProgress{};
  surplusNoticeLogged_ = false;
  ignoredLogged_ = 0;
  startedAt_ = now();
  elapsedAtTick_ = 0;
  requestPhotos();
  closeMessage();
  closeWaitingWithReady(false);
  startGameTimmer();
  if (puzzle_) puzzle_->setVisible(true);
  if (previewNode_) previewNode_->setVisible(true);
  if (profileNode_) profileNode_->setVisible(true);
  if (puzzleTableView_) {
    scrollToRow(0, UITableViewScrollPosition::Top);
    puzzleTableView_->reloadData();
  }
  puzzleTableSwitchToUIKit();
  if (puzzleTableView_ && !puzzleTableSprite_) puzzleTableView_->setHidden(false);
  meEndTime_ = friendEndTime_ = false;
  meGameSolved_ = friendGameSolved_ = false;
  friendEscape_ = false;
  gaveUp_ = giveUpRecorded_ = finalAnswered_ = departed_ = judged_ = savingFailed_ = timeRanOut_ = false;
  friendTold_ = ownTold_ = match_rules::SignOfLife{};
  noteDue_ = asking_ = false;
  questionNoted_ = false;
  lastExchange_ = {};
  noteChangedAt_ = now();
  firstSolveRecord_ = finalRecord_ = escapeRecord_ = signRecord_ = 0;
  // Begun on the relay's START: both starts are that moment, told by the relay to both sides alike.
  ownStartOnRelayClock_ = partnerStartOnRelayClock_ = std::exchange(startFromRelay_, -1);
  startsTold_ = ownStartOnRelayClock_ > 0;
  setSolvedPuzzleCount(0);
  loadPuzzle();
  state_ = kStatePlaying;
  // Until its end is recorded, a game cut off in play counts what the opponent counts (the rule of a match's end).
  if (!isTutorialMultiplayerGame()) {
    playingNote_.open();
    if (!reserveNote()) return;
  }
  tellSignOfLife();
  if (!startsTold_) askRelayStart();
  if (currentBetHints_ >= 1 && hintPerRoundLabel_) hintPerRoundLabel_->setString(os::format("%d", currentBetHints_));
  if (resetButton_) resetButton_->setIsEnabled(false);
  logEvent("Match Preview Menu", "Start Game");
}

void MultiplayerGame::requestPhotos() {
  std::weak_ptr<bool> stage = onStage_;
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
  if (!meProfileTex_) {
    placeholder(kOwnPhotoTag);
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
  clock_.start(mePuzzles_.time);
  meResult_.remainingTime = clock_.remaining();
  if (timerBar_) timerBar_->setVisible(true);
  if (timerProgress_) {
    timerProgress_->setVisible(true);
    timerProgress_->setTextureRect(rectProgress_);
  }
  unschedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
  schedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

void MultiplayerGame::pauseGameTimmer() {
  clock_.pause();
  unschedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

void MultiplayerGame::resumeGameTimer() {
  clock_.resume();
  if (clock_.running()) schedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

void MultiplayerGame::stopGameTimmer() {
  clock_.stop();
  unschedule(OS_SELECTOR(MultiplayerGame, gameSchedule));
}

match_rules::OwnPlay MultiplayerGame::ownPlay() const {
  match_rules::OwnPlay own;
  own.gaveUp = gaveUp_;
  own.finalSent = meGameSolved_ || meEndTime_;
  own.finalAnswered = finalAnswered_;
  own.tookFinal = (meGameSolved_ || meEndTime_) ? (friendGameSolved_ || friendEndTime_) : friendGameSolved_;
  // Its clock now: the latest the relay can have heard it at, as both sides read it on the relay's clock.
  own.told = {playedAsHeard() + relayLead(), friendSeen_.solved};
  own.ranOut = meEndTime_ && !meGameSolved_;
  own.tookOthersSolved = friendGameSolved_;
  return own;
}

float MultiplayerGame::playedAsHeard() const {
  return std::max(mePuzzles_.time - clock_.remaining(), static_cast<float>(elapsedAtTick_));
}

float MultiplayerGame::relayLead() const {
  // This side started after the pair's start on the relay's clock (the other's, heard first): its going is read that
  // much ahead of its own clock, on both sides.
  if (ownStartOnRelayClock_ <= 0) return 0;
  const std::optional<double> pair = match_rules::pairStart(
      ownStartOnRelayClock_,
      partnerStartOnRelayClock_ > 0 ? std::optional<double>(partnerStartOnRelayClock_) : std::nullopt);
  return pair ? static_cast<float>(std::max(0.0, ownStartOnRelayClock_ - *pair)) : 0.0f;
}

match_rules::AskingSide MultiplayerGame::askingSide() const {
  match_rules::AskingSide side;
  side.own = ownPlay();
  side.partnerGaveUp = friendEscape_;
  side.partnerTold = friendTold_;
  if (peerFirstBoard_) side.partnerLag = *peerFirstBoard_ - startedAt_;
  side.firstSolveRecord = firstSolveRecord_;
  side.finalRecord = finalRecord_;
  side.escapeRecord = escapeRecord_;
  side.sentSign = ownTold_;
  side.signRecord = signRecord_;
  side.othersTaken = manager_->recordsTaken();
  return side;
}

MatchResultSettlement::PlayQuestion MultiplayerGame::playQuestion(match_rules::Note note, int32_t result) const {
  MatchResultSettlement::PlayQuestion question;
  question.match = manager_->matchId();
  question.side = askingSide();
  question.relay = manager_->matchRelay();
  question.hosted = manager_->matchHost();
  question.playOffset = static_cast<float>(std::max(0.0, startedAt_ - manager_->matchedAt()));
  question.bet = currentBetHints_;
  question.result = result;
  question.notedResult = note == match_rules::Note::Result;
  question.notedNothing = note == match_rules::Note::Nothing;
  question.startedAt = os::currentDate().secondsSince1970 - matchElapsed();
  question.puzzleCount = mePuzzles_.puzzleCount;
  question.time = mePuzzles_.time;
  question.lastExchange = lastExchange_;
  return question;
}

void MultiplayerGame::holdOpponentsGoing() {
  if (isTutorialMultiplayerGame()) return;
  // The give-up noted before play goes first (with its question): held with nothing noted, the note holds nothing of
  // the match.
  MatchManager::WritesAhead ahead(*manager_);
  playingNote_.update(*manager_, currentBetHints_, nullptr, match_rules::Note::Nothing, 0);
  lastQuestion_ = playQuestion(match_rules::Note::Nothing, match_rules::kResultLoss);
  lastQuestion_.held = true;
  questionNoted_ = true;
  MatchResultSettlement::holdPlaying(*manager_, lastQuestion_);
}

void MultiplayerGame::holdUnanswered() {
  // Nothing noted: the relay may yet tell of the opponent's going (the game hosting it went), which counts for this
  // side; its question is held all the same, without a note.
  if (playingNote_.note() == match_rules::Note::Nothing) {
    holdOpponentsGoing();
  } else {
    MatchManager::WritesAhead ahead(*manager_);
    MatchResultSettlement::holdPlaying(*manager_);
  }
  playingNote_.close();
  manager_->askAboutHeldMatchOnceLinked();
  state_ = kStateLinkGone;
}

bool MultiplayerGame::opponentsGoingCounts() const {
  // The most the relay can say of the opponent: gone first, heard as late as this side's clock now reads (with the
  // lag its start may have had, and the margin of another reading), with every record of this side's acknowledged.
  match_rules::RelayReply most;
  most.partnerWent = true;
  most.partnerHeardAt = playedAsHeard() + match_rules::kMaxStartLag + match_rules::kEscapeMargin;
  most.partnerAcknowledged = manager_->recordsSent();
  return match_rules::departureEnd(match_rules::stayingDeparture(askingSide(), most), mePuzzles_) !=
         match_rules::MatchEnd::Nothing;
}

bool MultiplayerGame::reserveNote() {
  // No id of the relay's: no question to ask it, and nothing to reserve; the note follows play as it goes.
  if (manager_->matchId() == 0) return true;
  // A question of the player's still standing is a match not yet counted (one whose end could not be written): this
  // one is not noted over it.
  const std::optional<std::string>& player = manager_->localPlayerId();
  if (player && MatchResultSettlement::questionFor(*player)) {
    os::log("Match: a match of this player's waits to be counted; this one cannot be noted");
    cannotSave();
    return false;
  }
  // The question first, then the give-up: a game cut off between the two asks the relay, which counts nothing of a
  // match it left at its start; never a give-up without its question, which would count as it stands.
  lastQuestion_ = playQuestion(match_rules::Note::GiveUp, match_rules::kResultLoss);
  questionNoted_ = true;
  MatchManager::WritesAhead ahead(*manager_);
  if (!MatchResultSettlement::noteQuestion(*manager_, lastQuestion_) ||
      !playingNote_.reserve(*manager_, currentBetHints_, globals() ? globals()->currentProfile() : nullptr)) {
    cannotSave();
    return false;
  }
  // Said once the note is on the disk.
  manager_->afterWrites([] { os::log("Match noted before play: its give-up, should the note be written no further"); });
  return true;
}

bool MultiplayerGame::noteAsDue() {
  if (!playingNote_.isOpen()) return !savingFailed_;
  MatchManager::WritesAhead ahead(*manager_);
  match_rules::OwnPlay own = ownPlay();
  match_rules::Note note = match_rules::playingNote(own, mePuzzles_, onRelayClock());
  // The result there is, once there is one (a final record sent or taken); before, for the question, the one the
  // records make should the time run out with play as it stands.
  bool ended = own.finalSent || own.tookFinal || note == match_rules::Note::Result;
  int32_t result = ended ? checkFightResult() : resultAsTheTimeRunsOut();
  bool changed = playingNote_.update(*manager_, currentBetHints_, globals() ? globals()->currentProfile() : nullptr,
                                     note, note == match_rules::Note::Result ? result : match_rules::kResultLoss);
  if (changed) noteChangedAt_ = now();
  noteExchange();
  bool questionFailed = false;
  if (note != match_rules::Note::Nothing && !isTutorialMultiplayerGame()) {
    // What the next start asks the relay, should this game be cut off with a record of its own on its way.
    MatchResultSettlement::PlayQuestion question = playQuestion(note, result);
    // The start's date is read anew each time: a question that differs only by it is the same one.
    MatchResultSettlement::PlayQuestion same = question;
    same.startedAt = lastQuestion_.startedAt;
    if (question.match != 0 && (!questionNoted_ || !(same == lastQuestion_))) {
      lastQuestion_ = question;
      questionNoted_ = true;
      if (!MatchResultSettlement::noteQuestion(*manager_, question)) questionFailed = true;
    }
  }
  if (playingNote_.failed() || questionFailed) {
    // Held as the files last stood: nothing written further, nothing sent after.
    if (!judged_ && !gaveUp_) cannotSave();
    return false;
  }
  if (!changed) return true;
  static const char* const kWhat[] = {"nothing", "its give-up", "its result"};
  // Said once the note is on the disk.
  manager_->afterWrites([what = kWhat[static_cast<int>(note)], result = playingNote_.result(),
                         elapsed = own.told.elapsed, solves = own.told.solvesSeen] {
    os::log("Match noted until the match ends, as the opponent would count it now: %s (result %d; %.1f s played, %d "
            "solved by the opponent)",
            what, result, elapsed, solves);
  });
  return true;
}

void MultiplayerGame::noteRecordsTakenSoon() {
  if (takenNoteDue_) return;
  takenNoteDue_ = true;
  // Once the records that came together are all read (and what they changed noted).
  later(0, [this] {
    takenNoteDue_ = false;
    noteRecordsTaken();
  });
}

bool MultiplayerGame::noteRecordsTaken() {
  if (state_ != kStatePlaying || savingFailed_ || !questionNoted_ || !playingNote_.isOpen() ||
      isTutorialMultiplayerGame() || lastQuestion_.match == 0)
    return true;
  // The opponent's records taken since the question was last written, where one its link acknowledged and this side
  // never noted could change what its going counts (match_rules::answeredEnd reads those against it): the question
  // says them taken, with the play as it stands, once the records that came together are read. Only one taken within
  // that turn is then not known.
  const uint32_t taken = manager_->recordsTaken();
  // Past the match's time the other's records make the result: noted with them, as it changes.
  if (matchTimeRanOut() && !judged_) return noteAsDue();
  if (lastQuestion_.side.othersTaken == taken || !match_rules::unknownRecordsCount(lastQuestion_.side.own)) return true;
  MatchResultSettlement::PlayQuestion question = lastQuestion_;
  question.side = askingSide();
  if (!question.notedResult) question.result = resultAsTheTimeRunsOut();
  MatchManager::WritesAhead ahead(*manager_);
  if (!MatchResultSettlement::noteQuestion(*manager_, question)) {
    cannotSave();
    return false;
  }
  lastQuestion_ = question;
  return true;
}

bool MultiplayerGame::noteExchange() {
  if (!playingNote_.isOpen()) return false;
  // A change that came with what the relay sent (the answer to this side's final, the other's solve) is heard with
  // it; one of this side's own (its clock past the threshold, a final sent) once the relay is heard after it.
  const std::optional<double> heard = manager_->relayHeardAt();
  if (heard && *heard < noteChangedAt_) return false;
  if (playingNote_.note() == lastExchange_.note && playingNote_.result() == lastExchange_.result) return false;
  lastExchange_ = {playingNote_.note(), playingNote_.result(), ownPlay()};
  return true;
}

void MultiplayerGame::tellSignOfLife() {
  if (state_ != kStatePlaying || isTutorialMultiplayerGame()) return;
  // The relay heard since the note changed: the question kept with it says so.
  if (noteExchange() && !noteAsDue()) return;
  match_rules::SignOfLife now{mePuzzles_.time - clock_.remaining(), friendSeen_.solved};
  // The note changes as the relay may hear this side with its escape due: kEscapeMargin before the threshold, as
  // the other side's reading of this clock may come out that much late. Written before anything goes out after.
  match_rules::SignOfLife heard{playedAsHeard() + relayLead() + static_cast<float>(match_rules::kEscapeMargin),
                                now.solvesSeen};
  bool due = match_rules::escapeDue(heard, mePuzzles_);
  if (due != noteDue_) {
    noteDue_ = due;
    if (!noteAsDue()) return;
  }
  // The sign of life says what it says where it comes: once past the threshold, once the first solve is seen.
  if (match_rules::escapeDue(ownTold_, mePuzzles_) || !match_rules::escapeDue(now, mePuzzles_)) return;
  // What it tells, with its record's number, goes into the question first: the relay's answer judges this side on
  // what it told, as the other side does.
  ownTold_ = now;
  signRecord_ = manager_->recordsSent() + 1;
  if (!noteAsDue()) return;
  sendAlive();
}

void MultiplayerGame::gameSchedule(float dt) {
  bool ranOut = clock_.tick(dt);
  meResult_.remainingTime = clock_.remaining();
  elapsedAtTick_ = std::max(elapsedAtTick_, matchElapsed());
  tellSignOfLife();
  // A note that could not be written ended the match (cannotSave).
  if (state_ != kStatePlaying) return;
  if (!ranOut) {
    if (timerProgress_) {
      CGRect rect = rectProgress_;
      rect.size.width = std::max(rectProgress_.size.width * static_cast<double>(clock_.fraction()), 1.0);
      timerProgress_->setTextureRect(rect);
    }
    return;
  }
  if (timerBar_) timerBar_->setVisible(false);
  meEndTime_ = true;
  stopGameTimmer();
  sendEndTime();
  if (state_ != kStatePlaying) return;
  if (!friendEndTime_) {
    showWaitingWithTimeOut(kWaitSeconds);
  } else {
    showGameResult();
  }
}
