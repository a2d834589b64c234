// The two-player scene's message board and result dialog on a headless director, over a stand-in match scene:
// page taps and the delegate of the board, the icons, every way it closes; the result dialog's recording and
// hint settlement as shown, its rows, badge and level-up panel, its buttons and touches; and screenshots of both.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MultiplayerMessageDialog.h"
#include "Classes/Match/MultiplayerResultDialog.h"
#include "Classes/Match/MultiplayerResultHost.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Widgets/FittedName.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/media/Image.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/Classes/Menu/MenuFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"

namespace menu_test {
namespace {

namespace fs = std::filesystem;
using R = MultiplayerResultHost::FightResult;

// The match scene as the dialogs see it: fixed read-outs, and what it is asked, in order. `onClose` runs when a
// board tells it that it closed.
struct StandInMatch : CCLayer, MultiplayerResultHost, MultiplayerMessageDialogDelegate {
  static StandInMatch* make() { return os::create<StandInMatch>([](StandInMatch* m) { return m->init(); }); }
  int32_t checkFightResult() override { return result; }
  int32_t puzzleCountPerGame() override { return 5; }
  int32_t currentBetHints() override { return bet; }
  int32_t meSolvedPuzzleCount() override { return 4; }
  int32_t friendSolvedPuzzleCount() override { return 3; }
  int32_t meMove() override { return 120; }
  int32_t friendMove() override { return 97; }
  CCTexture2D* meProfileTex() override { return mePhoto; }
  CCTexture2D* friendProfileTex() override { return nullptr; }
  void rematch() override { calls.push_back("rematch"); }
  void newMatch() override { calls.push_back("newMatch"); }
  void showNotEnoughHints() override { calls.push_back("showNotEnoughHints"); }
  void dialogDidClose(MultiplayerMessageDialog* dialog) override {
    calls.push_back("dialogDidClose");
    if (onClose) onClose(dialog);
  }

