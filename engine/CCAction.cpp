#include "engine/CCAction.h"

#include "os/Assert.h"
#include "os/Log.h"

CCAction* CCAction::action() { return os::create<CCAction>(); }

bool CCAction::init() {
  originalTarget_ = nullptr;
  target_ = nullptr;
  tag_ = kCCActionTagInvalid;
  return true;
}

std::string CCAction::description() const {
  return os::format("<%s = %08X | Tag = %i>", ccClassName(this).c_str(), ccAddress(this), static_cast<int>(tag_));
}

CCAction* CCAction::copyWithZone(void*) const {
  CCAction* copy = os::createOwned<CCAction>();
  copy->setTag(tag_);
  return copy;
}

void CCAction::startWithTarget(CCNode* target) {
  originalTarget_ = target;
  target_ = target;
}

void CCAction::stop() { target_ = nullptr; }

bool CCAction::isDone() { return true; }

void CCAction::step(float) { os::log("[Action step]. override me"); }

void CCAction::update(float) { os::log("[Action update]. override me"); }
