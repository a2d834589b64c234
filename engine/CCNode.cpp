/*
 * Implements CCNode. Children live in a lazily made CCArray that is sorted by z order and then by
 * arrival only when a flag says it is out of order. Enter and exit calls travel down the tree and
 * pause or resume the node's timers and actions in the shared scheduler and action manager.
 * Geometry is kept in points and in pixels (points times ccContentScaleFactor), with the pixel
 * values feeding the transforms. Setters that change what would be drawn mark the cached
 * transforms dirty and call noteSceneChange, which the director's paused-frame check relies on.
 * visit draws negative-z children, then the node, then the rest, all inside one pushed GL matrix.
 */
#include "engine/CCNode.h"

#include <cmath>

#include "engine/CCAction.h"
#include "engine/CCActionManager.h"
#include "engine/CCDirector.h"
#include "engine/CCScheduler.h"
#include "engine/support/TransformUtils.h"
#include "os/foundation/Assert.h"

namespace {

// Hands out arrival numbers: the current value, then one more. Never reset.
uint64_t globalOrderOfArrival = 0;

// Converts between points and pixels; for example, (10, 20) scaled by 2 is (20, 40).
CGPoint scaled(CGPoint p, double factor) { return CGPointMake(p.x * factor, p.y * factor); }

bool isZero(CGPoint p) { return p.x == 0 && p.y == 0; }

}  // namespace

// GCC (12) vectorises the store of a point argument by writing its two halves (passed in two registers) to the
// stack and reading them back as one 16-byte value, which the processor cannot forward from the two writes: a
// stall of a dozen cycles in every move of every node, most of the cost of moving a sprite. The position setters
// are compiled without that vectorisation.
#if defined(__GNUC__) && !defined(__clang__)
#define STORES_POINT_ARGUMENT [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define STORES_POINT_ARGUMENT
#endif

CCNode* CCNode::node() { return os::create<CCNode>(); }

bool CCNode::init() {
  isRunning_ = false;
  skewX_ = skewY_ = 0.0f;
  rotation_ = 0.0f;
  scaleX_ = scaleY_ = 1.0f;
  positionInPixels_ = position_ = CGPointZero;
  anchorPointInPixels_ = anchorPoint_ = CGPointZero;
  contentSizeInPixels_ = contentSize_ = CGSizeZero;
  isRelativeAnchorPoint_ = true;
  // Starting dirty makes the first transform or nodeToParentTransform compute the matrices rather
  // than return the empty caches.
  isTransformDirty_ = isInverseDirty_ = true;
  isTransformGLDirty_ = true;
  vertexZ_ = 0;
  grid_ = nullptr;
  visible_ = true;
  tag_ = kCCNodeTagInvalid;
  zOrder_ = 0;
  camera_ = nullptr;
  children_ = nullptr;
  userData_ = nullptr;
  orderOfArrival_ = 0;
  return true;
}

void CCNode::cleanup() {
  // Cleanup stops actions and timers for this node and its whole subtree; it neither detaches
  // children nor changes the running flag.
  stopAllActions();
  unscheduleAllSelectors();
  if (children_) {
    for (uint64_t i = 0; i < children_->count(); ++i) static_cast<CCNode*>(children_->data->items[i])->cleanup();
  }
}

std::string CCNode::description() const {
  return os::format("<%s = %08X | Tag = %i>", ccClassName(this).c_str(), ccAddress(this), static_cast<int>(tag_));
}

CCNode::~CCNode() {
  // The children's parent pointers are cleared before the array goes, so a child kept alive
  // elsewhere does not point at the destroyed node.
  camera_.reset();
  grid_.reset();
  if (children_) {
    for (uint64_t i = 0; i < children_->count(); ++i) static_cast<CCNode*>(children_->data->items[i])->parent_ = nullptr;
  }
  children_.reset();
}

void CCNode::childrenAlloc() {
  // The array is made on the first addChild with room for 4; a node without children never has
  // one.
  children_.adopt(os::createOwned<CCArray>([](CCArray* a) { return a->initWithCapacity(4); }));
}

CCCamera* CCNode::camera() {
  // Asking for the camera creates it. From then on, every transform() applies it, unless a grid is
  // active.
  if (!camera_) camera_.adopt(os::createOwned<CCCamera>());
  return camera_;
}

