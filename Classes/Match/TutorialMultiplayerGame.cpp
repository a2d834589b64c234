/*
 * Runs a scripted two-player tutorial on top of the match scene. startGame stops the clock, calls
 * puzzleReady(false) and turns off the button menu's touches, then calls _beginTutorial after
 * kTutorialDelay seconds. Each step, chosen by tutorialStep_, lays a spotlight mask and an overlay
 * under fixed tags. When an overlay with the instruction or finale tag closes, dialogDidClose
 * advances the counter and runs the next step. Step 5 leaves through leaveFor, which stores the
 * menu page in the globals and fades to a new menu scene, and each shown step logs its number
 * under the tutorial analytics event.
 */
#include "Classes/Match/TutorialMultiplayerGame.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MultiplayerResultDialog.h"
#include "Classes/Play/InstructionHelper.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/CCMaskLayer.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/MenuNavigator.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/CCTransition.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "engine/graphics/CCTexture2D.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

// Black at alpha 170 of 255, shared by the spotlight masks of steps 0 and 1.
constexpr ccColor4B kSpotlightColour = {0, 0, 0, 170};

}  // namespace

CCScene* TutorialMultiplayerGame::scene() {
  CCScene* scene = CCScene::node();
  if (TutorialMultiplayerGame* layer = TutorialMultiplayerGame::node()) scene->addChild(layer);
  return scene;
}

TutorialMultiplayerGame* TutorialMultiplayerGame::node() { return os::create<TutorialMultiplayerGame>(); }

TutorialMultiplayerGame::~TutorialMultiplayerGame() = default;

void TutorialMultiplayerGame::startGame() {
  MultiplayerGame::startGame();
  screen_ = CCDirector::sharedDirector()->winSize();
  scaleFactor_ = deviceClass() == DeviceClass::Tablet ? 2 : 1;
  stopGameTimmer();
  puzzleReady(false);
  // The menu's touches stay off during the steps so its buttons can't be pressed; the exit item is
  // kept for placing the mask and guide in steps 1 to 3.
  auto* buttons = dynamic_cast<CCMenu*>(getChildByTag(kButtonMenuTag));
  if (buttons) {
    buttons->setIsTouchEnabled(false);
    exitButton_ = dynamic_cast<CCMenuItemImage*>(buttons->getChildByTag(kExitItemTag));
  }
  // The first step runs kTutorialDelay (1.5 s) after start, as an action on this layer.
  runAction(CCSequence::actions({
      CCDelayTime::actionWithDuration(static_cast<float>(kTutorialDelay)),
      CCCallFunc::actionWithTarget(this, os::Selector(&TutorialMultiplayerGame::_beginTutorial, "_beginTutorial")),
  }));
  // Logs the tutorial's start with an empty parameter value, apart from the per-step events.
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kMultiplayerGameTutorial,
                                                                os::Value());
}

void TutorialMultiplayerGame::_beginTutorial() {
  // Starting at 0 makes every run of the script begin with the opponent step.
  tutorialStep_ = 0;
  _tutorialStep();
}

void TutorialMultiplayerGame::_nextTutorialStep() {
  ++tutorialStep_;
  _tutorialStep();
}

void TutorialMultiplayerGame::logStep(const char* value) {
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      AnalyticsEvents::kMultiplayerGameTutorial, os::Value::dictionary({{AnalyticsEvents::kParamEvent, value}}));
}

void TutorialMultiplayerGame::setTableAlpha(double alpha) {
  if (UITableView* table = puzzleTableView()) table->setAlpha(alpha);
}

void TutorialMultiplayerGame::_tutorialStep() {
  AppGlobals* g = globals();
  double w = screen_.width;
  double h = screen_.height;
  // The exit button's height on the scene.
  double exitY = 0;
  // The item's position is relative to its menu, so the menu's y is added; for example, an item at
  // y 20 in a menu at y 300 gives 320, and with no parent the item's own y is used.
  if (exitButton_) exitY = exitButton_->position().y + (exitButton_->parent() ? exitButton_->parent()->position().y : 0);
  switch (tutorialStep_) {
    case 0: {
      double y = byDevice(916.0, 414.0, 457.0, 414.0);
      CCMaskLayer::addMaskLayer(this, kSpotlightTag, kSpotlightColour, "mask_opponent", CGPointMake(w / 2, y));
      InstructionHelper::tutorial(this, kInstructionTag, g->getLocalizeString("mp_tt_opponent"), std::nullopt, true, 0);
      logStep("1");
      break;
    }
    case 1: {
      setTableAlpha(0.3);
      // On tablets the mask sits 4 points above the exit button's scene height.
      double y = exitY + (deviceClass() == DeviceClass::Tablet ? 4 : 0);
      CCMaskLayer::addMaskLayer(this, kSpotlightTag, kSpotlightColour, "mask_time_btn", CGPointMake(w / 2, y));
      InstructionHelper::tutorial(this, kInstructionTag, g->getLocalizeString("mp_tt_timeout"), std::nullopt, true,
                                  h / 2.5);
      logStep("2");
      break;
    }
    case 2:
      // Step 2 turns the guide on the exit button on, and step 3 turns the same guide off.
      if (exitButton_) InstructionHelper::guide(exitButton_, "back_btn_crop_left", true, CGPointMake(0, 0));
      InstructionHelper::tutorial(this, kInstructionTag, g->getLocalizeString("mp_tt_quit"), std::nullopt, true, h / 2.5);
      logStep("3");
      break;
    case 3:
      // Step 3 removes the spotlight and brings the table back to full opacity.
      removeChildByTag(kSpotlightTag, true);
      setTableAlpha(1.0);
      if (exitButton_) InstructionHelper::guide(exitButton_, "back_btn_crop_left", false, CGPointMake(0, 0));
      InstructionHelper::tutorial(this, kInstructionTag, g->getLocalizeString("mp_tt_start"), std::nullopt, true, 0);
      logStep("4");
      break;
    case 4:
      setTableAlpha(0.3);
      // The finale carries kFinaleTag, so closing it also advances the script, to step 5.
      InstructionHelper::tutorialFinale(this, kFinaleTag, g->getLocalizeString("menu_tutorial"),
                                        g->getLocalizeString("mp_tt_completed"), std::nullopt);
      logStep("5");
      break;
    case 5:
      exitTutorial();
      break;
    // Steps past 5 do nothing.
    default:
      break;
  }
}

void TutorialMultiplayerGame::dialogDidClose(CCNode* dialog) {
  if (!dialog) return;
  // Holds a reference so the dialog stays alive after removeChild, because its tag is read
  // afterwards.
  os::Ref<CCNode> keep(dialog);
  removeChild(dialog, true);
  // Only the instruction and finale overlays advance the script; any other closed dialog is just
  // removed.
  if (dialog->tag() == kInstructionTag || dialog->tag() == kFinaleTag) _nextTutorialStep();
}

void TutorialMultiplayerGame::leaveFor(uint32_t startMenu) {
  puzzleTableHidden();
  globals()->setStartMenu(startMenu);
  // Without a navigator the page is still stored, but the scene does not change.
  if (MenuNavigator* menus = MenuNavigator::shared())
    CCDirector::sharedDirector()->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, menus->newMenuScene({})));
}

void TutorialMultiplayerGame::exitTutorial() {
  // A playSelected of 0 leads to the tutorials menu, and any other value leads to the match menu.
  leaveFor(globals()->playSelected() == 0 ? kTutorialModeMenu : kMatchMenu);
}

void TutorialMultiplayerGame::restartTutorial() { leaveFor(kTutorialMatchMenu); }
