#include "Classes/Multiplayer/MultiplayerGame.h"

#include "Classes/Game/Board.h"
#include "Classes/Game/Puzzle.h"
#include "Classes/Multiplayer/MatchManager.h"
#include "Classes/Menu/ShadowText.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/CCScene.h"

CCScene* MultiplayerGame::scene() {
  CCScene* scene = CCScene::node();
  if (MultiplayerGame* layer = MultiplayerGame::node()) scene->addChild(layer);
  return scene;
}

MultiplayerGame* MultiplayerGame::node() { return os::create<MultiplayerGame>(); }

MultiplayerGame::~MultiplayerGame() = default;

bool MultiplayerGame::init() { return CCLayer::init(); }
void MultiplayerGame::onEnter() {}
void MultiplayerGame::onEnterTransitionDidFinish() {}
void MultiplayerGame::onExit() {}
void MultiplayerGame::sendLotPuzzles() {}
void MultiplayerGame::genPuzzle() {}
void MultiplayerGame::receiveLotPuzzles(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::loadPuzzle() {}
int32_t MultiplayerGame::meSolvedPuzzleCount() const { return 0; }
int32_t MultiplayerGame::friendSolvedPuzzleCount() const { return 0; }
int32_t MultiplayerGame::meTime() const { return 0; }
int32_t MultiplayerGame::friendTime() const { return 0; }
int32_t MultiplayerGame::meMove() const { return 0; }
int32_t MultiplayerGame::friendMove() const { return 0; }
int32_t MultiplayerGame::checkFightResult() { return 0; }
void MultiplayerGame::checkGameReadyToStartGame() {}
void MultiplayerGame::startGame() {}
void MultiplayerGame::startGameTimmer() {}
void MultiplayerGame::pauseGameTimmer() {}
void MultiplayerGame::resumeGameTimer() {}
void MultiplayerGame::stopGameTimmer() {}
void MultiplayerGame::gameSchedule(float dt) {}
void MultiplayerGame::updateMoveCount() {}
void MultiplayerGame::puzzleSolved() {}
void MultiplayerGame::puzzleReady(bool ready) {}
void MultiplayerGame::exitButtonDidPress(os::Object* sender) {}
void MultiplayerGame::resetButtonDidPress(os::Object* sender) {}
void MultiplayerGame::clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {}
void MultiplayerGame::giveUp() {}
void MultiplayerGame::showGameResult() {}
void MultiplayerGame::closeGameResultWithReady(bool ready) {}
void MultiplayerGame::endGame() {}
void MultiplayerGame::rematch() {}
void MultiplayerGame::newMatch() {}
void MultiplayerGame::showWaitingWithTimeOut(int32_t seconds) {}
void MultiplayerGame::closeWaitingWithReady(bool ready) {}
void MultiplayerGame::waitingTimeOut(float dt) {}
void MultiplayerGame::showFriendRematchMessage() {}
void MultiplayerGame::showFriendLoseConnectMessage() {}
void MultiplayerGame::showNotEnoughHints() {}
void MultiplayerGame::closeMessage() {}
void MultiplayerGame::dialogDidClose(CCNode* dialog) {}
void MultiplayerGame::puzzleTableSwitchToSprite() {}
void MultiplayerGame::puzzleTableSwitchToUIKit() {}
void MultiplayerGame::puzzleTableHidden() {}
void MultiplayerGame::previewRender(const uint32_t* words, uint32_t count) {}
void MultiplayerGame::sendPuzzleMoveCount() {}
void MultiplayerGame::sendPreview() {}
void MultiplayerGame::sendGameReady() {}
void MultiplayerGame::sendPuzzleSolved() {}
void MultiplayerGame::sendGameSolved() {}
void MultiplayerGame::sendGameResult() {}
void MultiplayerGame::sendEndTime() {}
void MultiplayerGame::sendRematch() {}
void MultiplayerGame::sendEscape() {}
void MultiplayerGame::receivePuzzleMoveCount(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receivePreview(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receiveGameReady(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receivePuzzleSolved(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receiveGameSolved(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receiveGameResult(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receiveEndTime(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receiveRematch(const uint8_t* bytes, uint32_t length) {}
void MultiplayerGame::receiveEscape(const uint8_t* bytes, uint32_t length) {}
uint32_t MultiplayerGame::implementedMatchOperations() const { return 0; }
bool MultiplayerGame::matchHandleAppStop() { return true; }
bool MultiplayerGame::matchHandleLostConnect() { return true; }
void MultiplayerGame::matchLostConnect() {}
void MultiplayerGame::matchReceiveMaxBetHints() {}
void MultiplayerGame::matchReceiveGameDataWithPackageType(uint8_t type, const uint8_t* bytes, uint32_t length) {}
int64_t MultiplayerGame::numberOfRowsInSection(UITableView* tableView, int64_t section) { return 0; }
UITableViewCell* MultiplayerGame::cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) { return nullptr; }
double MultiplayerGame::heightForRowAtIndexPath() const { return 0; }
void MultiplayerGame::setMatchManagerForNewScenes(MatchManager* manager) {}
void MultiplayerGame::setRandomSeedForNewScenes(std::function<uint32_t()> seed) {}
void MultiplayerGame::initBackground() {}
void MultiplayerGame::initBoard() {}
void MultiplayerGame::initPreview() {}
void MultiplayerGame::initButtons() {}
void MultiplayerGame::initPreviewTable() {}
