/*
 * Implements the layer family. CCLayer sizes itself to the director's window and ties its
 * touch-dispatcher registration to its running state. CCLayerColor keeps four corner vertices in
 * pixels and four corner colours, and draws them as one triangle strip. CCLayerGradient overrides
 * updateColor so those same corners get colours mixed between a start and an end colour along a
 * vector. CCLayerMultiplex holds a list of layers and keeps one of them as its child. Every
 * colour, opacity or blend change ends in noteSceneChange, so a paused director draws the frame
 * again.
 */
#include "engine/CCLayer.h"

#include <cmath>

#include "engine/CCDirector.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/support/CGPointExtension.h"
#include "os/foundation/Assert.h"

// ---- CCLayer

CCLayer* CCLayer::node() { return os::create<CCLayer>(); }

bool CCLayer::init() {
  if (!CCNode::init()) return false;
  // The anchor is written directly rather than through setAnchorPoint, so its pixel value comes
  // only from the setContentSize below; at scale 1, a 480×320 window gives (240, 160).
  anchorPoint_ = CGPointMake(0.5, 0.5);
  // setContentSize is virtual, so when a colour layer is being initialised, CCLayerColor's
  // override runs here and writes its corner vertices.
  setContentSize(CCDirector::sharedDirector()->winSize());
  // With the anchor not relative, position (0, 0) puts the layer's bottom-left corner at the
  // parent's origin, while rotation and scale still pivot on the centre.
  setIsRelativeAnchorPoint(false);
  isTouchEnabled_ = false;
  isAccelerometerEnabled_ = false;
  return true;
}

void CCLayer::registerWithTouchDispatcher() { CCTouchDispatcher::sharedDispatcher()->addStandardDelegate(this, 0); }

void CCLayer::setIsTouchEnabled(bool enabled) {
  // Returning on an unchanged flag keeps a running layer from registering twice with the
  // dispatcher.
  if (isTouchEnabled_ == enabled) return;
  isTouchEnabled_ = enabled;
  // A layer that is not running only stores the flag; onEnter registers it later.
  if (isRunning_) {
    if (enabled) {
      registerWithTouchDispatcher();
    } else {
      CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
    }
  }
}

void CCLayer::setIsAccelerometerEnabled(bool enabled) { isAccelerometerEnabled_ = enabled; }

void CCLayer::onEnter() {
  if (isTouchEnabled_) registerWithTouchDispatcher();
  CCNode::onEnter();
}

void CCLayer::onEnterTransitionDidFinish() { CCNode::onEnterTransitionDidFinish(); }

void CCLayer::onExit() {
  // After setIsTouchEnabled(false) while running the flag is already false, so the layer is never
  // removed twice.
  if (isTouchEnabled_) CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
  CCNode::onExit();
}

bool CCLayer::ccTouchBegan(UITouch*, UIEvent*) {
  // In a build where the assertion does not stop, the touch is still claimed by returning true.
  CCAssert(false, "Layer#ccTouchBegan override me");
  return true;
}

// ---- CCLayerColor

CCLayerColor* CCLayerColor::layerWithColor(ccColor4B color, float width, float height) {
  return os::create<CCLayerColor>([&](CCLayerColor* l) { return l->initWithColor(color, width, height); });
}

CCLayerColor* CCLayerColor::layerWithColor(ccColor4B color) {
  return os::create<CCLayerColor>([&](CCLayerColor* l) { return l->initWithColor(color); });
}

CCLayerColor* CCLayerColor::node() { return os::create<CCLayerColor>(); }

bool CCLayerColor::init() {
  CGSize size = CCDirector::sharedDirector()->winSize();
  // Alpha 0 makes the default layer fully transparent.
  return initWithColor(ccc4(0, 0, 0, 0), static_cast<float>(size.width), static_cast<float>(size.height));
}

bool CCLayerColor::initWithColor(ccColor4B color, float width, float height) {
  if (!CCLayer::init()) return false;
  blendFunc_ = ccBlendFunc{CC_BLEND_SRC, CC_BLEND_DST};
  color_ = ccc3(color.r, color.g, color.b);
  opacity_ = color.a;
  // The zeroing is undone by the setContentSize below, because the override writes the vertices
  // before the base class's unchanged-size check. This holds even when the width and height equal
  // the window size.
  for (ccVertex2F& vertex : squareVertices_) vertex = ccVertex2F{0, 0};
  // Runs virtually, so a gradient layer computes its corners here from fields it has already
  // stored.
  updateColor();
  setContentSize(CGSizeMake(width, height));
  return true;
}

