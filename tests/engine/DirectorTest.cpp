#include <gtest/gtest.h>

#include "engine/CCBlockSupport.h"
#include "engine/CCDirector.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;

class Director : public vardle::test::EngineTest {};

TEST_F(Director, WindowSizesFollowTheContentScaleFactor) {
  CCDirector* director = CCDirector::sharedDirector();
  EXPECT_EQ(CCDirector::sharedDirector(), director);
  EXPECT_EQ(director->winSize(), CGSizeMake(320, 480));
  EXPECT_EQ(director->winSizeInPixels(), CGSizeMake(320, 480));
  EXPECT_NEAR(director->getZEye(), 415.01f, 0.01f);
  EXPECT_EQ(director->getZEye(), static_cast<float>(480 / static_cast<double>(1.1566f)));

  director->setContentScaleFactor(2);
  EXPECT_EQ(ccContentScaleFactor, 2.0);
  EXPECT_EQ(director->contentScaleFactor(), 2.0);
  EXPECT_EQ(director->winSize(), CGSizeMake(320, 480));
  EXPECT_EQ(director->winSizeInPixels(), CGSizeMake(640, 960));
  EXPECT_FALSE(director->isPaused());
  EXPECT_EQ(director->runningScene(), nullptr);

  expectAssertion([] { new CCDirector(); }, "Attempted to allocate a second instance of a singleton.");
}

TEST(BlockSupport, BlocksStandInAsSelectorTargets) {
  os::AutoreleasePool pool;
  os::Object* seen = nullptr;
  int calls = 0;
  CCBlock* block = CCBlock::blockWithBlock([&](os::Object* sender) {
    seen = sender;
    ++calls;
  });
  CCBlock* sender = CCBlock::blockWithBlock(nullptr);
  OS_SELECTOR(CCBlock, ccCallbackBlockWithSender).invoke(block, sender);
  EXPECT_EQ(seen, sender);
  OS_SELECTOR(CCBlock, ccCallbackBlock).invoke(block);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(calls, 2);
  sender->ccCallbackBlock();  // an empty block does nothing
}

}  // namespace
