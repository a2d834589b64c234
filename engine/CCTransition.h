#pragma once
// Scene transitions: scenes that the director runs between the running scene and a new one. A transition holds
// the outgoing scene (the one running when it was made) and the incoming one, draws both, animates them (or its
// own children) for its duration, and at the end hands the stage to the incoming scene with the director's
// replaceScene. Touch dispatch is off from the creation of a transition until that hand-over; a transition that
// ends otherwise (replaced while it runs, or dropped before it ran) switches it back on when it exits or goes, once
// no other transition still holds it off.
//
// Each subclass decides how the two scenes are drawn and animated: zooms, jumps, moves, slides, shrinking, camera
// flips, a fade through a colour, a cross-fade of snapshots, and grid effects (tiles turned off, the picture split
// into columns or rows, tiles faded away).

#include <cstdint>

#include "engine/CCActionInterval.h"
#include "engine/CCScene.h"
#include "engine/ccTypes.h"

class CCRenderTexture;

// The tag of the colour layer that the fade and the cross-fade add to themselves.
inline constexpr int64_t kSceneFade = 0xFADEFADE;

// Makes `transitionWithDuration(duration, scene)` of a transition class.
#define CC_TRANSITION_CREATE(Class)                                                  \
  static Class* transitionWithDuration(float duration, CCScene* scene) {             \
    return os::create<Class>([&](Class* t) { return t->initWithDuration(duration, scene); }); \
  }

// A transition that eases its moves: the action to run instead of the given one.
class CCTransitionEaseScene {
 public:
  virtual ~CCTransitionEaseScene() = default;
  virtual CCActionInterval* easeActionWithAction(CCActionInterval* action) = 0;
};

class CCTransitionScene : public CCScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionScene)

  // Asserts "Argument scene must be non-nil" and "Incoming scene must be different from the outgoing scene";
  // takes the director's running scene as the outgoing one; switches touch dispatch off; calls sceneOrder.
  virtual bool initWithDuration(float duration, CCScene* scene);

  bool isTransitionScene() const override { return true; }

  // Draws the incoming scene on top; subclasses choose.
  virtual void sceneOrder();
  // Both scenes in the drawing order; the transition's own children come after, over both.
  void draw() override;
  // Resets both scenes (position, scale, rotation, camera; the incoming one visible, the outgoing one hidden)
  // and schedules the hand-over for the next tick.
  virtual void finish();
  // The hand-over: replaces itself with the incoming scene, switches touch dispatch on, shows the outgoing scene.
  void setNewScene(float dt);
  void hideOutShowIn();

  // The transition enters, then the outgoing scene hears its exit start and the incoming scene enters.
  void onEnter() override;
  // The transition exits, then the outgoing scene exits and the incoming one hears its entry finish.
  void onExit() override;
  // Also cleans up the outgoing scene when the hand-over said so.
  void cleanup() override;

  CCScene* inScene() const { return inScene_; }
  CCScene* outScene() const { return outScene_; }
  float duration() const { return duration_; }
  bool isInSceneOnTop() const { return inSceneOnTop_; }

 protected:
  ~CCTransitionScene() override;

  // A sequence of the action and a call of finish.
  CCFiniteTimeAction* thenFinish(CCFiniteTimeAction* action);
  // The same, then the grid switched off: the end of the grid transitions.
  CCFiniteTimeAction* thenFinishAndStopGrid(CCFiniteTimeAction* action);
  // Runs an action that ends in finish on the outgoing scene; without one, the transition itself waits out its
  // duration and finishes, so that it does not run for ever.
  void runOnOutScene(CCFiniteTimeAction* finishing);
  // A render texture the size of the window, centred on it, its sprite anchored at its centre; nullptr when no
  // drawing target can be made.
  static CCRenderTexture* windowSnapshot();
  // Without a snapshot to animate: the incoming scene shows at once and the transition finishes after its duration.
  void handOverAfterDuration();

  os::Ref<CCScene> inScene_;
  os::Ref<CCScene> outScene_;
  float duration_ = 0;
  bool inSceneOnTop_ = false;
  bool sendCleanupToScene_ = false;

 private:
  void holdTouchDispatch();
  void releaseTouchDispatch();

  bool holdsTouchDispatch_ = false;
};

// A transition with a direction (0 or 1) for the flips.
class CCTransitionSceneOriented : public CCTransitionScene {
 public:
  using CCTransitionScene::initWithDuration;

