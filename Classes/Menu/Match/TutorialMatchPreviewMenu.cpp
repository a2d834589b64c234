/*
 * Adds the two-player tutorial's behaviour to the ordinary preview page. initMenus also records
 * the window size and a scale factor (2 on tablets, 1 elsewhere). Entering and pressing back each
 * log the preview-tutorial analytics event; back adds its exit parameter. Back slides the page out
 * to the right, then removes the overlays tagged 1001 and 1004 and switches the multiplex to the
 * tutorials menu. Play replaces the whole scene, with a fade, by the tutorial's match scene.
 */
#include "Classes/Menu/Match/TutorialMatchPreviewMenu.h"

#include "Classes/Match/TutorialMultiplayerGame.h"
#include "Classes/Menu/SelectModeMenuLayer.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"

TutorialMatchPreviewMenu* TutorialMatchPreviewMenu::node() { return os::create<TutorialMatchPreviewMenu>(); }

void TutorialMatchPreviewMenu::initMenus() {
  MatchPreviewMenu::initMenus();
  screen_ = CCDirector::sharedDirector()->winSize();
  scaleFactor_ = menu_art::isPad() ? 2 : 1;
}

void TutorialMatchPreviewMenu::onEnter() {
  MatchPreviewMenu::onEnter();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kMultiplayerPreviewMenuTutorial,
                                                                os::Value());
}

void TutorialMatchPreviewMenu::backButtonPressed(NavigationBar*) {
  // The switch waits for the end of the slide, but the exit event below is logged at once. The
  // base's backPage is not used here.
  moveOutToRightAndCall(os::Selector(&TutorialMatchPreviewMenu::switchToTutorialMenu, "switchToTutorialMenu"));
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      AnalyticsEvents::kMultiplayerPreviewMenuTutorial,
      os::Value::dictionary({{AnalyticsEvents::kParamEvent, AnalyticsEvents::kEventPreviewTutorialExit}}));
}

void TutorialMatchPreviewMenu::switchToTutorialMenu() {
  _clearChilds();
  switchToPage(kTutorialModeMenu);
}

void TutorialMatchPreviewMenu::execPlay() {
  SelectModeMenuLayer::replaceSceneWithFade(TutorialMultiplayerGame::scene());
}

void TutorialMatchPreviewMenu::_clearChilds() {
  // Removes with cleanup; a tag with no child is skipped.
  for (int64_t tag : {kInstructionTag, kSpotlightTag}) removeChildByTag(tag, true);
}
