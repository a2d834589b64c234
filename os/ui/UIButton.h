#pragma once
// UIButton: a custom button: a background image for each state, a title (font, colour per state, edge insets),
// highlighted while a touch that began on it is inside it, and touch-up-inside actions, called in the order added.
// UIActivityIndicatorView: the 32 x 32 spinner of twelve spokes, still until started; it takes no touches.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/Selector.h"
#include "os/ui/UILabel.h"

struct UIEdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

enum class UIControlState : int32_t { Normal = 0, Highlighted = 1 };

class UIButton : public UIView {
 public:
  static UIButton* buttonWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;

  void setBackgroundImage(UIImage* image, UIControlState state);
  UIImage* backgroundImage(UIControlState state) const;
  void setTitle(const std::string& title);
  const std::string& title() const { return titleLabel_->text(); }
  void setTitleColor(const UIColor& color, UIControlState state);
  void setTitleEdgeInsets(UIEdgeInsets insets) { titleEdgeInsets_ = insets; }
  UIEdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
  // The title's label (font, alignment, shadow).
  UILabel* titleLabel() const { return titleLabel_; }
  // The background colour shown while highlighted (clear: none).
  void setHighlightedBackgroundColor(const UIColor& color) { highlightedBackgroundColor_ = color; }

  // Touch up inside: the target's selector with the button as sender (the target is not retained), or a function.
  void addTarget(os::Object* target, const os::Selector& action);
  void addAction(std::function<void(UIButton*)> action);

  bool isHighlighted() const { return highlighted_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // The actions, as a touch that ends inside would call them.
  void sendActions();

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  UIView* hitTest(CGPoint point, UIEvent* event) override;

  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UIButton"; }
  void appendJSONFields(std::string& out) const override;

 private:
  void setHighlighted(bool on);
  // The extra margin around the button in which a moving touch still counts as inside.
  static constexpr double kTouchSlop = 70;

  os::Ref<UIImage> backgrounds_[2];
  UIColor titleColors_[2] = {UIColor::whiteColor(), UIColor::clearColor()};
  UIColor highlightedBackgroundColor_ = UIColor::clearColor();
  UIEdgeInsets titleEdgeInsets_;
  os::Ref<UILabel> titleLabel_;
  struct Target {
    os::Object* target = nullptr;
    os::Selector selector;
    std::function<void(UIButton*)> action;
  };
  std::vector<Target> targets_;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool enabled_ = true;
};

class UIActivityIndicatorView : public UIView {
 public:
  static constexpr double kSize = 32;
  static UIActivityIndicatorView* indicator();
  bool initWithFrame(CGRect frame) override;

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Whether a stopped spinner is hidden (no by default: it shows still).
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool on) { hidesWhenStopped_ = on; }
  const UIColor& color() const { return color_; }
  void setColor(const UIColor& color) { color_ = color; }

  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UIActivityIndicatorView"; }
  void appendJSONFields(std::string& out) const override;

 private:
  bool animating_ = false;
  bool hidesWhenStopped_ = false;
  double startTime_ = 0;
  UIColor color_ = UIColor::whiteColor();
};