  static CCTransitionSceneOriented* transitionWithDuration(float duration, CCScene* scene, int32_t orientation);
  // The base initialiser, then the orientation.
  virtual bool initWithDuration(float duration, CCScene* scene, int32_t orientation);

 protected:
  // The flips: the outgoing scene orbits away by 90 degrees and hides over the first half, the incoming one shows
  // and orbits in over the second; `turnUp` picks the direction, the angles X are each scene's azimuth, and zoom
  // shrinks the scenes to half size on the way out and grows them back on the way in.
  void runFlip(bool turnUp, float inAngleX, float outAngleX, bool zoom);

  int32_t orientation = 0;
};

// Makes `transitionWithDuration(duration, scene, orientation)` of an oriented transition class.
#define CC_TRANSITION_ORIENTED_CREATE(Class)                                                             \
  CC_TRANSITION_CREATE(Class)                                                                            \
  static Class* transitionWithDuration(float duration, CCScene* scene, int32_t orientation) {           \
    return os::create<Class>([&](Class* t) { return t->initWithDuration(duration, scene, orientation); }); \
  }

// The outgoing scene shrinks away spinning, the incoming one grows in spinning.
class CCTransitionRotoZoom : public CCTransitionScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionRotoZoom)
  void onEnter() override;
};

// The outgoing scene shrinks and jumps away, the incoming one jumps in and grows.
class CCTransitionJumpZoom : public CCTransitionScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionJumpZoom)
  void onEnter() override;
};

// The incoming scene moves in from the left over the outgoing one.
class CCTransitionMoveInL : public CCTransitionScene, public CCTransitionEaseScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionMoveInL)
  void onEnter() override;
  virtual CCActionInterval* action();
  CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
  // Places the incoming scene before its move.
  virtual void initScenes();
};

class CCTransitionMoveInR : public CCTransitionMoveInL {
 public:
  CC_TRANSITION_CREATE(CCTransitionMoveInR)
  void initScenes() override;
};

class CCTransitionMoveInT : public CCTransitionMoveInL {
 public:
  CC_TRANSITION_CREATE(CCTransitionMoveInT)
  void initScenes() override;
};

class CCTransitionMoveInB : public CCTransitionMoveInL {
 public:
  CC_TRANSITION_CREATE(CCTransitionMoveInB)
  void initScenes() override;
};

// Both scenes slide together, the incoming one in from the left; their edges overlap by half a point.
class CCTransitionSlideInL : public CCTransitionScene, public CCTransitionEaseScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionSlideInL)
  void onEnter() override;
  // The outgoing scene on top.
  void sceneOrder() override;
  virtual void initScenes();
  virtual CCActionInterval* action();
  CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

class CCTransitionSlideInR : public CCTransitionSlideInL {
 public:
  CC_TRANSITION_CREATE(CCTransitionSlideInR)
  void sceneOrder() override;
  void initScenes() override;
  CCActionInterval* action() override;
};

class CCTransitionSlideInT : public CCTransitionSlideInL {
 public:
  CC_TRANSITION_CREATE(CCTransitionSlideInT)
  void sceneOrder() override;
  void initScenes() override;
  CCActionInterval* action() override;
};

class CCTransitionSlideInB : public CCTransitionSlideInL {
 public:
  CC_TRANSITION_CREATE(CCTransitionSlideInB)
  void sceneOrder() override;
  void initScenes() override;
  CCActionInterval* action() override;
};

// The outgoing scene shrinks towards the left third, the incoming one grows from the right third.
class CCTransitionShrinkGrow : public CCTransitionScene, public CCTransitionEaseScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionShrinkGrow)
  void onEnter() override;
  CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

// Camera flips: the outgoing scene turns away by 90 degrees, then the incoming one turns in. Orientation 1 turns
// one way, 0 the other (for the y flip, 0 and 1 swap).
class CCTransitionFlipX : public CCTransitionSceneOriented {
 public:
  CC_TRANSITION_ORIENTED_CREATE(CCTransitionFlipX)
  void onEnter() override;
};

class CCTransitionFlipY : public CCTransitionSceneOriented {
 public:
  CC_TRANSITION_ORIENTED_CREATE(CCTransitionFlipY)
  void onEnter() override;
};

class CCTransitionFlipAngular : public CCTransitionSceneOriented {
 public:
  CC_TRANSITION_ORIENTED_CREATE(CCTransitionFlipAngular)
  void onEnter() override;
};

