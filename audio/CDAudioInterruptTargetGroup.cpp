/*
 * Keeps members as retaining pairs of object and interface pointer. Mute and enable changes are
 * forwarded to them only when the group's own value changes.
 */
#include "audio/CDAudioInterruptTargetGroup.h"

#include <algorithm>

bool CDAudioInterruptTargetGroup::init() {
  children_.reserve(32);
  enabled_ = true;
  mute_ = false;
  return true;
}

void CDAudioInterruptTargetGroup::addAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget) {
  if (!interruptibleTarget) return;
  interruptibleTarget->setMute(mute_);
  interruptibleTarget->setEnabled(enabled_);
  // The dynamic_cast reaches the os::Object side so the Ref can retain it; the interface pointer
  // is kept for calls and for removal.
  children_.emplace_back(dynamic_cast<os::Object*>(interruptibleTarget), interruptibleTarget);
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget) {
  // Entries are matched by interface pointer, and erasing an entry drops its reference.
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [&](const auto& child) { return child.second == interruptibleTarget; }),
                  children_.end());
}

void CDAudioInterruptTargetGroup::setMute(bool muteValue) {
  // An unchanged value is not passed on, so a member switched on its own keeps its setting.
  if (muteValue == mute_) return;
  mute_ = muteValue;
  for (auto& child : children_) child.second->setMute(muteValue);
}

void CDAudioInterruptTargetGroup::setEnabled(bool enabledValue) {
  if (enabledValue == enabled_) return;
  enabled_ = enabledValue;
  for (auto& child : children_) child.second->setEnabled(enabledValue);
}