  int32_t result = R::kWin;
  int32_t bet = 0;
  CCTexture2D* mePhoto = nullptr;
  std::vector<std::string> calls;
  std::function<void(MultiplayerMessageDialog*)> onClose;
};

struct Text {
  std::string text;
  CGPoint at;
  ccColor3B color;
};

// Every label below the node, in the node's coordinates where they are its children.
void collectTexts(CCNode* node, std::vector<Text>& out) {
  if (!node || !node->children()) return;
  for (os::Object* child : *node->children()) {
    if (auto* label = dynamic_cast<CCLabelTTF*>(child)) out.push_back({label->string(), label->position(), label->color()});
    collectTexts(static_cast<CCNode*>(child), out);
  }
}

// The names under the two photos, the local player's first: the texts inside the panel's non-text children.
std::vector<CCLabelTTF*> nameLabels(CCNode* panel) {
  std::vector<CCLabelTTF*> names;
  for (os::Object* child : *panel->children()) {
    auto* node = static_cast<CCNode*>(child);
    if (dynamic_cast<CCLabelTTF*>(node) || !node->children()) continue;
    for (os::Object* inner : *node->children())
      if (auto* name = dynamic_cast<CCLabelTTF*>(inner); name && !name->string().empty()) names.push_back(name);
  }
  return names;
}

// The rematch button as the player sees it: its own image when on offer; when not, that image dimmed, never the
// selected image, which stands lit as if it were ready.
void expectRematchLooks(CCMenuItemImage* rematch, bool offered) {
  ASSERT_NE(rematch, nullptr);
  auto* normal = dynamic_cast<CCSprite*>(rematch->normalImage());
  auto* selected = dynamic_cast<CCSprite*>(rematch->selectedImage());
  auto* unavailable = dynamic_cast<CCSprite*>(rematch->disabledImage());
  ASSERT_TRUE(normal && selected);
  EXPECT_EQ(normal->visible(), offered);
  EXPECT_FALSE(selected->visible());
  if (offered) return;
  ASSERT_NE(unavailable, nullptr) << "a rematch not on offer needs a look of its own";
  EXPECT_TRUE(unavailable->visible());
  EXPECT_NE(unavailable->texture(), selected->texture()) << "not lit as if ready";
  EXPECT_EQ(unavailable->texture(), normal->texture());
  const ccColor3B dim = MultiplayerResultDialog::kUnavailableColour;
  EXPECT_TRUE(unavailable->color().r == dim.r && unavailable->color().g == dim.g && unavailable->color().b == dim.b);
  EXPECT_LT(unavailable->opacity(), 255);
}

class MatchDialogsTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    os::CloudContainer::setRoot("");
    MatchManager::purgeSharedManager();
    for (const auto& entry : fs::directory_iterator(VARDLE_BUNDLE_DIR)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("profile_image", 0) == 0 || name.rfind("badge", 0) == 0) {
        fs::create_symlink(entry.path(), bundleFile(name));
      }
    }
    // The game's English texts of the two dialogs.
    std::ifstream game(std::string(VARDLE_SOURCE_DIR) + "/resources/en.lproj/Localizable.strings");
    std::ofstream en(bundleFile("en.lproj/Localizable.strings"), std::ios::app);
    std::string line;
    // Worded apart from the tutorials' tap line, which reads the same in the game.
    en << "\"mp_tap_continue\" = \"Tap for more\";\n";
    while (std::getline(game, line)) {
      if (line.rfind("\"mp_tap_continue\"", 0) == 0) continue;
      for (const char* key : {"mp_", "vs", "hints", "you_got_hint", "game_moves", "hint_count", "puzzle_count"}) {
        if (line.rfind(std::string("\"") + key, 0) == 0) {
          en << line << "\n";
          break;
        }
      }
    }
  }
  static std::string localized(const char* key) { return AppGlobals::sharedAppGlobals()->getLocalizeString(key); }
  void TearDown() override {
    storage_test::settle();
    MatchManager::purgeSharedManager();
    MenuTest::TearDown();
  }
  void startMatch() {
    startScene();
    if (!gl) return;
    match = StandInMatch::make();
    scene->addChild(match, 1);
    settle();
  }
  // A board shown as the match scene shows it: z 101, tag 10001.
  MultiplayerMessageDialog* showMessage(const std::vector<std::string>& pages, uint32_t icon) {
    MultiplayerMessageDialog* board = MultiplayerMessageDialog::dialogWithMessageArray(pages);
    board->setIcon(icon);
    if (icon == MultiplayerMessageDialog::kIconRematch) board->setMDelegate(match);
    match->removeChildByTag(MultiplayerResultDialog::kMessageDialogTag, true);
    match->addChild(board, 101, MultiplayerResultDialog::kMessageDialogTag);
    settle();
    return board;
  }
  MultiplayerResultDialog* showResult(int32_t result, int32_t bet, uint32_t held) {
    match->result = result;
    match->bet = bet;
    AppGlobals::sharedAppGlobals()->currentProfile()->setHintPoint(held);
    AppGlobals::sharedAppGlobals()->currentProfile()->updateDatabase();
    MultiplayerResultDialog* dialog = MultiplayerResultDialog::dialogWithGame(match);
    match->addChild(dialog, 100);
    settle();
    return dialog;
  }
  void tapScreen() { tap(CGPointMake(win.width / 2, win.height / 2 + 40)); }
  static CCMenuItem* upArrow(MultiplayerMessageDialog* board) {
    return static_cast<CCMenuItem*>(
        board->panel()->getChildByTag(TutorialDialog::kMenuTag)->getChildByTag(TutorialDialog::kDismissButtonTag));
  }
  static CCMenuItem* resultButton(MultiplayerResultDialog* dialog, uint64_t index) {
    return static_cast<CCMenuItem*>(dialog->menu()->children()->objectAtIndex(index));
  }
  static uint32_t hintsHeld() { return AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(); }

  StandInMatch* match = nullptr;
};

// --- The message board ---