// The flips with the scenes shrinking to half size while they turn away and growing back while they turn in.
class CCTransitionZoomFlipX : public CCTransitionSceneOriented {
 public:
  CC_TRANSITION_ORIENTED_CREATE(CCTransitionZoomFlipX)
  void onEnter() override;
};

class CCTransitionZoomFlipY : public CCTransitionSceneOriented {
 public:
  CC_TRANSITION_ORIENTED_CREATE(CCTransitionZoomFlipY)
  void onEnter() override;
};

class CCTransitionZoomFlipAngular : public CCTransitionSceneOriented {
 public:
  CC_TRANSITION_ORIENTED_CREATE(CCTransitionZoomFlipAngular)
  void onEnter() override;
};

// A colour layer over both scenes fades in over the first half (the outgoing scene disappears under it), the scenes
// swap, and it fades out over the second half. Black by default.
class CCTransitionFade : public CCTransitionScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionFade)
  using CCTransitionScene::initWithDuration;

  static CCTransitionFade* transitionWithDuration(float duration, CCScene* scene, ccColor3B color);
  // The colour with alpha 0.
  virtual bool initWithDuration(float duration, CCScene* scene, ccColor3B color);
  // Black.
  bool initWithDuration(float duration, CCScene* scene) override;

  void onEnter() override;
  // Removes the colour layer (without cleanup) after the base exit.
  void onExit() override;

 protected:
  ccColor4B color{0, 0, 0, 0};
};

// Snapshots of both scenes, taken once when the transition enters: the outgoing one fades out over the incoming one.
// The snapshots are children of a clear colour layer; the transition draws nothing else.
class CCTransitionCrossFade : public CCTransitionScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionCrossFade)

  // Nothing: the scenes show only through their snapshots.
  void draw() override;
  void onEnter() override;
  // Removes the layer of snapshots (without cleanup) before the base exit.
  void onExit() override;
};

// ---- Grid transitions: the outgoing picture broken into tiles, split apart or faded away through a grid effect,
// which is switched off again once the transition has finished. Their grids have 12 rows and as many columns as
// keep the cells about square.

// The outgoing scene, on top, switches off its tiles one by one in a random order over the incoming one.
class CCTransitionTurnOffTiles : public CCTransitionScene, public CCTransitionEaseScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionTurnOffTiles)
  // The outgoing scene on top.
  void sceneOrder() override;
  void onEnter() override;
  // The action itself.
  CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

// Both scenes, captured together, split into three columns that slide apart; the scenes swap and the columns of
// the incoming picture close again.
class CCTransitionSplitCols : public CCTransitionScene, public CCTransitionEaseScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionSplitCols)
  void onEnter() override;
  // The split over half the duration.
  virtual CCActionInterval* action();
  // Eased in and out (rate 3).
  CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

// The same with three rows sliding sideways.
class CCTransitionSplitRows : public CCTransitionSplitCols {
 public:
  CC_TRANSITION_CREATE(CCTransitionSplitRows)
  CCActionInterval* action() override;
};

// The outgoing scene, on top, fades away in tiles from the bottom-left corner to the top-right.
class CCTransitionFadeTR : public CCTransitionScene, public CCTransitionEaseScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionFadeTR)
  // The outgoing scene on top.
  void sceneOrder() override;
  void onEnter() override;
  // The tile effect over the whole duration.
  virtual CCActionInterval* actionWithSize(ccGridSize size);
  // The action itself.
  CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

// From the top-right corner to the bottom-left.
class CCTransitionFadeBL : public CCTransitionFadeTR {
 public:
  CC_TRANSITION_CREATE(CCTransitionFadeBL)
  CCActionInterval* actionWithSize(ccGridSize size) override;
};

// Rows from the bottom up.
class CCTransitionFadeUp : public CCTransitionFadeTR {
 public:
  CC_TRANSITION_CREATE(CCTransitionFadeUp)
  CCActionInterval* actionWithSize(ccGridSize size) override;
};

// Rows from the top down.
class CCTransitionFadeDown : public CCTransitionFadeTR {
 public:
  CC_TRANSITION_CREATE(CCTransitionFadeDown)
  CCActionInterval* actionWithSize(ccGridSize size) override;
};

// The grid of the tile transitions for a window: 12 rows and int(12 x w/h) columns.
ccGridSize ccTransitionTileGrid(CGSize winSize);
