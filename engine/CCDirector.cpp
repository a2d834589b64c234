#include "engine/CCDirector.h"

#include "engine/CCScene.h"
#include "engine/ccMacros.h"
#include "os/Assert.h"

namespace {
CCDirector* sharedInstance = nullptr;
}

CCDirector* CCDirector::sharedDirector() {
  if (!sharedInstance) {
    CCDirector* director = new CCDirector();
    director->init();
  }
  return sharedInstance;
}

void CCDirector::purgeSharedDirector() {
  CCDirector* director = sharedInstance;
  sharedInstance = nullptr;
  if (director) director->release();
}

CCDirector::CCDirector() {
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
  sharedInstance = this;
}

bool CCDirector::init() {
  runningScene_ = nullptr;
  nextScene_ = nullptr;
  animationInterval_ = oldAnimationInterval_ = 1.0 / 60;
  projection_ = 1;
  totalFrames_ = 0;
  isPaused_ = false;
  winSizeInPoints_ = winSizeInPixels_ = CGSizeZero;
  return true;
}

CCDirector::~CCDirector() {
  if (sharedInstance == this) sharedInstance = nullptr;
}

void CCDirector::reshapeProjection(CGSize newWindowSize) {
  winSizeInPoints_ = newWindowSize;
  winSizeInPixels_ = newWindowSize;
}

double CCDirector::contentScaleFactor() const { return ccContentScaleFactor; }

void CCDirector::setContentScaleFactor(double scaleFactor) {
  if (scaleFactor == ccContentScaleFactor) return;
  ccContentScaleFactor = scaleFactor;
  winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * scaleFactor, winSizeInPoints_.height * scaleFactor);
}

float CCDirector::getZEye() const { return static_cast<float>(winSizeInPixels_.height / 1.1566f); }

CGPoint CCDirector::convertToGL(CGPoint) const { return CGPointZero; }

CGPoint CCDirector::convertToUI(CGPoint) const { return CGPointZero; }
