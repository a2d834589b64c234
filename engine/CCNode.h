#pragma once
// The scene-graph node: every drawn or grouping object derives from it. A node keeps its children in a list
// sorted lazily by z order and order of arrival, carries a tag, and learns through onEnter / onExit when its
// subtree joins or leaves the running scene. Its actions live in the action manager and its timers and per-frame
// update in the scheduler: registered paused while the node is not running, resumed by onEnter, paused by onExit,
// removed only by cleanup.
//
// Geometry is kept both in points (layout) and in pixels (GL drawing, transforms); the ratio is
// ccContentScaleFactor. The node-to-parent transform is cached and rebuilt only after a setter marked it dirty.

#include <GLES/gl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/CCCamera.h"
#include "engine/ccMacros.h"
#include "engine/effects/CCGrid.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"
#include "os/foundation/Touch.h"

class CCAction;

class CCNode : public os::Object {
 public:
  // A new autoreleased node.
  static CCNode* node();

  virtual bool init();
  // Stops the node's actions, removes its timers and update, then cleans up the children (in list order).
  virtual void cleanup();
  std::string description() const override;

  // ---- Tree

  // The camera, made on first request.
  CCCamera* camera();
  // The first child in list order with this tag, or null. Asserts "Invalid tag" for -1.
  CCNode* getChildByTag(int64_t tag);

  // Appends the child (sorted lazily at the next visit) with the given z order and tag, gives it the next arrival
  // number and, when this node runs, enters it. Asserts "Argument must be non-nil" and "child already added. It
  // can't be added again".
  virtual void addChild(CCNode* child, int64_t z, int64_t tag);
  virtual void addChild(CCNode* child, int64_t z);
  virtual void addChild(CCNode* child);

  void removeFromParentAndCleanup(bool cleanup);
  // Nothing for null or for a node that is not a child.
  virtual void removeChild(CCNode* child, bool cleanup);
  void removeChildByTag(int64_t tag, bool cleanup);
  virtual void removeAllChildrenWithCleanup(bool cleanup);

  // Marks the list for re-sorting, gives the child a new arrival number and the new z order.
  virtual void reorderChild(CCNode* child, int64_t z);
  // Re-sorts the child list by z order, then arrival, when marked.
  virtual void sortAllChildren();

  // ---- Running state

  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExitTransitionDidStart();
  virtual void onExit();

  // ---- Actions (kept by the action manager)

  CCAction* runAction(CCAction* action);
  void stopAllActions();
  void stopAction(CCAction* action);
  void stopActionByTag(int64_t tag);
  CCAction* getActionByTag(int64_t tag);
  uint64_t numberOfRunningActions();

  // ---- Timers and the per-frame update (kept by the scheduler)

  void scheduleUpdate();
  void scheduleUpdateWithPriority(int64_t priority);
  void unscheduleUpdate();
  // The per-frame update: the frame's time step in seconds. Nothing here.
  virtual void update(float dt);
  // A selector of this node taking one float: the time since its previous firing.
  void schedule(os::Selector selector);
  void schedule(os::Selector selector, float interval);
  void schedule(os::Selector selector, float interval, uint32_t repeat, float delay);
  void scheduleOnce(os::Selector selector, float delay);
  void unschedule(os::Selector selector);
  void unscheduleAllSelectors();
  void resumeSchedulerAndActions();
  void pauseSchedulerAndActions();

  // ---- Geometry

  virtual void setSkewX(float degrees);
  virtual void setSkewY(float degrees);
  virtual void setRotation(float degrees);
  virtual void setScaleX(float scale);
  virtual void setScaleY(float scale);
  // Asserts "CCNode#scale. ScaleX != ScaleY. Don't know which one to return" when they differ.
  virtual float scale() const;
  virtual void setScale(float scale);
  virtual void setPosition(CGPoint position);
  virtual void setPositionInPixels(CGPoint position);
  virtual void setIsRelativeAnchorPoint(bool relative);
  virtual void setAnchorPoint(CGPoint point);
  virtual void setContentSize(CGSize size);
  virtual void setContentSizeInPixels(CGSize size);
  // Points; stored in pixels.
  virtual void setVertexZ(float z);
  float vertexZ() const;

  // In the parent's space.
  CGRect boundingBox();
  CGRect boundingBoxInPixels();

  // ---- Drawing

  // Draws the node's own content in its space in pixels. Nothing here.
  virtual void draw();
  // Draws the subtree: children below z 0, the node, the others.
  virtual void visit();
  // Multiplies the current GL matrix by every ancestor's transform, outermost first.
  void transformAncestors();
  // Applies this node's transform (and vertex z and camera) to the current GL matrix.
  virtual void transform();

  // ---- Transforms and conversions (pixels for transforms, points for conversions)

  virtual CGAffineTransform nodeToParentTransform();
  virtual CGAffineTransform parentToNodeTransform();
  virtual CGAffineTransform nodeToWorldTransform();
  virtual CGAffineTransform worldToNodeTransform();
  CGPoint convertToNodeSpace(CGPoint worldPoint);
  CGPoint convertToWorldSpace(CGPoint nodePoint);
  CGPoint convertToNodeSpaceAR(CGPoint worldPoint);
  CGPoint convertToWorldSpaceAR(CGPoint nodePoint);
  CGPoint convertToWindowSpace(CGPoint nodePoint);
  CGPoint convertTouchToNodeSpace(UITouch* touch);
  CGPoint convertTouchToNodeSpaceAR(UITouch* touch);

