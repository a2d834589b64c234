/*
 * Builds tutorial overlays and attaches them to a caller's node. Each entry point returns at once
 * on a null target, creates its dialog or sprite, and adds it as a child of the target at
 * kDialogZ, so nothing is returned and the target's child list holds the result. The string
 * tutorial overloads wrap their line into the vector forms, and both vector forms build through
 * _create so they get the same title, direction and delegate. The pointers differ: pressingGuide
 * uses the caller's tag and refuses a duplicate, while guide clears the two fixed marker tags
 * before it may add them again.
 */
#include "Classes/Play/InstructionHelper.h"

#include "Classes/Play/BannerDialog.h"
#include "Classes/Play/FinaleDialog.h"
#include "Classes/Play/IngameTutorialDialog.h"
#include "Classes/Play/IntroduceDialog.h"
#include "Classes/Puzzle/GuideActions.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCAction.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/graphics/CCSprite.h"

namespace {

// One z order for every overlay made here, so dialogs, finger and markers draw above target
// children added at lower z.
constexpr int64_t kDialogZ = 20;

// "<base>.png", "<base>-ipad.png" on tablets.
std::string padName(const std::string& base) { return base + (menu_art::isPad() ? "-ipad" : "") + ".png"; }

// Callers check the result for null before they use it.
CCSprite* sprite(const std::string& name) { return SpriteManager::sharedSpriteManager()->getSpriteFromName(name); }

}  // namespace

void InstructionHelper::tutorialIntroduce(CCNode* target, int64_t tag, const std::string& title,
                                          const std::string& message) {
  tutorialIntroduce(target, tag, title, message, std::nullopt);
}

void InstructionHelper::tutorialIntroduce(CCNode* target, int64_t tag, const std::string& title,
                                          const std::string& message, const std::optional<std::string>& icon) {
  if (!target) return;
  IntroduceDialog* dialog = IntroduceDialog::dialogWithTitle(title, message, icon);
  if (!dialog) return;
  // dynamic_cast yields null when the target is not a DialogDelegate, so such a target gets the
  // dialog without callbacks.
  dialog->setDelegate(dynamic_cast<DialogDelegate*>(target));
  target->addChild(dialog, kDialogZ, tag);
}

void InstructionHelper::tutorialFinale(CCNode* target, int64_t tag, const std::string& title,
                                       const std::string& message, const std::optional<std::string>&) {
  if (!target) return;
  FinaleDialog* dialog = FinaleDialog::dialogWithTitle(title, message);
  if (!dialog) return;
  dialog->setDelegate(dynamic_cast<DialogDelegate*>(target));
  target->addChild(dialog, kDialogZ, tag);
}

void InstructionHelper::tutorialBanner(CCNode* target, int64_t tag, const std::string& title,
                                       const std::string& spriteFile) {
  if (!target) return;
  if (BannerDialog* dialog = BannerDialog::dialogWithTitle(title, padName(spriteFile))) {
    target->addChild(dialog, kDialogZ, tag);
  }
}

os::Ref<IngameTutorialDialog> InstructionHelper::_create(CCNode* target, int64_t,
                                                         const std::vector<std::string>& instructions,
                                                         const std::optional<std::string>& title, bool fromBottom) {
  os::Ref<IngameTutorialDialog> dialog = IngameTutorialDialog::dialogWithTitle(title, instructions);
  // A failed construction yields an empty Ref, and the callers test it before adding anything.
  if (!dialog) return nullptr;
  dialog->setFromBottom(fromBottom);
  dialog->setDelegate(dynamic_cast<IngameTutorialDialogDelegate*>(target));
  return dialog;
}

void InstructionHelper::tutorial(CCNode* target, int64_t tag, const std::string& instruction,
                                 const std::optional<std::string>& title, bool fromBottom) {
  // The single line becomes a one-page list for the vector form.
  tutorial(target, tag, std::vector<std::string>{instruction}, title, fromBottom);
}

