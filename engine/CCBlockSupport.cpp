/*
 * Holds one std::function and calls it from either callback entry point; an empty function makes
 * both calls do nothing.
 */
#include "engine/CCBlockSupport.h"

CCBlock* CCBlock::blockWithBlock(Block block) {
  return os::create<CCBlock>([&](CCBlock* b) { return b->initWithBlock(std::move(block)); });
}

bool CCBlock::initWithBlock(Block block) {
  block_ = std::move(block);
  return true;
}

void CCBlock::ccCallbackBlock() {
  if (block_) block_(nullptr);
}

void CCBlock::ccCallbackBlockWithSender(os::Object* sender) {
  if (block_) block_(sender);
}
