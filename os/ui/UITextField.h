#pragma once
// UITextField: one line of editable text. A tap makes it the first responder (the one field that takes the
// keyboard's text, its backspace and its return key); the window's text input reaches it through
// UITextField::firstResponder(). While editing it shows a caret and, when it holds text, a clear button at its
// right end. Every change goes through the delegate, which may refuse it; the return key asks the delegate too.

#include <cstdint>
#include <string>

#include "os/ui/UILabel.h"

class UITextField;

// All optional.
class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual void textFieldDidBeginEditing(UITextField* field) { (void)field; }
  virtual void textFieldDidEndEditing(UITextField* field) { (void)field; }
  // The return key; the field does nothing more itself.
  virtual bool textFieldShouldReturn(UITextField* field) {
    (void)field;
    return true;
  }
  // `length` bytes at `location` (UTF-8 offsets) are about to become `replacement`; false keeps the text.
  virtual bool shouldChangeCharactersInRange(UITextField* field, size_t location, size_t length,
                                             const std::string& replacement) {
    (void)field, (void)location, (void)length, (void)replacement;
    return true;
  }
};

class UITextField : public UIView {
 public:
  static UITextField* textFieldWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;

  const std::string& text() const { return text_; }
  // Set by the program: no delegate question.
  void setText(const std::string& text);
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font);
  void setTextColor(const UIColor& color);
  void setTextAlignment(os::TextAlignment alignment);
  // Not owned; a delegate that goes away must clear itself first.
  UITextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(UITextFieldDelegate* delegate) { delegate_ = delegate; }

  // ---- Editing
  bool isEditing() const { return firstResponder() == this; }
  bool becomeFirstResponder();
  bool resignFirstResponder();
  // The field taking the keyboard now, or nullptr.
  static UITextField* firstResponder();

  // Keyboard input (the window's, or a test's): text typed at the end, the last character removed, the return key.
  void insertText(const std::string& text);
  void deleteBackward();
  void returnKey();
  // The clear button's action: the whole text replaced by nothing.
  void clearText();
  // The clear button's frame in the field's bounds (shown while editing with text).
  CGRect clearButtonRect() const;

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UITextField"; }
  void appendJSONFields(std::string& out) const override;

 protected:
  ~UITextField() override;
  void didMoveToWindow() override;

 private:
  void replace(size_t location, size_t length, const std::string& replacement);
  void layoutLabel();

  std::string text_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  os::Ref<UILabel> label_;
  UITextFieldDelegate* delegate_ = nullptr;
};