TEST_F(MatchDialogsTest, MessagePagesTurnOnlyOnceAtRestAndTheDelegateHearsOnce) {
  startMatch();
  if (!gl) return;
  MultiplayerMessageDialog* board = showMessage({"one", "two", "three"}, MultiplayerMessageDialog::kIconRematch);
  ASSERT_NE(board->panel(), nullptr);
  EXPECT_EQ(board->getChildByTag(TutorialDialog::kOverlayTag), nullptr) << "no dimming";
  EXPECT_EQ(board->maxPages(), 3u);
  EXPECT_EQ(board->messages(), (std::vector<std::string>{"one", "two", "three"}));
  const double ph = board->panel()->contentSize().height;
  EXPECT_DOUBLE_EQ(board->panel()->position().y, 0) << "starts below the bottom edge";

  // Rising and resting: taps change nothing until 1.2 s have passed.
  wait(0.25);
  EXPECT_DOUBLE_EQ(board->panel()->position().y, ph + 3);
  for (int i = 0; i < 3; ++i) {
    tapScreen();
    wait(0.3);
  }
  tapScreen();
  EXPECT_EQ(board->page(), 1u);
  EXPECT_FALSE(board->isTapEnabled());
  wait(0.1);
  ASSERT_TRUE(board->isTapEnabled());
  auto* tapLine = static_cast<CCLabelTTF*>(board->panel()->getChildByTag(TutorialDialog::kTapLineTag));
  EXPECT_TRUE(tapLine->visible());
  EXPECT_EQ(tapLine->string(), "Tap for more");

  tapScreen();
  EXPECT_EQ(board->textLabel()->string(), "two");
  tapScreen();
  EXPECT_EQ(board->textLabel()->string(), "three");
  EXPECT_TRUE(match->calls.empty());
  // The third tap sends it away; it is gone and the delegate told once the movement has ended.
  tapScreen();
  wait(0.1);
  EXPECT_TRUE(match->calls.empty());
  EXPECT_EQ(board->parent(), match);
  wait(0.15);
  EXPECT_EQ(match->getChildByTag(MultiplayerResultDialog::kMessageDialogTag), nullptr);
  EXPECT_EQ(match->calls, (std::vector<std::string>{"dialogDidClose"}));
  wait(0.5);
  EXPECT_EQ(match->calls.size(), 1u);
}

TEST_F(MatchDialogsTest, TheUpArrowTellsTheDelegateAtOnceAndNotAgain) {
  startMatch();
  if (!gl) return;
  // Once as it is, once with a delegate that takes the board away when told (the scene's rematch does).
  for (bool removeOnClose : {false, true}) {
    SCOPED_TRACE(removeOnClose);
    match->calls.clear();
    match->onClose = nullptr;
    if (removeOnClose) match->onClose = [this](MultiplayerMessageDialog* d) { match->removeChild(d, true); };
    MultiplayerMessageDialog* board = showMessage({"one", "two"}, MultiplayerMessageDialog::kIconRematch);
    wait(1.3);
    tapItem(upArrow(board));
    EXPECT_EQ(match->calls, (std::vector<std::string>{"dialogDidClose"}));
    wait(0.3);
    EXPECT_EQ(match->getChildByTag(MultiplayerResultDialog::kMessageDialogTag), nullptr);
    EXPECT_EQ(match->calls.size(), 1u);
  }
}

TEST_F(MatchDialogsTest, ABoardItsParentReplacesTellsNobody) {
  startMatch();
  if (!gl) return;
  showMessage({"first"}, MultiplayerMessageDialog::kIconRematch);
  wait(0.5);
  MultiplayerMessageDialog* second = showMessage({"second"}, MultiplayerMessageDialog::kIconDisconnect);
  EXPECT_EQ(second->mDelegate(), nullptr);
  wait(1.3);
  tapScreen();
  wait(0.3);
  EXPECT_TRUE(match->calls.empty());
  EXPECT_EQ(match->getChildByTag(MultiplayerResultDialog::kMessageDialogTag), nullptr);
}

TEST_F(MatchDialogsTest, IconsShowByNumberAndTheTextStartsRightOfTheirColumn) {
  startMatch();
  if (!gl) return;
  for (uint32_t icon : {0u, 1u, 2u}) {
    SCOPED_TRACE(icon);
    MultiplayerMessageDialog* board = showMessage({"text"}, icon);
    CCSprite* panel = board->panel();
    CCNode* icons[2] = {panel->getChildByTag(MultiplayerMessageDialog::kIconTagBase),
                        panel->getChildByTag(MultiplayerMessageDialog::kIconTagBase + 1)};
    ASSERT_NE(icons[0], nullptr);
    ASSERT_NE(icons[1], nullptr);
    EXPECT_EQ(icons[0]->visible(), icon == 0);
    EXPECT_EQ(icons[1]->visible(), icon == 1);
    const double w = std::max(icons[0]->contentSize().width, icons[1]->contentSize().width);
    const CGSize size = panel->contentSize();
    EXPECT_DOUBLE_EQ(icons[0]->position().x, icons[0]->contentSize().width / 2 + 10);
    EXPECT_DOUBLE_EQ(icons[0]->position().y, size.height / 2 + 20);
    CCLabelTTF* text = board->textLabel();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->string(), "text");
    EXPECT_DOUBLE_EQ(text->position().x, size.width / 2 + (10 + w) / 2);
    EXPECT_DOUBLE_EQ(text->dimensions().width, size.width - 20 - (10 + w));
  }
}