bool CCLayerColor::initWithColor(ccColor4B color) {
  CGSize size = CCDirector::sharedDirector()->winSize();
  return initWithColor(color, static_cast<float>(size.width), static_cast<float>(size.height));
}

void CCLayerColor::setContentSize(CGSize size) {
  // Corner 0 always stays (0, 0), and corner 1's y and corner 2's x stay 0. At scale 2, a 100×50
  // size gives (0,0), (200,0), (0,100) and (200,100).
  const double s = ccContentScaleFactor;
  squareVertices_[1].x = static_cast<float>(size.width * s);
  squareVertices_[2].y = static_cast<float>(size.height * s);
  squareVertices_[3].x = static_cast<float>(size.width * s);
  squareVertices_[3].y = static_cast<float>(size.height * s);
  CCLayer::setContentSize(size);
}

void CCLayerColor::changeWidth(float width, float height) { setContentSize(CGSizeMake(width, height)); }

void CCLayerColor::changeWidth(float width) { setContentSize(CGSizeMake(width, contentSize_.height)); }

void CCLayerColor::changeHeight(float height) { setContentSize(CGSizeMake(contentSize_.width, height)); }

void CCLayerColor::updateColor() {
  for (ccColor4B& corner : squareColors_) corner = ccc4(color_.r, color_.g, color_.b, opacity_);
  noteSceneChange();
}

void CCLayerColor::draw() {
  CCLayer::draw();
  // The quad has no texture, so the texture coordinate array and texturing are switched off for
  // this draw. They are switched back on at the end for the nodes drawn after it.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
  glVertexPointer(2, GL_FLOAT, 0, squareVertices_);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, squareColors_);

  bool newBlend = false;
  // A custom blend function takes precedence. With the default function, only an opacity below 255
  // switches to alpha blending. The default is restored after the draw, so the next node sees it
  // unchanged.
  if (blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST) {
    newBlend = true;
    glBlendFunc(blendFunc_.src, blendFunc_.dst);
  } else if (opacity_ != 255) {
    newBlend = true;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  // The four vertices, in the order (0,0), (w,0), (0,h), (w,h), make two triangles that cover the
  // rectangle.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);

  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
}

void CCLayerColor::setColor(ccColor3B color) {
  color_ = color;
  updateColor();
}

void CCLayerColor::setOpacity(uint8_t opacity) {
  opacity_ = opacity;
  updateColor();
}

// ---- CCLayerGradient

CCLayerGradient* CCLayerGradient::layerWithColor(ccColor4B start, ccColor4B end) {
  return os::create<CCLayerGradient>([&](CCLayerGradient* l) { return l->initWithColor(start, end); });
}

CCLayerGradient* CCLayerGradient::layerWithColor(ccColor4B start, ccColor4B end, CGPoint vector) {
  return os::create<CCLayerGradient>([&](CCLayerGradient* l) { return l->initWithColor(start, end, vector); });
}

bool CCLayerGradient::initWithColor(ccColor4B start, ccColor4B end) {
  return initWithColor(start, end, CGPointMake(0, -1));
}

bool CCLayerGradient::initWithColor(ccColor4B start, ccColor4B end, CGPoint vector) {
  // Stored first: the colour layer's initialiser already computes the corner colours.
  endColor_ = ccc3(end.r, end.g, end.b);
  endOpacity_ = end.a;
  startOpacity_ = start.a;
  vector_ = vector;
  compressedInterpolation_ = true;
  // The start colour goes in with alpha 255, so opacity_ starts at 255 and later scales both
  // startOpacity_ and endOpacity_.
  return CCLayerColor::initWithColor(ccc4(start.r, start.g, start.b, 255));
}