CCNode* CCNode::getChildByTag(int64_t tag) {
  CCAssert(tag != kCCNodeTagInvalid, "Invalid tag");
  if (children_) {
    ccArray* arr = children_->data;
    // The search is linear and returns the first match in array order, which after sorting is z
    // order.
    for (uint64_t i = 0; i < arr->count; ++i) {
      CCNode* child = static_cast<CCNode*>(arr->items[i]);
      if (child->tag_ == tag) return child;
    }
  }
  return nullptr;
}

void CCNode::addChild(CCNode* child, int64_t z, int64_t tag) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  // A node has at most one parent, so it must be removed before it can be added elsewhere.
  CCAssert(child->parent_ == nullptr, "child already added. It can't be added again");
  if (!children_) childrenAlloc();
  // The child is appended, and the array is only flagged for sorting here.
  insertChild(child, z);
  child->setTag(tag);
  child->setParent(this);
  // The arrival number orders children that share a z: the earlier added is drawn first.
  child->setOrderOfArrival(globalOrderOfArrival++);
  // Only a running parent enters the child at once; otherwise the child enters with its parent's
  // onEnter.
  if (isRunning_) {
    child->onEnter();
    child->onEnterTransitionDidFinish();
  }
}

void CCNode::addChild(CCNode* child, int64_t z) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  addChild(child, z, child->tag_);
}

void CCNode::addChild(CCNode* child) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  // Reuses the child's own z order and tag.
  addChild(child, child->zOrder_, child->tag_);
}

void CCNode::removeFromParentAndCleanup(bool cleanup) {
  // A node without a parent is left as it is.
  if (parent_) parent_->removeChild(this, cleanup);
}

void CCNode::removeChild(CCNode* child, bool cleanup) {
  if (!child) return;
  // A null node, or one that is not a child, is ignored without an assertion.
  if (children_ && children_->containsObject(child)) detachChild(child, cleanup);
}

void CCNode::removeChildByTag(int64_t tag, bool cleanup) {
  CCAssert(tag != kCCNodeTagInvalid, "Invalid tag");
  CCNode* child = getChildByTag(tag);
  if (child) removeChild(child, cleanup);
}

void CCNode::removeAllChildrenWithCleanup(bool cleanup) {
  if (!children_) return;
  noteSceneChange();
  ccArray* arr = children_->data;
  // Each child exits, is cleaned up and loses its parent while the array is intact. The array is
  // emptied only after the loop, so indices stay valid throughout.
  for (uint64_t i = 0; i < arr->count; ++i) {
    CCNode* child = static_cast<CCNode*>(arr->items[i]);
    if (isRunning_) {
      child->onExitTransitionDidStart();
      child->onExit();
    }
    if (cleanup) child->cleanup();
    child->setParent(nullptr);
  }
  children_->removeAllObjects();
}

void CCNode::detachChild(CCNode* child, bool doCleanup) {
  noteSceneChange();
  // The child exits (pausing its timers and actions) before cleanup stops them. The child leaves
  // the array last, after every call that uses it.
  if (isRunning_) {
    child->onExitTransitionDidStart();
    child->onExit();
  }
  if (doCleanup) child->cleanup();
  child->setParent(nullptr);
  children_->removeObject(child);
}

void CCNode::insertChild(CCNode* child, int64_t z) {
  isReorderChildDirty_ = true;
  noteSceneChange();
  ccArrayAppendObjectWithResize(children_->data, child);
  child->_setZOrder(z);
}

void CCNode::reorderChild(CCNode* child, int64_t z) {
  CCAssert(child != nullptr, "Child must be non-nil");
  isReorderChildDirty_ = true;
  noteSceneChange();
  // A fresh arrival number moves the child behind its equals. If A (z 0, arrival 3) and B (z 0,
  // arrival 5) are siblings, reorderChild(A, 0) makes A draw after B.
  child->setOrderOfArrival(globalOrderOfArrival++);
  child->_setZOrder(z);
}

