/*
 * Plays a self-running relax-mode result banner on a plain CCLayer. Init lays out the dimmed
 * backdrop, the panel, a hidden stamp and texts under fixed tags. onEnter reveals the stamp and
 * arms a one-shot timer, and endDialogAnimate slides everything away and finishes in endDialog.
 * The methods find each other's nodes only through kBackdropTag, kPanelTag and kStampTag.
 */
#include "Classes/Play/RelaxPuzzleSolvedDialog.h"

#include <stdlib.h>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/DialogParent.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCSprite.h"

namespace {

constexpr const char* kFont = "Helvetica-Bold";

// A value of the platform's random(), scaled to [-1, 1).
double randomUnit() { return static_cast<double>(random()) * (1.0 / 1073741824.0) - 1.0; }

}  // namespace

RelaxPuzzleSolvedDialog* RelaxPuzzleSolvedDialog::node() {
  return os::create<RelaxPuzzleSolvedDialog>([](RelaxPuzzleSolvedDialog* d) { return d->init(); });
}

bool RelaxPuzzleSolvedDialog::init() {
  if (!CCLayer::init()) return false;
  CGSize win = CCDirector::sharedDirector()->winSize();
  const double m = menu_art::multiplier();
  AppGlobals* g = AppGlobals::sharedAppGlobals();

  // Black at alpha 200 under everything; endDialogAnimate finds this node by its tag and fades it.
  addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 200)), 0, kBackdropTag);
  CCSprite* panel = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("dialog_result"));
  // Without the panel the banner keeps only the backdrop and still counts as built.
  if (!panel) return true;
  panel->setPosition(CGPointMake(win.width / 2, win.height / 2));
  addChild(panel, 0, kPanelTag);
  double pw = panel->contentSize().width;
  double ph = panel->contentSize().height;

  CCLabelTTF* title = CCLabelTTF::labelWithString(g->getLocalizeString("game_puzzle_solved"), kFont, 18 * m);
  // Places the title's centre one title height below the panel top, plus 2.
  double yt = ph - title->contentSize().height + 2;
  title->setPosition(CGPointMake(pw / 2, yt));
  panel->addChild(title);

  if (CCSprite* stamp = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("cleared"))) {
    stamp->setPosition(CGPointMake(pw / 2, yt - 75 * m));
    stamp->setOpacity(200);
    // Hidden until onEnter drops it; z 10 keeps it above the texts.
    stamp->setVisible(false);
    panel->addChild(stamp, 10, kStampTag);
  }

  CCLabelTTF* message = CCLabelTTF::labelWithString(g->getLocalizeString("game_solved_the_puzzle"), kFont, 16 * m);
  message->setPosition(CGPointMake(pw / 2, yt - 120 * m));
  panel->addChild(message);

  menu_art::addSeasonalDecorations(panel, 0);
  return true;
}

void RelaxPuzzleSolvedDialog::onEnter() {
  CCLayer::onEnter();
  CCNode* panel = getChildByTag(kPanelTag);
  if (!panel) return;
  if (auto* stamp = dynamic_cast<CCSprite*>(panel->getChildByTag(kStampTag))) {
    double first = randomUnit();
    double second = randomUnit();
    // The first draw picks the sign and the second the size, so the tilt lies in [0, 10) degrees
    // either way; first -0.3 and second 0.2 give -6.
    double tilt = 5 + 5 * second;
    stamp->setRotation(static_cast<float>(first < 0 ? -tilt : tilt));
    stamp->setScale(8);
    stamp->setVisible(true);
    // Shrinks from scale 8 to 1.8 over 0.5 s, which reads as the stamp landing.
    stamp->runAction(CCScaleTo::actionWithDuration(0.5f, 1.8f));
  }
  // A 2 s interval timer; endDialogAnimate removes it on its first run.
  schedule(OS_SELECTOR(RelaxPuzzleSolvedDialog, endDialogAnimate), 2.0f);
}

void RelaxPuzzleSolvedDialog::endDialogAnimate(float) {
  os::Ref<RelaxPuzzleSolvedDialog> self(this);
  // Unscheduled first so the exit never repeats.
  unschedule(OS_SELECTOR(RelaxPuzzleSolvedDialog, endDialogAnimate));
  CGSize win = CCDirector::sharedDirector()->winSize();
  if (CCNode* panel = getChildByTag(kPanelTag)) {
    panel->runAction(CCSequence::actions(
        {CCMoveTo::actionWithDuration(1.0f, CGPointMake(win.width / 2, win.height + panel->contentSize().height)),
         CCCallFunc::actionWithTarget(this, OS_SELECTOR(RelaxPuzzleSolvedDialog, endDialog))}));
  }
  // The veil fades from where it stands (200), not from full black.
  if (CCNode* black = getChildByTag(kBackdropTag)) black->runAction(CCFadeTo::actionWithDuration(1.0f, 0));
  // The parent is held across the call and told to move out the previous puzzle right away, not
  // after the rise.
  os::Ref<CCNode> former(parent());
  if (auto* game = dynamic_cast<DialogParent*>(former.get())) game->previousPuzzleMoveOut();
}

void RelaxPuzzleSolvedDialog::endDialog() {
  // Removing itself can drop the last reference, so one is held until the call returns.
  os::Ref<RelaxPuzzleSolvedDialog> self(this);
  removeFromParentAndCleanup(true);
}
