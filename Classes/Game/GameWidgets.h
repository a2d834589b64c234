/*
 * Records alerts instead of drawing them: alertWithTitle builds an autoreleased alert with its
 * texts, delegate and buttons, show queues it in one process-wide list, and press answers the
 * oldest one through its delegate.
 */
#pragma once
// TEMPORARY stand-ins until the widget and alert branches are merged.

#include <cstdint>
#include <string>
#include <vector>

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/AppGlobals/LanguageBundle.h"
#include "Classes/Menu/SpriteManager.h"
#include "engine/CCNode.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCSprite.h"
#include "os/Object.h"

class UIAlertView;
class UIAlertViewDelegate {
 public:
  virtual ~UIAlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) = 0;
};

class UIAlertView : public os::Object {
 public:
  static UIAlertView* alertWithTitle(const std::string& t, const std::string& m, UIAlertViewDelegate* d,
                                     const std::vector<std::string>& b) {
    auto* a = os::autorelease(new UIAlertView());
    a->title = t;
    a->message = m;
    a->delegate = d;
    a->buttons = b;
    return a;
  }
  void setTag(int64_t t) { tag_ = t; }
  int64_t tag() const { return tag_; }
  void show() {
    // The retain keeps the autoreleased alert alive while it waits in the list; press balances it
    // with release.
    retain();
    shown().push_back(this);
  }
  static std::vector<UIAlertView*>& shown() {
    static std::vector<UIAlertView*> s;
    return s;
  }
  // Presses a button of the front alert.
  static bool press(int64_t index) {
    // With no alert shown, it returns false and calls no delegate.
    if (shown().empty()) return false;
    UIAlertView* a = shown().front();
    shown().erase(shown().begin());
    if (a->delegate) a->delegate->alertViewClickedButtonAtIndex(a, index);
    // Released only after the delegate call, so the alert stays valid during the callback.
    a->release();
    return true;
  }
  std::string title, message;
  std::vector<std::string> buttons;
  // Not owned by the alert: press calls it only when it is non-null.
  UIAlertViewDelegate* delegate = nullptr;
  int64_t tag_ = 0;
};

