/*
 * Scene transitions. initWithDuration records the incoming scene and the director's running scene,
 * switches touch dispatch off and lets the virtual sceneOrder decide which scene draw visits last.
 * Each subclass's onEnter starts actions, on the scenes or on the transition itself, that end in
 * finish. finish resets both scenes and schedules setNewScene, which replaces the transition with
 * the incoming scene on a later tick and lets touches back on. A file-level counter lets
 * overlapping transitions share the touch switch, so dispatch resumes only when the last holder
 * lets go.
 */
#include "engine/CCTransition.h"

#include "engine/CCActionCamera.h"
#include "engine/CCActionEase.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCCamera.h"
#include "engine/CCDirector.h"
#include "engine/CCLayer.h"
#include "engine/effects/CCActionTiledGrid.h"
#include "engine/graphics/CCRenderTexture.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/foundation/Assert.h"

namespace {

// The slides move by the window size less this, so that the two scenes' edges overlap while they move.
constexpr double kSlideOverlap = 0.5;

// Transitions that have switched touch dispatch off and not yet handed over, exited or gone.
int32_t transitionsHoldingTouches = 0;

CGSize winSize() { return CCDirector::sharedDirector()->winSize(); }

}  // namespace

// ---- CCTransitionScene

bool CCTransitionScene::initWithDuration(float duration, CCScene* scene) {
  CCAssert(scene != nullptr, "Argument scene must be non-nil");
  if (!CCScene::init()) return false;
  duration_ = duration;
  inScene_ = scene;
  // May be null when nothing is running yet; every later use of outScene_ checks for that.
  outScene_ = CCDirector::sharedDirector()->runningScene();
  CCAssert(inScene_ != outScene_, "Incoming scene must be different from the outgoing scene");
  holdTouchDispatch();
  // Virtual call made after construction, so a subclass's override takes effect.
  sceneOrder();
  return true;
}

CCTransitionScene::~CCTransitionScene() { releaseTouchDispatch(); }

// The flag makes each transition count once, however often this is called.
void CCTransitionScene::holdTouchDispatch() {
  if (!holdsTouchDispatch_) {
    holdsTouchDispatch_ = true;
    ++transitionsHoldingTouches;
  }
  CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(false);
}

// Called from setNewScene, onExit and the destructor; only the first call counts. With two holders
// the count goes 2, then 1 (touches stay off), then 0 (back on).
void CCTransitionScene::releaseTouchDispatch() {
  if (!holdsTouchDispatch_) return;
  holdsTouchDispatch_ = false;
  if (--transitionsHoldingTouches == 0) CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(true);
}

void CCTransitionScene::sceneOrder() { inSceneOnTop_ = true; }

void CCTransitionScene::draw() {
  CCScene::draw();
  // The scene visited first is drawn underneath the other.
  CCScene* first = inSceneOnTop_ ? outScene_.get() : inScene_.get();
  CCScene* second = inSceneOnTop_ ? inScene_.get() : outScene_.get();
  if (first) first->visit();
  if (second) second->visit();
}

void CCTransitionScene::finish() {
  inScene_->setVisible(true);
  inScene_->setPosition(CGPointZero);
  inScene_->setScale(1);
  inScene_->setRotation(0);
  inScene_->camera()->restore();
  if (outScene_) {
    outScene_->setVisible(false);
    outScene_->setPosition(CGPointZero);
    outScene_->setScale(1);
    outScene_->setRotation(0);
    outScene_->camera()->restore();
  }
  // Interval 0 runs setNewScene on the next tick rather than inside the action callback that
  // called finish.
  schedule(OS_SELECTOR(CCTransitionScene, setNewScene), 0);
}

void CCTransitionScene::setNewScene(float) {
  // Removed at once so the hand-over runs only one time.
  unschedule(OS_SELECTOR(CCTransitionScene, setNewScene));
  CCDirector* director = CCDirector::sharedDirector();
  // What the replaceScene or pushScene that started this transition left; the call below changes it.
  sendCleanupToScene_ = director->sendCleanupToScene();
  director->replaceScene(inScene_);
  releaseTouchDispatch();
  // finish hid the outgoing scene; it is shown again once the incoming scene has replaced the
  // transition.
  if (outScene_) outScene_->setVisible(true);
}

void CCTransitionScene::hideOutShowIn() {
  inScene_->setVisible(true);
  if (outScene_) outScene_->setVisible(false);
}

