#pragma once
// The top bar of a menu page: a bar image with the page's title (none on the tall phone) and a back button that
// tells the delegate, the page that owns the bar.

#include <string>

#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

class LocalizeLabelTTF;
class NavigationBar;

class NavigationBarDelegate {
 public:
  virtual ~NavigationBarDelegate() = default;
  virtual void backButtonPressed(NavigationBar* bar) = 0;
};

class NavigationBar : public CCSprite {
 public:
  static NavigationBar* barWithTitle(const std::string& title);
  bool initWithTitle(const std::string& title);

  // The title's id to the title and its shadow (when there is a title); the back button's text is refreshed.
  void setLocalizeTextId(const std::string& textId);
  // Sent by the back button: tells the delegate, when there is one.
  void backButtonPressed(os::Object* sender);
  void setMenuIsTouchEnabled(bool enabled);

  NavigationBarDelegate* delegate() const { return delegate_; }
  void setDelegate(NavigationBarDelegate* delegate) { delegate_ = delegate; }

  CCMenu* menu() const { return menu_; }
  LocalizeLabelTTF* label() const { return label_; }
  LocalizeLabelTTF* shadow() const { return shadow_; }
  LocalizeLabelTTF* buttonLabel() const { return buttonLabel_; }

  // The bar image of this device.
  static const char* barImageName();

 private:
  // Children of the bar (or of its button), not retained here.
  CCMenu* menu_ = nullptr;
  LocalizeLabelTTF* label_ = nullptr;
  LocalizeLabelTTF* shadow_ = nullptr;
  LocalizeLabelTTF* buttonLabel_ = nullptr;
  NavigationBarDelegate* delegate_ = nullptr;  // not retained: the page that owns the bar
};
