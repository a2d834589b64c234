#pragma once
// A small yes/no box that drops from the top edge over a dark veil and reports which button closed it. Type 4865
// has the yes button only, 4866 yes and no (tags 65537 and 65538); the box sprite is tag 4096. It takes no touches
// itself: a play layer it is shown on is locked (puzzleReady false) until it has gone.

#include <cstdint>
#include <string>

#include "engine/CCLayer.h"

class MessageBoxDelegate {
 public:
  virtual ~MessageBoxDelegate() = default;
  // The box has left `parent`; `buttonTag` is the pressed button's tag.
  virtual void messageBoxDidClose(CCNode* parent, uint64_t buttonTag) {
    (void)parent;
    (void)buttonTag;
  }
};

inline constexpr int32_t kMessageBoxTypeYes = 4865;
inline constexpr int32_t kMessageBoxTypeYesNo = 4866;
inline constexpr int64_t kMessageBoxYesTag = 65537;
inline constexpr int64_t kMessageBoxNoTag = 65538;
inline constexpr int64_t kMessageBoxSpriteTag = 4096;

class MessageBox : public CCLayer {
 public:
  // Makes a box (filled for types 4865 and 4866), adds it to the parent at z 100 and locks a play layer; answers
  // it, or nullptr without a parent. An empty title or message is left out.
  static MessageBox* messageBox(CCNode* parent, MessageBoxDelegate* delegate, const std::string& title,
                                const std::string& message, int32_t type);

  bool initWithParent(CCNode* parent, MessageBoxDelegate* delegate);
  void messageBoxWithTitle(const std::string& title, const std::string& message, int32_t type);

  void buttonDidPress(os::Object* item);
  void moveInFromTop();
  void moveOutToTop();
  // Leaves the parent, gives a play layer its touches back and tells the delegate; nothing when the box has no
  // parent any more.
  void dismissDialog();

  MessageBoxDelegate* delegate() const { return delegate_; }
  void setDelegate(MessageBoxDelegate* delegate) { delegate_ = delegate; }
  uint64_t buttonTag() const { return mButtonTag; }

 private:
  double mMultiplier = 1;
  CGSize mScreenSize = CGSizeZero;
  CCNode* mParent = nullptr;  // not retained
  uint64_t mButtonTag = 0;
  MessageBoxDelegate* delegate_ = nullptr;  // not retained
};