// --- The result dialog ---

TEST_F(MatchDialogsTest, TheResultIsRecordedAndTheHintsSettledAsShown) {
  startMatch();
  if (!gl) return;
  struct Case {
    const char* name;
    int32_t result, bet;
    uint32_t held;
    int32_t expRaw;  // the own total before the match
    const char* word;
    bool badge, levelUp, rematch, notEnough;
    uint32_t after;
  };
  // Level 1 gains 34 on a win; 99 is one short of level 2, whose bonus is 1.
  const Case cases[] = {
      {"win, stake 3", R::kWin, 3, 4, 0, "mp_win", true, false, true, false, 7},
      {"win to a new level", R::kWin, 3, 4, 99, "mp_win", true, true, true, false, 8},
      {"draw, stake 3", R::kDraw, 3, 3, 99, "mp_draw", false, false, true, false, 3},
      {"loss, no stake", R::kLose, 0, 0, 0, "mp_lose", false, false, true, false, 0},
      {"loss, stake 1", R::kLose, 1, 4, 0, "mp_lose", false, false, true, false, 3},
      {"loss using up every hint", R::kLose, 3, 3, 0, "mp_lose", false, false, false, true, 0},
      {"opponent escaped", R::kFriendEscaped, 3, 3, 0, "mp_win", true, false, false, false, 6},
  };
  MatchManager* manager = MatchManager::sharedManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    match->calls.clear();
    manager->setMeExpRaw(c.expRaw);
    manager->setFriendExpRaw(0);
    const int32_t played = manager->mePlayed();
    MultiplayerResultDialog* dialog = showResult(c.result, c.bet, c.held);
    CCNode* panel = dialog->getChildByTag(MultiplayerResultDialog::kPanelTag);
    ASSERT_NE(panel, nullptr);

    EXPECT_EQ(manager->mePlayed(), played + 1);
    EXPECT_EQ(hintsHeld(), c.after);
    EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=" +
                            std::to_string(AppGlobals::sharedAppGlobals()->currentProfile()->primaryKey())),
              c.after);
    EXPECT_EQ(panel->getChildByTag(MultiplayerResultDialog::kBadgeTag) != nullptr, c.badge);
    if (CCNode* reward = dialog->getChildByTag(MultiplayerResultDialog::kLevelUpTag); c.levelUp) {
      ASSERT_NE(reward, nullptr);
      std::vector<Text> lines;
      collectTexts(reward, lines);
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[0].text, localized("mp_level_up"));
      EXPECT_EQ(lines[1].text, localized("mp_unlock_level") + " 2");
      EXPECT_EQ(lines[2].text, "Hint bonus: +1");
    } else {
      EXPECT_EQ(reward, nullptr);
    }
    EXPECT_EQ(dialog->btnRematch()->isEnabled(), c.rematch);
    expectRematchLooks(dialog->btnRematch(), c.rematch);
    EXPECT_EQ(match->calls, c.notEnough ? std::vector<std::string>{"showNotEnoughHints"} : std::vector<std::string>{});

    std::vector<Text> texts;
    collectTexts(panel, texts);
    auto find = [&](const std::string& s) -> const Text* {
      for (const Text& t : texts)
        if (t.text == s) return &t;
      return nullptr;
    };
    EXPECT_NE(find(localized(c.word)), nullptr);
    // The stake and the set's count, each in the form its count takes.
    EXPECT_EQ(find(std::to_string(c.bet) + (c.bet == 1 ? " Hint" : " Hints")) != nullptr, c.bet >= 1) << "the bet line";
    EXPECT_NE(find("5 Puzzles"), nullptr);
    // A draw says that its stake is kept; nothing else does.
    EXPECT_EQ(find(localized("mp_stake_kept")) != nullptr, c.result == R::kDraw && c.bet >= 1) << "the kept stake";
    // Rows: solved, moves, experience; the opponent's play shows a dash when they escaped.
    const double P = panel->contentSize().width;
    const bool escaped = c.result == R::kFriendEscaped;
    const Text* mySolved = find("4");
    const Text* theirSolved = find(escaped ? "-" : "3");
    ASSERT_NE(mySolved, nullptr);
    ASSERT_NE(theirSolved, nullptr);
    EXPECT_DOUBLE_EQ(mySolved->at.x, P / 4);
    EXPECT_DOUBLE_EQ(theirSolved->at.x, P - P / 4);
    const bool won = c.result == R::kWin || escaped;
    const ccColor3B green{65, 160, 20};
    const Text* greened = won ? mySolved : theirSolved;
    const Text* plain = won ? theirSolved : mySolved;
    EXPECT_TRUE(greened->color.r == green.r && greened->color.g == green.g && greened->color.b == green.b);
    EXPECT_FALSE(plain->color.r == green.r && plain->color.g == green.g);
    EXPECT_NE(find(escaped ? "-" : "97"), nullptr);
    const MatchSettlement& s = dialog->settlement();
    EXPECT_EQ(s.gain > 0, won);
    EXPECT_EQ(s.friendGain > 0, c.result == R::kLose);
    EXPECT_NE(find("+" + std::to_string(s.gain)), nullptr);
    EXPECT_NE(find("+" + std::to_string(s.friendGain)), nullptr);
    match->removeChild(dialog, true);
    storage_test::settle();
  }
}