void CCNode::sortAllChildren() {
  if (!isReorderChildDirty_) return;
  if (children_) {
    ccArray* arr = children_->data;
    int64_t length = static_cast<int64_t>(arr->count);
    os::Object** items = arr->items;
    // An insertion sort on (z, arrival) that is cheap when nearly sorted. One appended child only
    // moves back past the entries that must follow it; for example, z values [1, -1, 0] become
    // [-1, 0, 1].
    for (int64_t i = 1; i < length; ++i) {
      CCNode* taken = static_cast<CCNode*>(items[i]);
      int64_t j = i - 1;
      while (j >= 0) {
        CCNode* before = static_cast<CCNode*>(items[j]);
        bool moves = taken->zOrder() < before->zOrder() ||
                     (taken->zOrder() == before->zOrder() && taken->orderOfArrival() < before->orderOfArrival());
        if (!moves) break;
        items[j + 1] = items[j];
        --j;
      }
      items[j + 1] = taken;
    }
  }
  isReorderChildDirty_ = false;
}

// ---- Running state

void CCNode::onEnter() {
  // Children enter before the parent resumes its own timers and actions and sets its running flag.
  if (children_) {
    for (uint64_t i = 0; i < children_->count(); ++i) static_cast<CCNode*>(children_->data->items[i])->onEnter();
  }
  resumeSchedulerAndActions();
  isRunning_ = true;
}

void CCNode::onEnterTransitionDidFinish() {
  if (children_) {
    for (uint64_t i = 0; i < children_->count(); ++i) {
      static_cast<CCNode*>(children_->data->items[i])->onEnterTransitionDidFinish();
    }
  }
}

void CCNode::onExitTransitionDidStart() {
  if (children_) {
    for (uint64_t i = 0; i < children_->count(); ++i) {
      static_cast<CCNode*>(children_->data->items[i])->onExitTransitionDidStart();
    }
  }
}

void CCNode::onExit() {
  // The reverse of onEnter: the node pauses and stops running before its children exit.
  pauseSchedulerAndActions();
  isRunning_ = false;
  if (children_) {
    for (uint64_t i = 0; i < children_->count(); ++i) static_cast<CCNode*>(children_->data->items[i])->onExit();
  }
}

// ---- Actions

CCAction* CCNode::runAction(CCAction* action) {
  CCAssert(action != nullptr, "Argument must be non-nil");
  // An action added while the node is not running starts paused, and resumeSchedulerAndActions in
  // onEnter starts it.
  CCActionManager::sharedManager()->addAction(action, this, !isRunning_);
  return action;
}

void CCNode::stopAllActions() { CCActionManager::sharedManager()->removeAllActionsFromTarget(this); }

void CCNode::stopAction(CCAction* action) { CCActionManager::sharedManager()->removeAction(action); }

void CCNode::stopActionByTag(int64_t tag) {
  CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
  CCActionManager::sharedManager()->removeActionByTag(tag, this);
}

CCAction* CCNode::getActionByTag(int64_t tag) {
  CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
  return CCActionManager::sharedManager()->getActionByTag(tag, this);
}

uint64_t CCNode::numberOfRunningActions() {
  return CCActionManager::sharedManager()->numberOfRunningActionsInTarget(this);
}

// ---- Timers

void CCNode::scheduleUpdate() { scheduleUpdateWithPriority(0); }

void CCNode::scheduleUpdateWithPriority(int64_t priority) {
  // As with actions, an update scheduled before onEnter waits, paused, until the node enters.
  CCScheduler::sharedScheduler()->scheduleUpdateForTarget(this, priority, !isRunning_);
}

void CCNode::unscheduleUpdate() { CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(this); }

void CCNode::update(float) {}

void CCNode::schedule(os::Selector selector) { schedule(selector, 0, kCCRepeatForever, 0); }

void CCNode::schedule(os::Selector selector, float interval) { schedule(selector, interval, kCCRepeatForever, 0); }

void CCNode::schedule(os::Selector selector, float interval, uint32_t repeat, float delay) {
  CCAssert(!selector.isNull(), "Argument must be non-nil");
  CCAssert(interval >= 0, "Arguemnt must be positive");
  CCScheduler::sharedScheduler()->scheduleSelector(selector, this, interval, !isRunning_, repeat, delay);
}

// Passes interval 0 and repeat 0, with the delay, to the full schedule call.
void CCNode::scheduleOnce(os::Selector selector, float delay) { schedule(selector, 0, 0, delay); }

void CCNode::unschedule(os::Selector selector) {
  // A null selector is ignored here, whereas schedule asserts on one.
  if (selector.isNull()) return;
  CCScheduler::sharedScheduler()->unscheduleSelector(selector, this);
}

