#pragma once
// A layer that rolls its items upwards by itself: started, it waits `idleTime` seconds (or the interval given) and
// then moves every item up by `speed` points a second, frame by frame. An item that has run out past the top comes
// back from below (at y 0 with `shouldQuickRescroll`, else one layer height lower); one dragged down past the
// bottom by `space` jumps up by the layer height plus its own, so the list loops both ways. A finger on the layer
// takes the touch (priority 0, swallowed), restarts the pause and drags the items with it.

#include <initializer_list>
#include <vector>

#include "engine/CCLayer.h"

class AutoScrolling : public CCLayer {
 public:
  static AutoScrolling* autoScrollingWithItems(std::initializer_list<CCNode*> items);
  static AutoScrolling* autoScrollingWithArray(const std::vector<CCNode*>& items);
  bool initWithArray(const std::vector<CCNode*>& items);

  void start() { startWithInterval(idleTime_); }
  void startWithInterval(float seconds);
  void stop();
  void startScroll(float dt);
  void step(float dt);
  void move(double distance);

  void registerWithTouchDispatcher() override;
  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;
  void ccTouchMoved(UITouch* touch, UIEvent* event) override;
  void ccTouchEnded(UITouch*, UIEvent*) override {}
  void ccTouchCancelled(UITouch*, UIEvent*) override {}
  void onExit() override;

  float idleTime() const { return idleTime_; }
  void setIdleTime(float seconds) { idleTime_ = seconds; }
  double speed() const { return speed_; }
  void setSpeed(double speed) { speed_ = speed; }
  double space() const { return space_; }
  void setSpace(double space) { space_ = space; }
  double offsetY() const { return offsetY_; }
  void setOffsetY(double offset) { offsetY_ = offset; }
  bool shouldQuickRescroll() const { return shouldQuickRescroll_; }
  void setShouldQuickRescroll(bool on) { shouldQuickRescroll_ = on; }

 private:
  float idleTime_ = 10;
  double speed_ = 16;
  double space_ = 0;
  double offsetY_ = 0;
  bool shouldQuickRescroll_ = false;
};
