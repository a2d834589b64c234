#pragma once
// A menu item showing a label (any node that is both a label and colourable). Pressing zooms it to 1.2 times its
// resting scale in 0.1 s, releasing zooms it back; disabling greys the label and enabling restores its colour.
// A disabled label item ignores selected, unselected and activate.

#include <string>

#include "engine/CCProtocols.h"
#include "engine/graphics/CCLabelProtocol.h"
#include "engine/graphics/CCMenuItem.h"

class CCMenuItemLabel : public CCMenuItem, public CCRGBAProtocol {
 public:
  static CCMenuItemLabel* itemWithLabel(CCNode* label, os::Object* target, os::Selector selector);
  static CCMenuItemLabel* itemWithLabel(CCNode* label);
  static CCMenuItemLabel* itemWithLabel(CCNode* label, Block block);

  // The label must adopt CCLabelProtocol and CCRGBAProtocol.
  virtual bool initWithLabel(CCNode* label, os::Object* target, os::Selector selector);
  virtual bool initWithLabel(CCNode* label, Block block);

  CCNode* label() const { return label_; }
  // A new label replaces the shown one (removed with cleanup); the item takes its size.
  void setLabel(CCNode* label);
  // The label's new text; the item takes the label's new size.
  void setString(const std::string& string);

  void activate() override;
  void selected() override;
  void unselected() override;
  void setIsEnabled(bool enabled) override;

  void setOpacity(uint8_t opacity) override;
  uint8_t opacity() const override;
  void setColor(ccColor3B color) override;
  ccColor3B color() const override;

  ccColor3B disabledColor() const { return disabledColor_; }
  void setDisabledColor(ccColor3B color) { disabledColor_ = color; }
  float originalScale() const { return originalScale_; }

 protected:
  CCRGBAProtocol* labelColor() const { return dynamic_cast<CCRGBAProtocol*>(label_); }

  CCNode* label_ = nullptr;  // held as a child
  ccColor3B colorBackup = ccWHITE;
  ccColor3B disabledColor_{126, 126, 126};
  float originalScale_ = 1.0f;
};
