#pragma once
// A block standing in as the target of a target/selector callback: a menu item made with a block keeps a CCBlock
// as its target and `ccCallbackBlockWithSender` as its selector.

#include <functional>

#include "os/foundation/Object.h"

class CCBlock : public os::Object {
 public:
  using Block = std::function<void(os::Object* sender)>;

  // An autoreleased holder of a copy of the block.
  static CCBlock* blockWithBlock(Block block);
  bool initWithBlock(Block block);

  // Calls the block without a sender (null).
  void ccCallbackBlock();
  // Calls the block with the sender.
  void ccCallbackBlockWithSender(os::Object* sender);

 private:
  Block block_;
};