TEST_F(MatchDialogsTest, TheResultDialogHoldsTheBoardsTouchesButNotTheMessageBoards) {
  startMatch();
  if (!gl) return;
  // A photo fills the own frame at the frame's height; the opponent without one keeps the frame image.
  match->mePhoto = CCTextureCache::sharedTextureCache()->addImage("badge.png");
  ASSERT_NE(match->mePhoto, nullptr);
  MultiplayerResultDialog* dialog = showResult(R::kWin, 2, 5);
  {
    CCNode* panel = dialog->getChildByTag(MultiplayerResultDialog::kPanelTag);
    std::vector<CCSprite*> frames;
    for (os::Object* child : *panel->children()) {
      auto* box = dynamic_cast<CCSprite*>(child);
      if (!box || !box->children()) continue;
      for (os::Object* inner : *box->children()) {
        auto* frame = dynamic_cast<CCSprite*>(inner);
        if (frame && !dynamic_cast<CCLabelTTF*>(inner)) frames.push_back(frame);
      }
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->texture(), match->mePhoto);
    EXPECT_NEAR(frames[0]->scale() * match->mePhoto->contentSize().height, frames[1]->contentSize().height, 1e-4);
    EXPECT_NE(frames[1]->texture(), match->mePhoto);
  }
  EXPECT_EQ(handlerPriority(dialog), MultiplayerResultDialog::kTouchPriority);
  UITouch* touch = os::autorelease(new UITouch());
  EXPECT_TRUE(dialog->ccTouchBegan(touch, nullptr));

  // A message over it takes its taps; the result dialog lets them through.
  MultiplayerMessageDialog* board = showMessage({"one", "two"}, MultiplayerMessageDialog::kIconDisconnect);
  EXPECT_FALSE(dialog->ccTouchBegan(touch, nullptr));
  wait(1.3);
  tapScreen();
  EXPECT_EQ(board->page(), 2u);
  tapScreen();
  wait(0.3);
  EXPECT_TRUE(dialog->ccTouchBegan(touch, nullptr));

  // The buttons answer; a lost opponent disables rematch, and a disabled rematch does nothing.
  tapItem(resultButton(dialog, 2));
  tapItem(resultButton(dialog, 1));
  EXPECT_EQ(match->calls, (std::vector<std::string>{"rematch", "newMatch"}));
  expectRematchLooks(dialog->btnRematch(), true);
  dialog->lostConnect();
  dialog->updateBetHintsNextRound();
  EXPECT_FALSE(dialog->btnRematch()->isEnabled());
  expectRematchLooks(dialog->btnRematch(), false);
  tapItem(resultButton(dialog, 2));
  EXPECT_EQ(match->calls.size(), 2u);

  // Back leads to the match lobby's page of a new menu scene.
  tapItem(resultButton(dialog, 0));
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->startMenu(), 12u);
  frame();
  EXPECT_NE(dynamic_cast<MenuScene*>(CCDirector::sharedDirector()->runningScene()), nullptr);
  // Leaving the stage took its touch handler along.
  EXPECT_EQ(handlerPriority(dialog), std::nullopt);
}

