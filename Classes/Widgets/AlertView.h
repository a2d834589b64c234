#pragma once
// The game's engine-drawn modal alert: the window dimmed, the wooden panel (tag 0) with a title, an optional
// message under an icon, and one to three text buttons in a menu (tag 1 on the panel) at priority -255. The alert
// itself swallows every other touch at -128 while it is on the stage. A press clicks, reports the caller's alert
// tag and the button's index (0, 1, 2) to the delegate, and takes the alert away. Subclasses fill the panel.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/CCLayer.h"

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void clickedButtonAtIndex(int32_t alertTag, int32_t buttonIndex) = 0;
};

inline constexpr int64_t kAlertPanelTag = 0;
inline constexpr int64_t kAlertMenuTag = 1;
inline constexpr int32_t kAlertButtonPriority = -255;
inline constexpr int32_t kAlertTouchPriority = -128;

class AlertView : public CCLayer {
 public:
  using Text = std::optional<std::string>;

  // Makes an alert, sets its delegate and shows it; answers it (nullptr when it could not be built).
  static AlertView* showDialog(AlertViewDelegate* delegate, int32_t alertTag, const std::string& title,
                               const Text& message, const std::string& button1, const Text& button2 = std::nullopt,
                               const Text& buttonOther = std::nullopt);

  using CCLayer::init;
  // The first argument is unused. Texts are shown as given (callers pass localised texts).
  virtual bool init(os::Object* unused, int32_t alertTag, const std::string& title, const Text& message,
                    const std::string& button1, const Text& button2, const Text& buttonOther);

  // Onto the running scene at z 255, tag 0; nothing without a running scene.
  void show();

  void onEnter() override;
  void onExit() override;
  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;
  void ccTouchEnded(UITouch* touch, UIEvent* event) override;

  virtual void buttonDidPress(os::Object* item);
  // Leaves the parent; nothing when the alert has no parent any more.
  virtual void dismissDialog();

  AlertViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(AlertViewDelegate* delegate) { m_delegate = delegate; }
  int32_t callerTag() const { return m_callerTag; }
  uint32_t multiplier() const { return m_multiplier; }
  float beginY() const { return m_beginY; }

 protected:
  uint32_t m_multiplier = 1;
  float m_beginY = 0;
  int32_t m_callerTag = 0;
  AlertViewDelegate* m_delegate = nullptr;  // not retained
};
