#pragma once
// Radial wipes: a snapshot of the outgoing scene, taken once when the transition enters, is swept away like a
// clock hand from twelve o'clock, counter-clockwise or clockwise, uncovering the incoming scene drawn live
// underneath. The snapshot is a radial progress timer, a child of the transition.

#include <cstdint>

#include "engine/CCTransition.h"
#include "engine/graphics/CCProgressTimer.h"

// The child tag of the wipe's progress timer.
inline constexpr int64_t kSceneRadial = 0xC001;

class CCTransitionRadialCCW : public CCTransitionScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionRadialCCW)

  // The incoming scene underneath.
  void sceneOrder() override;
  virtual CCProgressTimerType radialType() const { return kCCProgressTimerTypeRadialCCW; }

  // Snapshots the outgoing scene into a window-sized render texture, hides it, and sweeps the snapshot from 100
  // to 0 percent over the duration, then finishes.
  void onEnter() override;
  // The snapshot goes (without cleanup) before the transition exits.
  void onExit() override;
};

class CCTransitionRadialCW : public CCTransitionRadialCCW {
 public:
  CC_TRANSITION_CREATE(CCTransitionRadialCW)

  CCProgressTimerType radialType() const override { return kCCProgressTimerTypeRadialCW; }
};