void CCNode::unscheduleAllSelectors() { CCScheduler::sharedScheduler()->unscheduleAllSelectorsForTarget(this); }

void CCNode::resumeSchedulerAndActions() {
  CCScheduler::sharedScheduler()->resumeTarget(this);
  CCActionManager::sharedManager()->resumeTarget(this);
}

void CCNode::pauseSchedulerAndActions() {
  CCScheduler::sharedScheduler()->pauseTarget(this);
  CCActionManager::sharedManager()->pauseTarget(this);
}

// ---- Geometry

std::atomic<bool> CCNode::sceneChanged_{true};

void CCNode::markTransformDirty() {
  // The affine cache, its inverse and the GL matrix must go dirty together, or one of them keeps
  // drawing the old geometry.
  isTransformDirty_ = isInverseDirty_ = isTransformGLDirty_ = true;
  noteSceneChange();
}

void CCNode::setSkewX(float degrees) {
  skewX_ = degrees;
  markTransformDirty();
}

void CCNode::setSkewY(float degrees) {
  skewY_ = degrees;
  markTransformDirty();
}

void CCNode::setRotation(float degrees) {
  rotation_ = degrees;
  markTransformDirty();
}

void CCNode::setScaleX(float scale) {
  scaleX_ = scale;
  markTransformDirty();
}

void CCNode::setScaleY(float scale) {
  scaleY_ = scale;
  markTransformDirty();
}

float CCNode::scale() const {
  // A node scaled differently in x and y has no single scale to answer.
  CCAssert(scaleX_ == scaleY_, "CCNode#scale. ScaleX != ScaleY. Don't know which one to return");
  return scaleX_;
}

void CCNode::setScale(float scale) {
  scaleX_ = scaleY_ = scale;
  markTransformDirty();
}

STORES_POINT_ARGUMENT void CCNode::setPosition(CGPoint position) {
  position_ = position;
  // At factor 1 the point is copied without multiplying; at factor 2, (10, 20) is stored in pixels
  // as (20, 40).
  positionInPixels_ = ccContentScaleFactor == 1 ? position : scaled(position, ccContentScaleFactor);
  markTransformDirty();
}

STORES_POINT_ARGUMENT void CCNode::setPositionInPixels(CGPoint position) {
  positionInPixels_ = position;
  position_ = ccContentScaleFactor == 1 ? position : scaled(position, 1.0 / ccContentScaleFactor);
  markTransformDirty();
}

void CCNode::setIsRelativeAnchorPoint(bool relative) {
  isRelativeAnchorPoint_ = relative;
  markTransformDirty();
}

void CCNode::setAnchorPoint(CGPoint point) {
  // An unchanged anchor returns before anything is marked dirty.
  if (CGPointEqualToPoint(point, anchorPoint_)) return;
  anchorPoint_ = point;
  // A pixel size of 200×100 with anchor (0.5, 0.5) gives (100, 50).
  anchorPointInPixels_ =
      CGPointMake(contentSizeInPixels_.width * anchorPoint_.x, contentSizeInPixels_.height * anchorPoint_.y);
  markTransformDirty();
}

void CCNode::setContentSize(CGSize size) {
  // An unchanged size marks nothing dirty and notes no scene change.
  if (CGSizeEqualToSize(size, contentSize_)) return;
  contentSize_ = size;
  contentSizeInPixels_ = ccContentScaleFactor == 1
                             ? size
                             : CGSizeMake(size.width * ccContentScaleFactor, size.height * ccContentScaleFactor);
  anchorPointInPixels_ =
      CGPointMake(contentSizeInPixels_.width * anchorPoint_.x, contentSizeInPixels_.height * anchorPoint_.y);
  markTransformDirty();
}

void CCNode::setContentSizeInPixels(CGSize size) {
  if (CGSizeEqualToSize(size, contentSizeInPixels_)) return;
  contentSizeInPixels_ = size;
  contentSize_ = ccContentScaleFactor == 1
                     ? size
                     : CGSizeMake(size.width / ccContentScaleFactor, size.height / ccContentScaleFactor);
  anchorPointInPixels_ =
      CGPointMake(contentSizeInPixels_.width * anchorPoint_.x, contentSizeInPixels_.height * anchorPoint_.y);
  markTransformDirty();
}