void CCTransitionScene::onEnter() {
  CCScene::onEnter();
  // The outgoing scene stays entered and keeps running its actions; it only exits in onExit.
  if (outScene_) outScene_->onExitTransitionDidStart();
  inScene_->onEnter();
}

void CCTransitionScene::onExit() {
  CCScene::onExit();
  if (outScene_) outScene_->onExit();
  // Only now does the incoming scene, entered in onEnter, hear that its entry is complete.
  inScene_->onEnterTransitionDidFinish();
  // Replaced before its hand-over: touches must not stay off.
  releaseTouchDispatch();
}

void CCTransitionScene::cleanup() {
  CCScene::cleanup();
  // sendCleanupToScene_ is only set in setNewScene, so a transition replaced before its hand-over
  // never cleans up the outgoing scene here.
  if (sendCleanupToScene_ && outScene_) outScene_->cleanup();
}

CCFiniteTimeAction* CCTransitionScene::thenFinish(CCFiniteTimeAction* action) {
  return CCSequence::actions({action, CCCallFunc::actionWithTarget(this, OS_SELECTOR(CCTransitionScene, finish))});
}

// The finishing action rides on the outgoing scene's animation, so the transition ends when that
// scene's move ends.
void CCTransitionScene::runOnOutScene(CCFiniteTimeAction* finishing) {
  if (outScene_) {
    outScene_->runAction(finishing);
  } else {
    // Nothing to move: the transition still ends after its duration.
    runAction(thenFinish(CCDelayTime::actionWithDuration(duration_)));
  }
}

