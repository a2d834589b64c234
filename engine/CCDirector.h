#pragma once
// The engine's single coordinator. For now it holds what nodes and layers read: the window size in points and
// pixels, the content scale factor, the paused state and the running scene. The scene stack, the frame and the
// GL view come with the platform director.

#include <cstdint>

#include "os/Geometry.h"
#include "os/Object.h"

class CCScene;

class CCDirector : public os::Object {
 public:
  // The director, made on first use.
  static CCDirector* sharedDirector();
  // Releases the director; the next sharedDirector() makes a fresh one (tests).
  static void purgeSharedDirector();

  // Registers the new object as the director; fails the singleton assertion when one exists. A subclass made
  // before anyone asks becomes the director that sharedDirector() answers.
  CCDirector();
  virtual bool init();

  // The window's size in points and in pixels, unrotated.
  virtual CGSize winSize() const { return winSizeInPoints_; }
  virtual CGSize winSizeInPixels() const { return winSizeInPixels_; }
  CGSize displaySizeInPixels() const { return winSizeInPixels_; }
  // Both sizes become the given size.
  virtual void reshapeProjection(CGSize newWindowSize);

  // Pixels per point (ccContentScaleFactor). Setting it rescales the window's size in pixels.
  double contentScaleFactor() const;
  void setContentScaleFactor(double scaleFactor);

  // Eye distance of the three-dimensional projection: the window's height in pixels over 1.1566.
  float getZEye() const;

  // UIKit and GL points; without a view to convert for, both answer (0, 0).
  virtual CGPoint convertToGL(CGPoint uiPoint) const;
  virtual CGPoint convertToUI(CGPoint glPoint) const;

  bool isPaused() const { return isPaused_; }
  CCScene* runningScene() const { return runningScene_; }
  uint64_t totalFrames() const { return totalFrames_; }

 protected:
  ~CCDirector() override;

  double animationInterval_ = 1.0 / 60;
  double oldAnimationInterval_ = 1.0 / 60;
  uint64_t totalFrames_ = 0;
  bool isPaused_ = false;
  os::Ref<CCScene> runningScene_;
  CCScene* nextScene_ = nullptr;
  int32_t projection_ = 1;
  CGSize winSizeInPoints_ = CGSizeZero;
  CGSize winSizeInPixels_ = CGSizeZero;
};