void CCNode::setVertexZ(float z) {
  // Stored in pixels, so vertexZ() divides by the factor to give back points.
  vertexZ_ = static_cast<float>(z * ccContentScaleFactor);
  noteSceneChange();
}

float CCNode::vertexZ() const { return static_cast<float>(vertexZ_ / ccContentScaleFactor); }

CGRect CCNode::boundingBox() {
  CGRect r = boundingBoxInPixels();
  const double s = ccContentScaleFactor;
  return CGRectMake(r.origin.x / s, r.origin.y / s, r.size.width / s, r.size.height / s);
}

CGRect CCNode::boundingBoxInPixels() {
  CGRect rect = CGRectMake(0, 0, contentSizeInPixels_.width, contentSizeInPixels_.height);
  // Bounds the node's content rectangle after its node-to-parent transform, in the parent's pixel
  // space. For a rotated node this is the enclosing axis-aligned box.
  return CGRectApplyAffineTransform(rect, nodeToParentTransform());
}

// ---- Drawing

void CCNode::draw() {}

void CCNode::visit() {
  // An invisible node skips its own draw and its whole subtree.
  if (!visible_) return;
  glPushMatrix();
  if (grid_ && grid_->active()) {
    grid_->beforeDraw();
    // With an active grid, the ancestors' transforms are applied again after beforeDraw, before
    // the node's own.
    transformAncestors();
  }
  transform();
  if (children_) {
    // Sorting before the loops is what makes the negative-z split below correct.
    sortAllChildren();
    uint64_t i = 0;
    for (; i < children_->data->count; ++i) {
      CCNode* child = static_cast<CCNode*>(children_->data->items[i]);
      // For children with z values [-2, -1, 0, 3], the order is -2, -1, the node itself, 0, 3.
      if (child->zOrder() >= 0) break;
      child->visit();
    }
    draw();
    for (; i < children_->data->count; ++i) static_cast<CCNode*>(children_->data->items[i])->visit();
  } else {
    draw();
  }
  orderOfArrival_ = 0;
  if (grid_ && grid_->active()) grid_->afterDraw(this);
  glPopMatrix();
}

void CCNode::transformAncestors() {
  if (parent_) {
    // Recursing first applies the transforms from the root down to the parent.
    parent_->transformAncestors();
    parent_->transform();
  }
}

void CCNode::transform() {
  // The GL matrix is rebuilt only after a geometry setter has dirtied it.
  if (isTransformGLDirty_) {
    ccAffineTransformToGL(nodeToParentTransform(), transformGL_);
    isTransformGLDirty_ = false;
  }
  glMultMatrixf(transformGL_);
  if (vertexZ_ != 0) glTranslatef(0, 0, vertexZ_);
  // The camera is applied about the anchor point: shifted to the anchor, located, then shifted
  // back.
  if (camera_ && !(grid_ && grid_->active())) {
    bool translate = !isZero(anchorPointInPixels_);
    const GLfloat ax = static_cast<GLfloat>(anchorPointInPixels_.x);
    const GLfloat ay = static_cast<GLfloat>(anchorPointInPixels_.y);
    if (translate) glTranslatef(ax, ay, 0);
    camera_->locate();
    if (translate) glTranslatef(-ax, -ay, 0);
  }
}

// ---- Transforms and conversions

CGAffineTransform CCNode::nodeToParentTransform() {
  if (isTransformDirty_) {
    CGAffineTransform t = CGAffineTransformIdentity;
    // Each Translate, Rotate or Scale call here acts on points before the transform built so far.
    // A point therefore goes through the steps in reverse order: minus the anchor, skew, scale,
    // rotation, position, and finally plus the anchor when the anchor point is not relative. With
    // a relative anchor, the anchor lands on the position; otherwise the untransformed origin
    // does.
    if (!isRelativeAnchorPoint_ && !isZero(anchorPointInPixels_)) {
      t = CGAffineTransformTranslate(t, anchorPointInPixels_.x, anchorPointInPixels_.y);
    }
    if (!isZero(positionInPixels_)) t = CGAffineTransformTranslate(t, positionInPixels_.x, positionInPixels_.y);
    // The angle is negated, so a positive rotation_ turns the node clockwise in the y-up space.
    if (rotation_ != 0) t = CGAffineTransformRotate(t, -CC_DEGREES_TO_RADIANS(rotation_));
    if (scaleX_ != 1 || scaleY_ != 1) t = CGAffineTransformScale(t, scaleX_, scaleY_);
    if (skewX_ != 0 || skewY_ != 0) {
      // The x shear is tan(skewX) and the y shear is tan(skewY). Concatenating skew first applies
      // it to points before the scale.
      CGAffineTransform skew = CGAffineTransformMake(1, std::tan(CC_DEGREES_TO_RADIANS(skewY_)),
                                                     std::tan(CC_DEGREES_TO_RADIANS(skewX_)), 1, 0, 0);
      t = CGAffineTransformConcat(skew, t);
    }
    if (!isZero(anchorPointInPixels_)) t = CGAffineTransformTranslate(t, -anchorPointInPixels_.x, -anchorPointInPixels_.y);
    transform_ = t;
    isTransformDirty_ = false;
  }
  return transform_;
}