  // ---- Accessors

  float rotation() const { return rotation_; }
  float scaleX() const { return scaleX_; }
  float scaleY() const { return scaleY_; }
  float skewX() const { return skewX_; }
  float skewY() const { return skewY_; }
  CGPoint position() const { return position_; }
  CGPoint positionInPixels() const { return positionInPixels_; }
  CGPoint anchorPoint() const { return anchorPoint_; }
  CGPoint anchorPointInPixels() const { return anchorPointInPixels_; }
  // Virtual: a node may answer the size of what it shows without making it its own (its anchor then stays at its
  // origin).
  virtual CGSize contentSize() const { return contentSize_; }
  CGSize contentSizeInPixels() const { return contentSizeInPixels_; }
  bool isRelativeAnchorPoint() const { return isRelativeAnchorPoint_; }

  CCArray* children() const { return children_; }
  bool visible() const { return visible_; }
  virtual void setVisible(bool visible) {
    visible_ = visible;
    noteSceneChange();
  }
  CCNode* parent() const { return parent_; }
  void setParent(CCNode* parent) { parent_ = parent; }
  CCGridBase* grid() const { return grid_; }
  void setGrid(CCGridBase* grid) {
    grid_ = grid;
    noteSceneChange();
  }
  virtual int64_t zOrder() const { return zOrder_; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  bool isRunning() const { return isRunning_; }
  void* userData() const { return userData_; }
  void setUserData(void* data) { userData_ = data; }
  virtual uint64_t orderOfArrival() const { return orderOfArrival_; }
  void setOrderOfArrival(uint64_t order) { orderOfArrival_ = order; }
  // Stores the z order without marking the list for re-sorting (the particle batch node uses it).
  void setZOrder(uint64_t z) {
    zOrder_ = static_cast<int64_t>(z);
    noteSceneChange();
  }

  // What the nodes draw may have changed since the director last drew: set by the setters of what a node shows
  // (its transform, children, visibility, colour, texture, quads, text), taken by the director after each visit.
  // A paused director draws its scene again only when it is set (see CCDirector::pausedFrameStands).
  static void noteSceneChange() { sceneChanged_.store(true, std::memory_order_relaxed); }
  static bool takeSceneChange() { return sceneChanged_.exchange(false, std::memory_order_relaxed); }
  static bool sceneChangePending() { return sceneChanged_.load(std::memory_order_relaxed); }

 protected:
  ~CCNode() override;

  void childrenAlloc();
  // Stores the z order only.
  void _setZOrder(int64_t z) { zOrder_ = z; }
  // Marks the list for re-sorting, appends the child and sets its z order.
  void insertChild(CCNode* child, int64_t z);
  // The common removal step: exit notifications when running, cleanup when asked, parent link cleared, removed.
  void detachChild(CCNode* child, bool doCleanup);
  // Sets the three transform flags.
  void markTransformDirty();

  // The fields are ordered by how often they are touched, not by meaning. A frame of a sprite batch moves
  // thousands of sprites and rewrites their quads; the fields that a setter and the quad's rewrite touch sit in
  // the object's first cache line (beside its vtable pointer and retain count) and in the node's last one, which
  // a sprite continues with its own batch state. Everything else lies between them. See CCSprite.h.

  // First line: what a move writes and a transform reads.
  float rotation_ = 0;
  float scaleX_ = 1;
  float scaleY_ = 1;
  float skewX_ = 0;
  float skewY_ = 0;
  CGPoint positionInPixels_ = CGPointZero;
  CGPoint position_ = CGPointZero;

  // Rarely touched in a frame.
  CGPoint anchorPoint_ = CGPointZero;
  CGSize contentSize_ = CGSizeZero;
  CGSize contentSizeInPixels_ = CGSizeZero;
  CGAffineTransform transform_ = CGAffineTransformIdentity;
  CGAffineTransform inverse_ = CGAffineTransformIdentity;
  GLfloat transformGL_[16] = {};
  os::Ref<CCCamera> camera_;
  os::Ref<CCGridBase> grid_;
  os::Ref<CCArray> children_;
  int64_t zOrder_ = 0;
  int64_t tag_ = kCCNodeTagInvalid;
  void* userData_ = nullptr;
  uint64_t orderOfArrival_ = 0;
  bool isRunning_ = false;
  bool isRelativeAnchorPoint_ = true;
  bool isReorderChildDirty_ = false;

  // Last line, starting on a cache-line boundary (which makes every node 64-byte aligned): the rest of what a
  // transform reads, and the dirty flags a setter writes.
  alignas(64) CCNode* parent_ = nullptr;  // not retained
  CGPoint anchorPointInPixels_ = CGPointZero;
  float vertexZ_ = 0;
  bool visible_ = true;
  bool isTransformDirty_ = true;
  bool isInverseDirty_ = true;
  bool isTransformGLDirty_ = true;

  static std::atomic<bool> sceneChanged_;  // defined in CCNode.cpp: one flag in every build
};
