#pragma once
// The two kinds of touch clients. Targeted delegates are asked about each touch separately and claim it by
// answering true to ccTouchBegan; standard delegates receive whole touch sets. The optional methods do nothing
// unless overridden; `implementedTouchMethods` names those a delegate overrides (bits 1 began, 2 moved, 4 ended,
// 8 cancelled), as the dispatcher records them when the delegate registers.

#include <cstdint>
#include <vector>

#include "os/foundation/Touch.h"

using CCTouchSet = UITouchSet;

class CCTargetedTouchDelegate {
 public:
  virtual ~CCTargetedTouchDelegate() = default;
  virtual bool ccTouchBegan(UITouch* touch, UIEvent* event) = 0;
  virtual void ccTouchMoved(UITouch*, UIEvent*) {}
  virtual void ccTouchEnded(UITouch*, UIEvent*) {}
  virtual void ccTouchCancelled(UITouch*, UIEvent*) {}
  virtual int32_t implementedTargetedTouchMethods() const { return 1; }
};

class CCStandardTouchDelegate {
 public:
  virtual ~CCStandardTouchDelegate() = default;
  virtual void ccTouchesBegan(const CCTouchSet&, UIEvent*) {}
  virtual void ccTouchesMoved(const CCTouchSet&, UIEvent*) {}
  virtual void ccTouchesEnded(const CCTouchSet&, UIEvent*) {}
  virtual void ccTouchesCancelled(const CCTouchSet&, UIEvent*) {}
  virtual int32_t implementedStandardTouchMethods() const { return 0; }
};
