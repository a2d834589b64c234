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

class QVMenu : public CCMenu {
 public:
  static CCMenu* menuWithItems(const std::vector<CCMenuItem*>& items) {
    return os::create<CCMenu>([&](CCMenu* m) { return m->initWithItems(items); });
  }
};

class MenuItemImageZoom {
 public:
  static CCMenuItemSprite* itemFromNormalImage(const std::string& n, const std::string& s, os::Object* t,
                                               os::Selector sel) {
    CCSprite* a = SpriteManager::sharedSpriteManager()->getSpriteFromName(n);
    CCSprite* b = SpriteManager::sharedSpriteManager()->getSpriteFromName(s);
    if (!a) return nullptr;
    return CCMenuItemSprite::itemFromNormalSprite(a, b, nullptr, t, sel);
  }
};

class LocalizeLabelTTF : public CCLabelTTF {
 public:
  static LocalizeLabelTTF* labelWithString(const std::string& text, const std::string& font, double size) {
    return os::create<LocalizeLabelTTF>([&](LocalizeLabelTTF* l) { return l->initWithString(text, font, size); });
  }
  void setLocalizeTextId(const std::string&) {}
};

class MenuDialog : public CCNode {
 public:
  static MenuDialog* node() { return os::create<MenuDialog>(); }
};

class OptinDialog {
 public:
  static CCNode* dialog() { return nullptr; }
};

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
    retain();
    shown().push_back(this);
  }
  static std::vector<UIAlertView*>& shown() {
    static std::vector<UIAlertView*> s;
    return s;
  }
  // Presses a button of the front alert.
  static bool press(int64_t index) {
    if (shown().empty()) return false;
    UIAlertView* a = shown().front();
    shown().erase(shown().begin());
    if (a->delegate) a->delegate->alertViewClickedButtonAtIndex(a, index);
    a->release();
    return true;
  }
  std::string title, message;
  std::vector<std::string> buttons;
  UIAlertViewDelegate* delegate = nullptr;
  int64_t tag_ = 0;
};

inline std::string mainBundleText(const std::string& key) {
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  if (g && g->getLanguageBundle())
    if (const std::string* t = g->getLanguageBundle()->lookup(key)) return *t;
  return key;
}