// The screens for a look by eye: VARDLE_SHOT_DIR=DIR ctest -R MatchDialogScreens.
class MatchDialogScreens : public MatchDialogsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MatchDialogScreens, ResultsAndMessage) {
  useDevice(GetParam());
  startMatch();
  if (!gl) return;
  MatchManager* manager = MatchManager::sharedManager();
  struct Shot {
    const char* name;
    int32_t result, bet;
    int32_t expRaw;
  };
  for (const Shot& s : {Shot{"result-win-levelup", R::kWin, 3, 99}, Shot{"result-loss", R::kLose, 3, 0},
                        Shot{"result-draw", R::kDraw, 0, 0}, Shot{"result-escape", R::kFriendEscaped, 1, 0}}) {
    manager->setMeExpRaw(s.expRaw);
    MultiplayerResultDialog* dialog = showResult(s.result, s.bet, 5);
    wait(0.1);
    // The buttons stand clear of the experience row ("+N" values), the lowest texts on the panel.
    CCNode* panel = dialog->getChildByTag(MultiplayerResultDialog::kPanelTag);
    std::vector<Text> texts;
    collectTexts(panel, texts);
    double lowestRow = panel->contentSize().height;
    for (const Text& t : texts)
      if (!t.text.empty() && t.text[0] == '+') lowestRow = std::min(lowestRow, t.at.y);
    const CGSize win = CCDirector::sharedDirector()->winSize();
    for (os::Object* item : *dialog->menu()->children()) {
      auto* button = static_cast<CCNode*>(item);
      const double top = win.height / 2 + button->position().y + button->contentSize().height / 2;
      const double topInPanel = top - (win.height - panel->contentSize().height) / 2;
      EXPECT_LT(topInPanel, lowestRow) << s.name;
    }
    // The names under the photos are as large as the centre lines, within their boxes and clear of the first row.
    auto worldBox = [](CCNode* node) {
      CGRect box = node->boundingBox();
      CGPoint low = node->parent()->convertToWorldSpace(box.origin);
      CGPoint high = node->parent()->convertToWorldSpace(CGPointMake(CGRectGetMaxX(box), CGRectGetMaxY(box)));
      return CGRectMake(low.x, low.y, high.x - low.x, high.y - low.y);
    };
    std::vector<CCLabelTTF*> names = nameLabels(panel), firstRow;
    CCLabelTTF* vsLine = nullptr;
    for (os::Object* child : *panel->children()) {
      auto* label = dynamic_cast<CCLabelTTF*>(child);
      if (label && label->string() == localized("vs")) vsLine = label;
    }
    for (const Text& t : texts)
      if (t.text == localized("mp_solved"))
        for (os::Object* child : *panel->children())
          if (auto* label = dynamic_cast<CCLabelTTF*>(child); label && label->position().y == t.at.y)
            firstRow.push_back(label);
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(firstRow.size(), 3u);
    ASSERT_NE(vsLine, nullptr);
    for (CCLabelTTF* name : names) {
      SCOPED_TRACE(name->string());
      const CGRect own = worldBox(name), holder = worldBox(name->parent());
      EXPECT_GE(own.size.height, vsLine->contentSize().height - 0.5);
      EXPECT_GE(own.origin.x, holder.origin.x);
      EXPECT_LE(CGRectGetMaxX(own), CGRectGetMaxX(holder));
      for (CCLabelTTF* row : firstRow) EXPECT_FALSE(CGRectIntersectsRect(own, worldBox(row))) << row->string();
    }
    shoot(GetParam(), s.name);
    match->removeChild(dialog, true);
    storage_test::settle();
  }
  showMessage({"Your opponent wants a rematch."}, MultiplayerMessageDialog::kIconRematch);
  wait(1.3);
  if (menu_art::isPad()) {
    auto* board = static_cast<MultiplayerMessageDialog*>(match->getChildByTag(MultiplayerResultDialog::kMessageDialogTag));
    EXPECT_DOUBLE_EQ(board->panel()->position().y, board->panel()->contentSize().height + 6);
  }
  shoot(GetParam(), "message");
}