void InstructionHelper::tutorial(CCNode* target, int64_t tag, const std::vector<std::string>& instructions,
                                 const std::optional<std::string>& title, bool fromBottom) {
  if (!target) return;
  if (os::Ref<IngameTutorialDialog> dialog = _create(target, tag, instructions, title, fromBottom)) {
    target->addChild(dialog.get(), kDialogZ, tag);
  }
}

void InstructionHelper::tutorial(CCNode* target, int64_t tag, const std::vector<std::string>& instructions,
                                 const std::optional<std::string>& title, bool fromBottom, double targetY) {
  if (!target) return;
  os::Ref<IngameTutorialDialog> dialog = _create(target, tag, instructions, title, fromBottom);
  if (!dialog) return;
  double h = dialog->getDigHeight();
  // The target Y goes to the board's centre, half its height away from the edge: with targetY 100
  // and height 60, a board from the bottom gets 130 and one from the top gets 70.
  dialog->setDlgTargetY(fromBottom ? targetY + h / 2 : targetY - h / 2);
  target->addChild(dialog.get(), kDialogZ, tag);
}

void InstructionHelper::tutorial(CCNode* target, int64_t tag, const std::string& instruction,
                                 const std::optional<std::string>& title, bool fromBottom, double targetY) {
  tutorial(target, tag, std::vector<std::string>{instruction}, title, fromBottom, targetY);
}

void InstructionHelper::pressingGuide(CCNode* target, int64_t tag, CGPoint point, double delay) {
  // A finger already there keeps its place and its pulse.
  if (!target || target->getChildByTag(tag)) return;
  CCSprite* finger = sprite(menu_art::hdName("touch"));
  if (!finger) return;
  // The anchor sits near the top-left corner of the finger image, so that corner, the fingertip,
  // lands on the point.
  finger->setAnchorPoint(CGPointMake(0.1, 1.0));
  finger->setPosition(point);
  // It starts invisible, so nothing shows during the delay; a 0.3 s fade-in follows.
  finger->setOpacity(0);
  target->addChild(finger, kDialogZ, tag);
  finger->runAction(CCSequence::actions({
      CCDelayTime::actionWithDuration(static_cast<float>(delay)),
      CCFadeIn::actionWithDuration(0.3f),
      CCCallBlockN::actionWithBlock([](CCNode* node) {
        // The pulse starts only once the fade has ended, so the two never overlap. Each cycle
        // shrinks to 0.9 and returns to 1.0 over 1 s, and it repeats without end.
        node->runAction(CCRepeatForever::actionWithAction(static_cast<CCActionInterval*>(CCSequence::actions({
            CCScaleTo::actionWithDuration(0.5f, 0.9f),
            CCScaleTo::actionWithDuration(0.5f, 1.0f),
        }))));
      }),
  }));
}

void InstructionHelper::guide(CCNode* target, const std::string& spriteFile, bool highlight, CGPoint offset) {
  if (!target) return;
  // Clearing both tags first makes repeated calls replace the markers instead of stacking them,
  // and it lets highlight false act as removal.
  target->removeChildByTag(kLeftMarkerTag, true);
  target->removeChildByTag(kRightMarkerTag, true);
  if (!highlight) return;
  CGSize size = target->contentSize();
  std::string name = padName(spriteFile);
  CCSprite* left = sprite(name);
  CCSprite* right = sprite(name);
  if (left) {
    // With a 480 by 320 target and offset (0, 2), the left marker lands at (43.2, 162) and the
    // right one at (436.8, 162).
    left->setPosition(CGPointMake(offset.x + 0.09 * size.width, offset.y + 0.5 * size.height));
    target->addChild(left, kDialogZ, kLeftMarkerTag);
    left->runAction(guide_actions::blinkForever());
  }
  if (right) {
    // Flipped so the right marker mirrors the left one.
    right->setFlipX(true);
    right->setPosition(CGPointMake(offset.x + 0.91 * size.width, offset.y + 0.5 * size.height));
    target->addChild(right, kDialogZ, kRightMarkerTag);
    right->runAction(guide_actions::blinkForever());
  }
}