CCRenderTexture* CCTransitionScene::windowSnapshot() {
  const CGSize size = winSize();
  CCRenderTexture* snapshot =
      CCRenderTexture::renderTextureWithWidth(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  if (!snapshot) return nullptr;
  snapshot->sprite()->setAnchorPoint(CGPointMake(0.5, 0.5));
  snapshot->setPosition(CGPointMake(size.width / 2, size.height / 2));
  snapshot->setAnchorPoint(CGPointMake(0.5, 0.5));
  return snapshot;
}

void CCTransitionScene::handOverAfterDuration() {
  hideOutShowIn();
  // The incoming scene is already shown, so waiting out the duration is all that is left before
  // the hand-over.
  runAction(thenFinish(CCDelayTime::actionWithDuration(duration_)));
}

// ---- CCTransitionSceneOriented

CCTransitionSceneOriented* CCTransitionSceneOriented::transitionWithDuration(float duration, CCScene* scene,
                                                                             int32_t orientation) {
  return os::create<CCTransitionSceneOriented>(
      [&](CCTransitionSceneOriented* t) { return t->initWithDuration(duration, scene, orientation); });
}

bool CCTransitionSceneOriented::initWithDuration(float duration, CCScene* scene, int32_t o) {
  if (!CCTransitionScene::initWithDuration(duration, scene)) return false;
  // Stored after the base init, so the base's sceneOrder call cannot see it.
  orientation = o;
  return true;
}

// ---- Zooms

void CCTransitionRotoZoom::onEnter() {
  CCTransitionScene::onEnter();
  // The incoming scene starts almost invisibly small.
  inScene_->setScale(0.001f);
  inScene_->setAnchorPoint(CGPointMake(0.5, 0.5));
  if (outScene_) {
    outScene_->setScale(1);
    outScene_->setAnchorPoint(CGPointMake(0.5, 0.5));
  }
  // Over the first half the outgoing scene shrinks by a factor of 0.001 while turning 720 degrees,
  // then waits out the second half.
  CCActionInterval* rotoZoom = CCSequence::actionOne(
      CCSpawn::actionOne(CCScaleBy::actionWithDuration(duration_ / 2, 0.001f),
                         CCRotateBy::actionWithDuration(duration_ / 2, 360 * 2)),
      CCDelayTime::actionWithDuration(duration_ / 2));
  if (outScene_) outScene_->runAction(rotoZoom);
  // The reverse runs the wait first, then scales by the inverse (1000) while turning back 720
  // degrees. The incoming scene goes from 0.001 to 1 over the second half and carries finish.
  inScene_->runAction(thenFinish(rotoZoom->reverse()));
}

void CCTransitionJumpZoom::onEnter() {
  CCTransitionScene::onEnter();
  CGSize s = winSize();
  // The incoming scene starts at half size, one window width to the right, ready to jump left onto
  // the origin.
  inScene_->setScale(0.5f);
  inScene_->setPosition(CGPointMake(s.width, 0));
  inScene_->setAnchorPoint(CGPointMake(0.5, 0.5));
  if (outScene_) outScene_->setAnchorPoint(CGPointMake(0.5, 0.5));

  // One jump used in both sequences: its two runs do not overlap in time.
  CCActionInterval* jump =
      CCJumpBy::actionWithDuration(duration_ / 4, CGPointMake(-s.width, 0), static_cast<float>(s.width / 4), 2);
  CCFiniteTimeAction* scaleIn = CCScaleTo::actionWithDuration(duration_ / 4, 1.0f);
  CCFiniteTimeAction* scaleOut = CCScaleTo::actionWithDuration(duration_ / 4, 0.5f);
  // The outgoing scene shrinks to half size, then jumps one window width left in two hops a
  // quarter of the width high (120 points for a 480-wide window). Each part lasts a quarter of the
  // duration.
  CCFiniteTimeAction* jumpZoomOut = CCSequence::actions({scaleOut, jump});
  CCFiniteTimeAction* jumpZoomIn = CCSequence::actions({jump, scaleIn});
  CCFiniteTimeAction* delay = CCDelayTime::actionWithDuration(duration_ / 2);
  if (outScene_) outScene_->runAction(jumpZoomOut);
  // The incoming scene waits for the outgoing half to end, jumps in over the third quarter and
  // grows back to full size over the last.
  inScene_->runAction(thenFinish(CCSequence::actions({delay, jumpZoomIn})));
}

// ---- Move-ins

void CCTransitionMoveInL::onEnter() {
  CCTransitionScene::onEnter();
  initScenes();
  // Only the incoming scene moves, from its off-window start to the origin, eased out at rate 2;
  // the outgoing scene stays put underneath.
  inScene_->runAction(thenFinish(easeActionWithAction(action())));
}

CCActionInterval* CCTransitionMoveInL::action() { return CCMoveTo::actionWithDuration(duration_, CGPointZero); }

CCActionInterval* CCTransitionMoveInL::easeActionWithAction(CCActionInterval* action) {
  return CCEaseOut::actionWithAction(action, 2.0f);
}

// One window width left of the origin; the variants below start one width right, one height above
// or one height below.
void CCTransitionMoveInL::initScenes() { inScene_->setPosition(CGPointMake(-winSize().width, 0)); }

void CCTransitionMoveInR::initScenes() { inScene_->setPosition(CGPointMake(winSize().width, 0)); }

void CCTransitionMoveInT::initScenes() { inScene_->setPosition(CGPointMake(0, winSize().height)); }

void CCTransitionMoveInB::initScenes() { inScene_->setPosition(CGPointMake(0, -winSize().height)); }

// ---- Slide-ins

void CCTransitionSlideInL::onEnter() {
  CCTransitionScene::onEnter();
  initScenes();
  // Two separate actions, one per scene, each moving by the same offset.
  CCActionInterval* in = action();
  CCActionInterval* out = action();
  inScene_->runAction(easeActionWithAction(in));
  // With a 480-wide window the incoming scene goes from -479.5 to 0 while the outgoing one goes
  // from 0 to 479.5. finish follows the outgoing scene's move, or a plain delay without one.
  runOnOutScene(thenFinish(easeActionWithAction(out)));
}

// Left and top slides draw the outgoing scene on top; right and bottom slides draw the incoming
// one on top.
void CCTransitionSlideInL::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionSlideInL::initScenes() {
  inScene_->setPosition(CGPointMake(-(winSize().width - kSlideOverlap), 0));
}

CCActionInterval* CCTransitionSlideInL::action() {
  return CCMoveBy::actionWithDuration(duration_, CGPointMake(winSize().width - kSlideOverlap, 0));
}

CCActionInterval* CCTransitionSlideInL::easeActionWithAction(CCActionInterval* action) {
  return CCEaseOut::actionWithAction(action, 2.0f);
}

void CCTransitionSlideInR::sceneOrder() { inSceneOnTop_ = true; }

void CCTransitionSlideInR::initScenes() { inScene_->setPosition(CGPointMake(winSize().width - kSlideOverlap, 0)); }

CCActionInterval* CCTransitionSlideInR::action() {
  return CCMoveBy::actionWithDuration(duration_, CGPointMake(-(winSize().width - kSlideOverlap), 0));
}

void CCTransitionSlideInT::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionSlideInT::initScenes() { inScene_->setPosition(CGPointMake(0, winSize().height - kSlideOverlap)); }

CCActionInterval* CCTransitionSlideInT::action() {
  return CCMoveBy::actionWithDuration(duration_, CGPointMake(0, -(winSize().height - kSlideOverlap)));
}

void CCTransitionSlideInB::sceneOrder() { inSceneOnTop_ = true; }

void CCTransitionSlideInB::initScenes() {
  inScene_->setPosition(CGPointMake(0, -(winSize().height - kSlideOverlap)));
}

CCActionInterval* CCTransitionSlideInB::action() {
  return CCMoveBy::actionWithDuration(duration_, CGPointMake(0, winSize().height - kSlideOverlap));
}

// ---- Shrink and grow

void CCTransitionShrinkGrow::onEnter() {
  CCTransitionScene::onEnter();
  inScene_->setScale(0.001f);
  // Anchors at two thirds and one third of the width make the scenes grow and shrink about
  // different points, so they appear to part sideways.
  inScene_->setAnchorPoint(CGPointMake(2 / 3.0f, 0.5));
  CCActionInterval* scaleIn = CCScaleTo::actionWithDuration(duration_, 1.0f);
  inScene_->runAction(easeActionWithAction(scaleIn));
  if (outScene_) {
    outScene_->setScale(1);
    outScene_->setAnchorPoint(CGPointMake(1 / 3.0f, 0.5));
  }
  // The outgoing scene shrinks to 0.01 rather than 0; finish follows its move, or a plain delay
  // when there is no outgoing scene.
  CCActionInterval* scaleOut = CCScaleTo::actionWithDuration(duration_, 0.01f);
  runOnOutScene(thenFinish(easeActionWithAction(scaleOut)));
}

CCActionInterval* CCTransitionShrinkGrow::easeActionWithAction(CCActionInterval* action) {
  return CCEaseOut::actionWithAction(action, 2.0f);
}

// ---- Flips

void CCTransitionSceneOriented::runFlip(bool turnUp, float inAngleX, float outAngleX, bool zoom) {
  // The outgoing scene turns from angle Z 0 by the delta, the incoming one from its own start by the same delta.
  float deltaZ = turnUp ? 90 : -90;
  // With turnUp the outgoing scene orbits 0 to 90 and the incoming 270 to 360; otherwise 0 to -90
  // and 90 to 0.
  float inAngleZ = turnUp ? 270 : 90;
  float d = duration_;
  // Kept hidden until CCShow, halfway through.
  inScene_->setVisible(false);
  if (zoom) inScene_->setScale(0.5f);
  // Orbit radius 1 with no radius change and no change of the X angle; only angle Z turns.
  CCFiniteTimeAction* inOrbit = CCOrbitCamera::actionWithDuration(d / 2, 1, 0, inAngleZ, deltaZ, inAngleX, 0);
  CCFiniteTimeAction* outOrbit = CCOrbitCamera::actionWithDuration(d / 2, 1, 0, 0, deltaZ, outAngleX, 0);
  CCFiniteTimeAction* inAction;
  CCFiniteTimeAction* outAction;
  if (zoom) {
    inAction = CCSequence::actions(
        {CCDelayTime::actionWithDuration(d / 2),
         CCSpawn::actions({inOrbit, CCScaleTo::actionWithDuration(d / 2, 1.0f), CCShow::action()})});
    outAction = CCSequence::actions({CCSpawn::actions({outOrbit, CCScaleTo::actionWithDuration(d / 2, 0.5f)}),
                                     CCHide::action(), CCDelayTime::actionWithDuration(d / 2)});
  } else {
    inAction = CCSequence::actions({CCDelayTime::actionWithDuration(d / 2), CCShow::action(), inOrbit});
    outAction = CCSequence::actions({outOrbit, CCHide::action(), CCDelayTime::actionWithDuration(d / 2)});
  }
  // finish rides on the incoming scene's actions, which always exist; the outgoing scene may be
  // null.
  inScene_->runAction(thenFinish(inAction));
  if (outScene_) outScene_->runAction(outAction);
}

void CCTransitionFlipX::onEnter() {
  CCTransitionScene::onEnter();
  // Orientation 1 turns up for the x and angular flips; the y flips use 0 and start both scenes at
  // X angle 90.
  runFlip(orientation == 1, 0, 0, false);
}

void CCTransitionFlipY::onEnter() {
  CCTransitionScene::onEnter();
  runFlip(orientation == 0, 90, 90, false);
}

void CCTransitionFlipAngular::onEnter() {
  CCTransitionScene::onEnter();
  runFlip(orientation == 1, -45, 45, false);
}

void CCTransitionZoomFlipX::onEnter() {
  CCTransitionScene::onEnter();
  runFlip(orientation == 1, 0, 0, true);
}

void CCTransitionZoomFlipY::onEnter() {
  CCTransitionScene::onEnter();
  runFlip(orientation == 0, 90, 90, true);
}

void CCTransitionZoomFlipAngular::onEnter() {
  CCTransitionScene::onEnter();
  runFlip(orientation == 1, -45, 45, true);
}

// ---- Fade

CCTransitionFade* CCTransitionFade::transitionWithDuration(float duration, CCScene* scene, ccColor3B color) {
  return os::create<CCTransitionFade>([&](CCTransitionFade* t) { return t->initWithDuration(duration, scene, color); });
}

bool CCTransitionFade::initWithDuration(float duration, CCScene* scene, ccColor3B rgb) {
  if (!CCTransitionScene::initWithDuration(duration, scene)) return false;
  // Alpha 0 so the layer starts transparent and the fade-in raises it.
  color = ccc4(rgb.r, rgb.g, rgb.b, 0);
  return true;
}

bool CCTransitionFade::initWithDuration(float duration, CCScene* scene) {
  return initWithDuration(duration, scene, ccBLACK);
}

void CCTransitionFade::onEnter() {
  CCTransitionScene::onEnter();
  CCLayerColor* layer = CCLayerColor::layerWithColor(color);
  // Hidden until hideOutShowIn at the midpoint, so only the outgoing scene shows under the
  // darkening layer.
  inScene_->setVisible(false);
  // Z order 2 puts the layer among the transition's children, drawn after both scenes.
  addChild(layer, 2, kSceneFade);
  CCNode* fader = getChildByTag(kSceneFade);
  // Fade in over half, swap the scenes while fully covered, fade out over half, then finish.
  fader->runAction(CCSequence::actions(
      {CCFadeIn::actionWithDuration(duration_ / 2),
       CCCallFunc::actionWithTarget(this, OS_SELECTOR(CCTransitionScene, hideOutShowIn)),
       CCFadeOut::actionWithDuration(duration_ / 2),
       CCCallFunc::actionWithTarget(this, OS_SELECTOR(CCTransitionScene, finish))}));
}

void CCTransitionFade::onExit() {
  CCTransitionScene::onExit();
  // false removes the layer without cleanup.
  removeChildByTag(kSceneFade, false);
}

// ---- Cross-fade

void CCTransitionCrossFade::draw() {}

void CCTransitionCrossFade::onEnter() {
  CCTransitionScene::onEnter();
  CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(0, 0, 0, 0));
  CCRenderTexture* inTexture = windowSnapshot();
  // The second snapshot is only tried when the first succeeded. If either fails the transition
  // falls back to a plain hand-over after its duration.
  CCRenderTexture* outTexture = inTexture ? windowSnapshot() : nullptr;
  if (!outTexture) {
    handOverAfterDuration();
    return;
  }

  // Each scene is rendered into its own texture once; later frames show only these still pictures.
  inTexture->begin();
  inScene_->visit();
  inTexture->end();
  outTexture->begin();
  if (outScene_) outScene_->visit();
  outTexture->end();

  // The incoming picture is added onto the cleared frame; the outgoing one is laid over it by its opacity.
  inTexture->sprite()->setBlendFunc(ccBlendFunc{GL_ONE, GL_ONE});
  outTexture->sprite()->setBlendFunc(ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  layer->addChild(inTexture);
  layer->addChild(outTexture);
  // Both start fully opaque; only the outgoing picture's opacity is animated.
  inTexture->sprite()->setOpacity(255);
  outTexture->sprite()->setOpacity(255);

  // The outgoing picture fades to 0 over the full duration, then the scenes swap and the hand-over
  // is scheduled.
  outTexture->sprite()->runAction(CCSequence::actions(
      {CCFadeTo::actionWithDuration(duration_, 0),
       CCCallFunc::actionWithTarget(this, OS_SELECTOR(CCTransitionScene, hideOutShowIn)),
       CCCallFunc::actionWithTarget(this, OS_SELECTOR(CCTransitionScene, finish))}));
  addChild(layer, 2, kSceneFade);
}

void CCTransitionCrossFade::onExit() {
  // The layer goes before the base exit, the reverse of the fade's order.
  removeChildByTag(kSceneFade, false);
  CCTransitionScene::onExit();
}

// ---- Grid transitions

ccGridSize ccTransitionTileGrid(CGSize size) {
  const auto aspect = static_cast<float>(size.width / size.height);
  // A 480 x 320 window gives aspect 1.5 and an 18 x 12 grid; 1024 x 768 gives 1.33, truncated to
  // 16 columns.
  return {static_cast<int64_t>(12 * aspect), 12};
}

CCFiniteTimeAction* CCTransitionScene::thenFinishAndStopGrid(CCFiniteTimeAction* action) {
  // The grid effect is stopped only after finish has been called.
  return CCSequence::actions({thenFinish(action), CCStopGrid::action()});
}

void CCTransitionTurnOffTiles::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionTurnOffTiles::onEnter() {
  CCTransitionScene::onEnter();
  CCTurnOffTiles* tiles = CCTurnOffTiles::actionWithSize(ccTransitionTileGrid(winSize()), duration_);
  // The tile effect runs on the outgoing scene, drawn on top, revealing the incoming one beneath.
  // Its easing returns the action unchanged.
  runOnOutScene(thenFinishAndStopGrid(easeActionWithAction(tiles)));
}

CCActionInterval* CCTransitionTurnOffTiles::easeActionWithAction(CCActionInterval* action) { return action; }

void CCTransitionSplitCols::onEnter() {
  CCTransitionScene::onEnter();
  // Hidden so the first split shows only the outgoing scene.
  inScene_->setVisible(false);
  CCActionInterval* split = action();
  CCFiniteTimeAction* seq = CCSequence::actions(
      {split, CCCallFunc::actionWithTarget(this, OS_SELECTOR(CCTransitionScene, hideOutShowIn)), split->reverse()});
  // Runs on the transition itself, so the grid covers both scenes it draws. The split, swap and
  // closing reverse are eased as one sequence, each half lasting half the duration.
  runAction(thenFinishAndStopGrid(easeActionWithAction(static_cast<CCActionInterval*>(seq))));
}

// Three columns over half the duration; the rows variant below uses three rows.
CCActionInterval* CCTransitionSplitCols::action() { return CCSplitCols::actionWithCols(3, duration_ / 2.0f); }

CCActionInterval* CCTransitionSplitCols::easeActionWithAction(CCActionInterval* action) {
  return CCEaseInOut::actionWithAction(action, 3.0f);
}

CCActionInterval* CCTransitionSplitRows::action() { return CCSplitRows::actionWithRows(3, duration_ / 2.0f); }

void CCTransitionFadeTR::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionFadeTR::onEnter() {
  CCTransitionScene::onEnter();
  CCActionInterval* fade = actionWithSize(ccTransitionTileGrid(winSize()));
  // The outgoing scene, drawn on top, fades away tile by tile over the incoming one, unchanged by
  // easing. Subclasses change only the direction through actionWithSize.
  runOnOutScene(thenFinishAndStopGrid(easeActionWithAction(fade)));
}

CCActionInterval* CCTransitionFadeTR::actionWithSize(ccGridSize size) {
  return CCFadeOutTRTiles::actionWithSize(size, duration_);
}

CCActionInterval* CCTransitionFadeTR::easeActionWithAction(CCActionInterval* action) { return action; }

CCActionInterval* CCTransitionFadeBL::actionWithSize(ccGridSize size) {
  return CCFadeOutBLTiles::actionWithSize(size, duration_);
}

CCActionInterval* CCTransitionFadeUp::actionWithSize(ccGridSize size) {
  return CCFadeOutUpTiles::actionWithSize(size, duration_);
}

CCActionInterval* CCTransitionFadeDown::actionWithSize(ccGridSize size) {
  return CCFadeOutDownTiles::actionWithSize(size, duration_);
}