// The relative luminance of a colour and the contrast of two of them (1 to 21).
double luminance(uint8_t r, uint8_t g, uint8_t b) {
  auto linear = [](uint8_t c) {
    double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// A name too long for its box is made smaller only down to three quarters of its size, as in the lobby, and never
// below the least size that reads on the screen (on the 1x phone not at all): beyond that it is cut short with "…".
// It stands clear of the box's rounded sides, light on the dark box.
TEST_P(MatchDialogScreens, ALongNameIsCutShortRatherThanShrunkOutOfSight) {
  useDevice(GetParam());
  startMatch();
  if (!gl) return;
  std::string cjk;
  for (int i = 0; i < 21; ++i) cjk += "\u5BFE";  // 63 bytes
  struct Case {
    const char* shot;
    std::string name;
    bool whole;
  } cases[] = {{"result-name-short", "Bob", true},
               {"result-name-64w", std::string(64, 'W'), false},
               {"result-name-cjk", cjk, false}};
  // The box's own colour where the name stands, from its art (kept: the frames drain the pool).
  os::Ref<os::Image> boxArt(
      os::Image::imageWithContentsOfFile(std::string(VARDLE_BUNDLE_DIR) + "/profile_image_dialogbg.png"));
  ASSERT_NE(boxArt.get(), nullptr);
  const std::vector<uint8_t> boxPixels = boxArt->straightRGBA();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    MatchManager::sharedManager()->disconnect();
    MatchManager::sharedManager()->matchServiceFound({"bob", c.name, {}}, 5);
    MultiplayerResultDialog* dialog = showResult(R::kLose, 0, 5);
    std::vector<CCLabelTTF*> names = nameLabels(dialog->getChildByTag(MultiplayerResultDialog::kPanelTag));
    ASSERT_FALSE(names.empty());
    CCLabelTTF* name = names.back();  // the opponent's
    const CGSize box = name->parent()->contentSize();
    const double room = MultiplayerResultDialog::nameRoom(box.width);
    const double width = name->contentSize().width * name->scale();
    EXPECT_LE(width, room + 0.5);
    EXPECT_GE(name->position().x - width / 2, (box.width - room) / 2 - 0.5);
    EXPECT_GE(name->fontSize() * name->scale() * CC_CONTENT_SCALE_FACTOR(), fitted_name::kMinPixels - 1e-3)
        << "pixels of the screen";
    EXPECT_GE(name->scale(), 0.75f - 1e-4f);
    EXPECT_EQ(name->string() == c.name, c.whole) << name->string();
    if (!c.whole) {
      ASSERT_TRUE(name->string().ends_with("\u2026")) << name->string();
      std::string kept = name->string().substr(0, name->string().size() - std::string("\u2026").size());
      EXPECT_FALSE(kept.empty());
      EXPECT_TRUE(c.name.starts_with(kept)) << name->string();
    }
    const double height = name->contentSize().height * name->scale();
    const double middleY = name->position().y - name->anchorPoint().y * height + height / 2;
    const auto px = static_cast<size_t>(boxArt->pixelsWide() / 2);
    const auto py = static_cast<size_t>(std::clamp((box.height - middleY) / box.height, 0.0, 1.0) *
                                        (boxArt->pixelsHigh() - 1));
    const uint8_t* under = &boxPixels[(py * static_cast<size_t>(boxArt->pixelsWide()) + px) * 4];
    const ccColor3B colour = name->color();
    EXPECT_GE(contrast(luminance(colour.r, colour.g, colour.b), luminance(under[0], under[1], under[2])), 4.5)
        << "the name on its box";
    shoot(GetParam(), c.shot);
    match->removeChild(dialog, true);
    storage_test::settle();
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, MatchDialogScreens, ::testing::Values("iphone5", "iphone", "ipad"));

}  // namespace
}  // namespace menu_test