CGAffineTransform CCNode::parentToNodeTransform() {
  if (isInverseDirty_) {
    // The inverse is cached under its own flag and recomputed only when a setter has dirtied it.
    inverse_ = CGAffineTransformInvert(nodeToParentTransform());
    isInverseDirty_ = false;
  }
  return inverse_;
}

CGAffineTransform CCNode::nodeToWorldTransform() {
  CGAffineTransform t = nodeToParentTransform();
  // Each ancestor's transform is applied after the ones below it. Nothing is cached here, so the
  // whole chain is walked on every call.
  for (CCNode* p = parent_; p; p = p->parent_) t = CGAffineTransformConcat(t, p->nodeToParentTransform());
  return t;
}

CGAffineTransform CCNode::worldToNodeTransform() { return CGAffineTransformInvert(nodeToWorldTransform()); }

CGPoint CCNode::convertToNodeSpace(CGPoint worldPoint) {
  const double s = ccContentScaleFactor;
  // The transforms work in pixels, so at factor 2, world (10, 10) is transformed as (20, 20) and
  // the result is halved.
  if (s == 1) return CGPointApplyAffineTransform(worldPoint, worldToNodeTransform());
  CGPoint p = CGPointApplyAffineTransform(scaled(worldPoint, s), worldToNodeTransform());
  return scaled(p, 1.0 / s);
}

CGPoint CCNode::convertToWorldSpace(CGPoint nodePoint) {
  const double s = ccContentScaleFactor;
  if (s == 1) return CGPointApplyAffineTransform(nodePoint, nodeToWorldTransform());
  CGPoint p = CGPointApplyAffineTransform(scaled(nodePoint, s), nodeToWorldTransform());
  return scaled(p, 1.0 / s);
}

CGPoint CCNode::convertToNodeSpaceAR(CGPoint worldPoint) {
  CGPoint nodePoint = convertToNodeSpace(worldPoint);
  CGPoint anchor =
      ccContentScaleFactor == 1 ? anchorPointInPixels_ : scaled(anchorPointInPixels_, 1.0 / ccContentScaleFactor);
  return CGPointMake(nodePoint.x - anchor.x, nodePoint.y - anchor.y);
}

CGPoint CCNode::convertToWorldSpaceAR(CGPoint nodePoint) {
  CGPoint anchor =
      ccContentScaleFactor == 1 ? anchorPointInPixels_ : scaled(anchorPointInPixels_, 1.0 / ccContentScaleFactor);
  return convertToWorldSpace(CGPointMake(nodePoint.x + anchor.x, nodePoint.y + anchor.y));
}

CGPoint CCNode::convertToWindowSpace(CGPoint nodePoint) {
  // The director answers (0, 0) when it has no device to convert for.
  return CCDirector::sharedDirector()->convertToUI(convertToWorldSpace(nodePoint));
}

CGPoint CCNode::convertTouchToNodeSpace(UITouch* touch) {
  // A null touch counts as the view point (0, 0) and is still converted to GL coordinates.
  CGPoint point = touch ? touch->locationInView(touch->view()) : CGPointZero;
  point = CCDirector::sharedDirector()->convertToGL(point);
  return convertToNodeSpace(point);
}

CGPoint CCNode::convertTouchToNodeSpaceAR(UITouch* touch) {
  CGPoint point = touch ? touch->locationInView(touch->view()) : CGPointZero;
  point = CCDirector::sharedDirector()->convertToGL(point);
  return convertToNodeSpaceAR(point);
}
