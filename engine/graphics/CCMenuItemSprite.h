#pragma once
// A menu item of three looks: child nodes shown while it rests, while it is pressed and while it is disabled.
// The pressed and disabled looks may be absent; the normal one then stands in for them.

#include "engine/CCProtocols.h"
#include "engine/graphics/CCMenuItem.h"

class CCMenuItemSprite : public CCMenuItem, public CCRGBAProtocol {
 public:
  // The images must adopt CCRGBAProtocol. Forms without a disabled image pass none; forms without target and
  // selector pass none.
  static CCMenuItemSprite* itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite);
  static CCMenuItemSprite* itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, os::Object* target,
                                                os::Selector selector);
  static CCMenuItemSprite* itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite,
                                                CCNode* disabledSprite, os::Object* target, os::Selector selector);
  static CCMenuItemSprite* itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, Block block);
  static CCMenuItemSprite* itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite,
                                                CCNode* disabledSprite, Block block);

  virtual bool initFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                                    os::Object* target, os::Selector selector);
  virtual bool initFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                                    Block block);

  CCNode* normalImage() const { return normalImage_; }
  CCNode* selectedImage() const { return selectedImage_; }
  CCNode* disabledImage() const { return disabledImage_; }
  // A new node replaces the one of that role (removed with cleanup); the current node changes nothing.
  void setNormalImage(CCNode* image);
  void setSelectedImage(CCNode* image);
  void setDisabledImage(CCNode* image);

  void selected() override;
  void unselected() override;
  void setIsEnabled(bool enabled) override;

  // Sent to every image; read from the normal one.
  void setOpacity(uint8_t opacity) override;
  uint8_t opacity() const override;
  void setColor(ccColor3B color) override;
  ccColor3B color() const override;

 protected:
  // Installs the node in one role's slot: anchor (0, 0), the visibility, the old node removed, the new added.
  void replaceImage(CCNode*& slot, CCNode* image, bool visible);
  static void show(CCNode* image, bool visible) {
    if (image) image->setVisible(visible);
  }

  CCNode* normalImage_ = nullptr;  // held as children
  CCNode* selectedImage_ = nullptr;
  CCNode* disabledImage_ = nullptr;
};
