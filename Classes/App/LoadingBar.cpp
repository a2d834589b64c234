/*
 * Builds the loading bar as one batch node that draws two sprites from a single image, a frame and
 * a fill, and widens the fill's texture rectangle as sheets load. loadImagesWithArray resets the
 * counters and loads each sheet synchronously, calling imageLoaded after each one. imageLoaded
 * widens the fill to its share of the full width and sends the stored selector once the count
 * reaches the total.
 */
#include "Classes/App/LoadingBar.h"

#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "os/foundation/Device.h"

LoadingBar* LoadingBar::node() { return os::create<LoadingBar>(); }

float LoadingBar::fullWidth() { return os::currentDeviceProfile().isPad() ? 384 : 192; }
float LoadingBar::barHeight() { return os::currentDeviceProfile().isPad() ? 30 : 15; }
const char* LoadingBar::imageName() { return os::currentDeviceProfile().isPad() ? "loading_bar-hd.png" : "loading_bar.png"; }

bool LoadingBar::init() {
  if (!CCNode::init()) return false;
  target_ = nullptr;
  selector_ = os::Selector();
  totalImg_ = 0;
  imagesLoaded_ = 0;
  const double w = fullWidth();
  const double h = barHeight();
  CCSpriteBatchNode* batch = CCSpriteBatchNode::batchNodeWithFile(imageName(), 2);
  if (!batch || !batch->texture()) return true;  // no image (logged by the cache): an empty bar that still counts
  addChild(batch, 0, kBatchTag);
  setContentSize(CGSizeMake(w, h));

  // The frame takes the image's upper band, from y 0 to h, at the node's origin.
  CCSprite* frame = CCSprite::spriteWithBatchNode(batch, CGRectMake(0, 0, w, h));
  frame->setPosition(CGPointZero);
  batch->addChild(frame, 0, kFrameTag);

  // The fill samples the band below, from y = h, at zero width; anchored at its left edge and
  // placed at -w/2, it grows rightward from the frame's left side.
  CCSprite* fill = CCSprite::spriteWithBatchNode(batch, CGRectMake(0, h, 0, h));
  fill->setAnchorPoint(CGPointMake(0, 0.5));
  fill->setPosition(CGPointMake(-w / 2, 0));
  batch->addChild(fill, 1, kFillTag);
  return true;
}

void LoadingBar::loadImagesWithArray(const std::vector<std::string>& names, os::Object* target,
                                     os::Selector selector) {
  target_ = target;
  selector_ = selector;
  // Kept as float so the division in imageLoaded is fractional: with 4 sheets on a phone the fill
  // goes 48, 96, 144, 192 points. An empty list calls imageLoaded zero times, so the selector is
  // never sent.
  totalImg_ = static_cast<float>(names.size());
  imagesLoaded_ = 0;
  for (const std::string& name : names) {
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(name);
    imageLoaded(nullptr);
  }
}

void LoadingBar::imageLoaded(os::Object*) {
  imagesLoaded_ += 1;
  setBarwidth(fullWidth() * imagesLoaded_ / totalImg_);
  // The count reaches the total on the list's last sheet, which is when the target hears from the
  // bar.
  if (totalImg_ <= imagesLoaded_) selector_.invoke(target_, this);
}

void LoadingBar::setBarwidth(float width) {
  CCNode* batch = getChildByTag(kBatchTag);
  // Finds the fill through both tags; when init found no image, it added no batch, and the width
  // change is skipped.
  auto* fill = batch ? dynamic_cast<CCSprite*>(batch->getChildByTag(kFillTag)) : nullptr;
  if (!fill) return;
  CGRect rect = fill->textureRect();
  fill->setTextureRect(CGRectMake(rect.origin.x, rect.origin.y, width, rect.size.height));
}
