#pragma once
// Layers: window-sized nodes that can take touches (CCLayer), draw a solid or translucent rectangle
// (CCLayerColor), a four-corner gradient (CCLayerGradient), or show one of several layers at a time
// (CCLayerMultiplex).
//
// Subclasses that override one addChild form should bring the others back with `using CCNode::addChild;`.

#include <initializer_list>
#include <vector>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/ccTypes.h"
#include "engine/platform/CCTouchDelegateProtocol.h"

class CCLayer : public CCNode, public CCStandardTouchDelegate, public CCTargetedTouchDelegate {
 public:
  static CCLayer* node();

  // Window-sized, anchor point (0.5, 0.5) not relative; touches and accelerometer off.
  bool init() override;

  // Registers as a standard touch delegate at priority 0. Subclasses register differently by overriding it.
  virtual void registerWithTouchDispatcher();

  bool isTouchEnabled() const { return isTouchEnabled_; }
  // While running, registers or unregisters at once; otherwise only stores the flag.
  virtual void setIsTouchEnabled(bool enabled);
  // The flag only: this platform has no accelerometer to listen to.
  bool isAccelerometerEnabled() const { return isAccelerometerEnabled_; }
  virtual void setIsAccelerometerEnabled(bool enabled);

  // Touch registration before the children enter; removed on exit.
  void onEnter() override;
  void onEnterTransitionDidFinish() override;
  void onExit() override;

  // Targeted subclasses override it; this one asserts "Layer#ccTouchBegan override me".
  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;

 protected:
  bool isTouchEnabled_ = false;
  bool isAccelerometerEnabled_ = false;
};

class CCLayerColor : public CCLayer, public CCRGBAProtocol, public CCBlendProtocol {
 public:
  static CCLayerColor* layerWithColor(ccColor4B color, float width, float height);
  static CCLayerColor* layerWithColor(ccColor4B color);
  static CCLayerColor* node();

  // Transparent black, window-sized.
  bool init() override;
  virtual bool initWithColor(ccColor4B color, float width, float height);
  bool initWithColor(ccColor4B color);

  // Sets the corners in pixels, then the node's size.
  void setContentSize(CGSize size) override;
  void changeWidth(float width, float height);
  void changeWidth(float width);
  void changeHeight(float height);

  void draw() override;

  void setColor(ccColor3B color) override;
  ccColor3B color() const override { return color_; }
  uint8_t opacity() const override { return opacity_; }
  void setOpacity(uint8_t opacity) override;
  void setBlendFunc(ccBlendFunc blendFunc) override {
    blendFunc_ = blendFunc;
    noteSceneChange();
  }
  ccBlendFunc blendFunc() const override { return blendFunc_; }

  // Corners (0, 0), (w, 0), (0, h), (w, h) in pixels, and their colours.
  const ccVertex2F* squareVertices() const { return squareVertices_; }
  const ccColor4B* squareColors() const { return squareColors_; }

 protected:
  // Every corner gets the colour and the opacity.
  virtual void updateColor();

  uint8_t opacity_ = 0;
  ccColor3B color_{0, 0, 0};
  ccVertex2F squareVertices_[4] = {};
  ccColor4B squareColors_[4] = {};
  ccBlendFunc blendFunc_{CC_BLEND_SRC, CC_BLEND_DST};
};

class CCLayerGradient : public CCLayerColor {
 public:
  static CCLayerGradient* layerWithColor(ccColor4B start, ccColor4B end);
  static CCLayerGradient* layerWithColor(ccColor4B start, ccColor4B end, CGPoint vector);

  using CCLayerColor::initWithColor;
  // From the start colour towards the end colour along the vector; (0, -1) runs from top to bottom.
  bool initWithColor(ccColor4B start, ccColor4B end);
  bool initWithColor(ccColor4B start, ccColor4B end, CGPoint vector);

  ccColor3B startColor() const { return color_; }
  void setStartColor(ccColor3B color) { setColor(color); }
  ccColor3B endColor() const { return endColor_; }
  void setEndColor(ccColor3B color);
  uint8_t startOpacity() const { return startOpacity_; }
  void setStartOpacity(uint8_t opacity);
  uint8_t endOpacity() const { return endOpacity_; }
  void setEndOpacity(uint8_t opacity);
  CGPoint vector() const { return vector_; }
  void setVector(CGPoint vector);
  bool compressedInterpolation() const { return compressedInterpolation_; }
  void setCompressedInterpolation(bool compress);

 protected:
  void updateColor() override;

  ccColor3B endColor_{0, 0, 0};
  uint8_t startOpacity_ = 0;
  uint8_t endOpacity_ = 0;
  CGPoint vector_ = CGPointMake(0, -1);
  bool compressedInterpolation_ = true;
};

class CCLayerMultiplex : public CCLayer {
 public:
  // The layers in order; a null entry ends the list. At least one layer.
  static CCLayerMultiplex* layerWithLayers(std::initializer_list<CCLayer*> layers);
  // Shows the first layer.
  bool initWithLayers(const std::vector<CCLayer*>& layers);

  // Removes the shown layer with cleanup and shows the one at the index. Asserts "Invalid index in
  // MultiplexLayer switchTo message". A slot released by switchToAndReleaseMe shows nothing. A subclass may make
  // a slot's layer as it is first shown.
  virtual void switchTo(uint32_t n);
  // The same, and the multiplex lets the old layer go.
  virtual void switchToAndReleaseMe(uint32_t n);

  uint32_t enabledLayer() const { return enabledLayer_; }
  uint64_t layerCount() const { return layers_.size(); }

 protected:
  uint32_t enabledLayer_ = 0;
  std::vector<os::Ref<CCLayer>> layers_;  // a released slot holds null
};