void CCLayerGradient::updateColor() {
  CCLayerColor::updateColor();

  const float h = ccPointLength(vector_);
  // A zero-length vector leaves the corners as the base class set them: every corner is the start
  // colour at opacity_.
  if (h == 0) return;

  CGPoint u = CGPointMake(vector_.x / h, vector_.y / h);
  // With vector (0, -1), u becomes (0, -1.414). The (0,0) factor is then (1.414 + 0 - 1.414) /
  // 2.828 = 0, giving the end colour, and the (0,h) factor is 1, giving the start colour. Without
  // compression they would be 0.146 and 0.854.
  if (compressedInterpolation_) {
    // Stretches the unit vector so that |u.x| + |u.y| is about the square root of 2: the extreme corners then reach
    // the full start and end colours in every direction.
    const float c = (1.0f / (std::fabs(static_cast<float>(u.x)) + std::fabs(static_cast<float>(u.y)))) * 1.4142135f;
    u = CGPointMake(u.x * c, u.y * c);
  }

  // opacity_ 128 gives o ≈ 0.502, so a startOpacity_ of 128 becomes int(64.25) = 64.
  const float o = static_cast<float>(opacity_) / 255.0f;
  const int startAlpha = static_cast<int>(o * static_cast<float>(startOpacity_));
  const int endAlpha = static_cast<int>(o * static_cast<float>(endOpacity_));

  const double r2 = 1.4142135623730951;
  const double d = 2.8284271247461903;
  const double factors[4] = {
      (r2 + u.x + u.y) / d,  // (0, 0)
      (r2 - u.x + u.y) / d,  // (w, 0)
      (r2 + u.x - u.y) / d,  // (0, h)
      (r2 - u.x - u.y) / d,  // (w, h)
  };
  // f = 1 gives the start value and f = 0 the end value; the result is truncated toward zero.
  // Every factor lies in [0, 1] because |u.x| + |u.y| never exceeds √2.
  auto mix = [](double end, double start, double f) {
    return static_cast<uint8_t>(static_cast<int>(end + f * (start - end)));
  };
  for (int i = 0; i < 4; ++i) {
    const double f = factors[i];
    squareColors_[i] = ccc4(mix(endColor_.r, color_.r, f), mix(endColor_.g, color_.g, f),
                            mix(endColor_.b, color_.b, f), mix(endAlpha, startAlpha, f));
  }
}

void CCLayerGradient::setEndColor(ccColor3B color) {
  endColor_ = color;
  updateColor();
}

void CCLayerGradient::setStartOpacity(uint8_t opacity) {
  startOpacity_ = opacity;
  updateColor();
}

void CCLayerGradient::setEndOpacity(uint8_t opacity) {
  endOpacity_ = opacity;
  updateColor();
}

void CCLayerGradient::setVector(CGPoint vector) {
  vector_ = vector;
  updateColor();
}

void CCLayerGradient::setCompressedInterpolation(bool compress) {
  compressedInterpolation_ = compress;
  updateColor();
}

// ---- CCLayerMultiplex

CCLayerMultiplex* CCLayerMultiplex::layerWithLayers(std::initializer_list<CCLayer*> layers) {
  // The initializer list is copied into a vector so it can be passed to initWithLayers.
  std::vector<CCLayer*> list(layers);
  return os::create<CCLayerMultiplex>([&](CCLayerMultiplex* m) { return m->initWithLayers(list); });
}

bool CCLayerMultiplex::initWithLayers(const std::vector<CCLayer*>& layers) {
  if (!CCLayer::init()) return false;
  layers_.clear();
  layers_.reserve(5);
  for (CCLayer* layer : layers) {
    // Layers after the first null are ignored.
    if (!layer) break;
    layers_.emplace_back(layer);
  }
  enabledLayer_ = 0;
  // An empty list leaves the multiplex with no child.
  if (!layers_.empty()) addChild(layers_[0]);
  return true;
}

void CCLayerMultiplex::switchTo(uint32_t n) {
  CCAssert(n < layers_.size(), "Invalid index in MultiplexLayer switchTo message");
  // removeChild ignores a null slot, as well as a layer that is not a child.
  removeChild(layers_[enabledLayer_], true);
  enabledLayer_ = n;
  // A slot released by switchToAndReleaseMe holds null, so switching to it shows nothing.
  if (layers_[n]) addChild(layers_[n]);
}

void CCLayerMultiplex::switchToAndReleaseMe(uint32_t n) {
  CCAssert(n < layers_.size(), "Invalid index in MultiplexLayer switchTo message");
  removeChild(layers_[enabledLayer_], true);
  // Clearing the reference drops the multiplex's hold on the old layer, and the slot stays empty
  // from then on.
  layers_[enabledLayer_] = nullptr;
  enabledLayer_ = n;
  if (layers_[n]) addChild(layers_[n]);
}
