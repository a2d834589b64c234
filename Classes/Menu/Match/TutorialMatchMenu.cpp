/*
 * Runs the lobby's tutorial on top of MatchMenu. Each entry switches off the item menu, clears
 * what an earlier visit left, and starts at step 0. Each closed instruction or introduction dialog
 * moves tutorialStep_ on by one through dialogDidClose, so the steps run in order: the
 * introduction, a spotlight on the profile, a spotlight on the hint bet, then the menu with only
 * the play item enabled and a pointing finger. Leaving clears the tutorial's nodes before
 * switching pages.
 */
#include "Classes/Menu/Match/TutorialMatchMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/InstructionHelper.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/CCMaskLayer.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItem.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

// The spotlights' dimming: black at 170 of 255.
constexpr ccColor4B kSpotlightColour = {0, 0, 0, 170};

}  // namespace

TutorialMatchMenu* TutorialMatchMenu::node() { return os::create<TutorialMatchMenu>(); }

void TutorialMatchMenu::initMenus() {
  MatchMenu::initMenus();
  screen_ = CCDirector::sharedDirector()->winSize();
  // On tablets the point offsets in the steps are doubled.
  scaleFactor_ = menu_art::isPad() ? 2 : 1;
  NavigationBar* bar = navigationBar();
  titleBarH_ = bar ? bar->contentSize().height : 0;
}

void TutorialMatchMenu::onEnter() {
  MatchMenu::onEnter();
  // Touches stay off until step 3, so the stepper and play cannot be used during the explanations.
  if (menu_) menu_->setIsTouchEnabled(false);
  // An earlier visit that was cut short (an invitation took the player away) leaves nothing behind.
  _clearChilds();
  removeChildByTag(kSpotlightTag, true);
  _beginTutorial();
  // This must follow MatchMenu::onEnter, which clears the flag.
  globals()->setIsTutorialMultiplayerMode(true);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kMultiplayerTutorial, os::Value());
}

void TutorialMatchMenu::_beginTutorial() {
  tutorialStep_ = 0;
  _tutorialStep();
}

void TutorialMatchMenu::_nextTutorialStep() {
  ++tutorialStep_;
  _tutorialStep();
}

void TutorialMatchMenu::logStep(const char* value) {
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      AnalyticsEvents::kMultiplayerTutorial, os::Value::dictionary({{AnalyticsEvents::kParamEvent, value}}));
}

void TutorialMatchMenu::_tutorialStep() {
  AppGlobals* g = globals();
  NavigationBar* bar = navigationBar();
  switch (tutorialStep_) {
    case 0:
      if (bar) bar->setMenuIsTouchEnabled(false);
      InstructionHelper::tutorialIntroduce(this, kIntroductionTag, g->getLocalizeString("menu_tutorial"),
                                           g->getLocalizeString("mp_tt_welcome"));
      logStep("1");
      break;
    case 1: {
      if (CCNode* profile = getChildByTag(kProfilePanelTag)) {
        // The spotlight centre is half the panel's height below its position. Example: position y
        // 400 and height 160 give a centre at y 320.
        CGPoint centre = CGPointMake(profile->position().x,
                                     profile->position().y - profile->contentSize().height / 2);
        CCMaskLayer::addMaskLayer(this, kSpotlightTag, kSpotlightColour, "mask_profile", centre);
      }
      InstructionHelper::tutorial(this, kInstructionTag, g->getLocalizeString("mp_tt_profile"), std::nullopt, true, 0);
      logStep("2");
      break;
    }
    case 2: {
      CCNode* decrease = menu_ ? menu_->getChildByTag(kDecreaseTag) : nullptr;
      if (decrease) {
        // The spotlight is centred across the screen, 15 points above the decrease button (30 on
        // tablets).
        CGPoint centre = CGPointMake(screen_.width / 2, decrease->position().y + 15 * scaleFactor_);
        CCMaskLayer::addMaskLayer(this, kSpotlightTag, kSpotlightColour, "mask_hpr", centre);
      }
      InstructionHelper::tutorial(this, kInstructionTag, g->getLocalizeString("mp_tt_max_hpr"), std::nullopt, false,
                                  screen_.height - titleBarH_);
      logStep("4");
      break;
    }
    case 3: {
      removeChildByTag(kSpotlightTag, true);
      if (bar) bar->setMenuIsTouchEnabled(true);
      if (menu_) {
        menu_->setIsTouchEnabled(true);
        for (os::Object* child : *menu_->children()) {
          auto* item = dynamic_cast<CCMenuItem*>(child);
          // Every other item is disabled, so play is the only way forward; the bar's back button
          // works again.
          if (item && item->tag() != kPlayTag) item->setIsEnabled(false);
        }
        if (CCNode* play = menu_->getChildByTag(kPlayTag))
          InstructionHelper::pressingGuide(this, kFingerTag, play->position());
      }
      logStep("5");
      break;
    }
    // Dialogs closed after step 3 only move the counter on.
    default:
      break;
  }
}

void TutorialMatchMenu::dialogDidClose(CCNode* dialog) {
  if (!dialog) return;
  // The Ref keeps the dialog alive past removeChild, so its tag can still be read. Dialogs with
  // other tags are removed without moving on.
  os::Ref<CCNode> keep(dialog);
  removeChild(dialog, true);
  if (dialog->tag() == kInstructionTag || dialog->tag() == kIntroductionTag) _nextTutorialStep();
}

void TutorialMatchMenu::backButtonPressed(NavigationBar*) {
  moveOutToRightAndCall(os::Selector(&TutorialMatchMenu::switchBack, "switchBack"));
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      AnalyticsEvents::kMultiplayerTutorial,
      os::Value::dictionary({{AnalyticsEvents::kParamEvent, AnalyticsEvents::kEventTutorialExit}}));
}

void TutorialMatchMenu::switchBack() {
  _clearChilds();
  uint64_t from = globals()->playSelected();
  // A playSelected of 1 or 2 is used as the page number to return to; any other value goes to the
  // tutorial mode menu.
  switchToPage(from == 1 || from == 2 ? static_cast<uint32_t>(from) : kTutorialModeMenu);
}

void TutorialMatchMenu::exitTutorial() {
  uint64_t from = globals()->playSelected();
  if (from == 1 || from == 2) {
    // Coming from page 1 or 2, the page slides left into the real lobby; otherwise it slides right
    // and goes back.
    moveOutToLeftAndCall(os::Selector(&TutorialMatchMenu::switchToMatchMenu, "switchToMatchMenu"));
  } else {
    moveOutToRightAndCall(os::Selector(&TutorialMatchMenu::switchBack, "switchBack"));
  }
}

void TutorialMatchMenu::switchToMatchMenu() {
  _clearChilds();
  // The real lobby's back button then returns to the page the tutorial was opened from.
  globals()->setBackFromMatchMenu(static_cast<uint32_t>(globals()->playSelected()));
  switchToPage(kMatchMenu);
}

void TutorialMatchMenu::switchToMatchPreview() {
  _clearChilds();
  switchToPage(kTutorialMatchPreviewMenu);
}

void TutorialMatchMenu::_clearChilds() {
  // The spotlight is not in this list; onEnter and step 3 remove it themselves.
  for (int64_t tag : {kInstructionTag, kIntroductionTag, kFingerTag}) removeChildByTag(tag, true);
}
