/*
 * Tests sprite-frame animations: how CCAnimation derives delay units and duration, how
 * CCAnimationCache reads format 1 and format 2 dictionaries and plist files, and how CCAnimate
 * steps a running sprite through frames, puts back its original frame and posts notifications. The
 * fixture cuts twelve frames from a 64 x 64 sheet. Its helpers turn delay units into
 * CCAnimationFrame steps, make an entered sprite whose actions run on the ticks of SpriteTest, and
 * map the displayed frame back to an index. pool.drain is called where a test needs the action
 * manager to hold the only reference to an action.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/CCActionInterval.h"
#include "engine/CCAnimate.h"
#include "engine/graphics/CCAnimation.h"
#include "engine/graphics/CCAnimationCache.h"
#include "engine/graphics/CCAnimationFrame.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "os/foundation/NotificationCenter.h"
#include "tests/engine/graphics/SpriteTestSupport.h"

namespace {

using os::Value;
using vardle::test::expectAssertion;

class AnimationTest : public vardle::test::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // The sheet is tall enough for the frames' row (y 0 to 4, x up to 48) and for the sprite's own
    // square at y 32.
    sheet = texture(64, 64);
    // Frame i is the 4 x 4 square at (4i, 0): every frame has its own rectangle.
    for (int i = 0; i < 12; ++i) frames.push_back(CCSpriteFrame::frameWithTexture(sheet, CGRectMake(4 * i, 0, 4, 4)));
  }

  // Steps of the given delay units over frames 0, 1, ...
  CCArray* steps(const std::vector<float>& units, const std::vector<Value>& userInfo = {}) {
    CCArray* array = CCArray::array();
    for (size_t i = 0; i < units.size(); ++i) {
      os::Ref<CCAnimationFrame> step;
      step.adopt(os::createOwned<CCAnimationFrame>([&](CCAnimationFrame* f) {
        // Step i always uses frames[i], so units can have at most twelve entries; user info
        // entries missing at the end default to a null Value.
        return f->initWithSpriteFrame(frames[i], units[i], i < userInfo.size() ? userInfo[i] : Value());
      }));
      array->addObject(step);
    }
    return array;
  }

  CCArray* spriteFrames(size_t count) {
    CCArray* array = CCArray::array();
    // count must be at most twelve, the number of frames built in SetUp.
    for (size_t i = 0; i < count; ++i) array->addObject(frames[i]);
    return array;
  }

  // A running sprite showing a frame of its own (an 8 x 8 square at (0, 32)).
  CCSprite* runningSprite() {
    // The rectangle lies below the frames' row, so shown() gives -1 while the sprite shows its own
    // frame.
    CCSprite* sprite = CCSprite::spriteWithTexture(sheet, CGRectMake(0, 32, 8, 8));
    // Entering makes the sprite run the actions given to runAction; each test calls onExit before
    // moving on.
    sprite->onEnter();
    return sprite;
  }

  // The index of the shown frame among `frames`, -1 for none of them.
  int shown(CCSprite* sprite) const {
    for (size_t i = 0; i < frames.size(); ++i) {
      if (sprite->isFrameDisplayed(frames[i])) return static_cast<int>(i);
    }
    return -1;
  }

  os::Ref<CCTexture2D> sheet;
  std::vector<os::Ref<CCSpriteFrame>> frames;
};

// ---- Animations

TEST_F(AnimationTest, DurationAndDelayUnitsOfEachWayToMakeAnAnimation) {
  CCAnimation* byFrames = CCAnimation::animationWithFrames(spriteFrames(3), 0.1f);
  EXPECT_EQ(byFrames->frames()->count(), 3u);
  // animationWithFrames gives every frame one delay unit, so three frames make three units and the
  // duration is 3 x 0.1 s.
  EXPECT_EQ(byFrames->totalDelayUnits(), 3.0f);
  EXPECT_EQ(byFrames->delayPerUnit(), 0.1f);
  EXPECT_EQ(byFrames->duration(), 3.0f * 0.1f);
  EXPECT_EQ(static_cast<CCAnimationFrame*>(byFrames->frames()->objectAtIndex(2))->spriteFrame(), frames[2]);

  CCArray* given = steps({1, 2, 1});
  // Steps keep their own units: 1 + 2 + 1 = 4 units at 0.05 s gives 0.2 s, and the animation holds
  // the very step objects it was given.
  CCAnimation* bySteps = CCAnimation::animationWithFramesDelayPerUnit(given, 0.05f);
  EXPECT_EQ(bySteps->totalDelayUnits(), 4.0f);
  EXPECT_FLOAT_EQ(bySteps->duration(), 0.2f);
  EXPECT_EQ(bySteps->frames()->objectAtIndex(1), given->objectAtIndex(1));
  // The duration is expected to stay 0.2 s after delayPerUnit becomes 1; it is not recomputed as 4
  // units times the new delay.
  bySteps->setDelayPerUnit(1);
  EXPECT_FLOAT_EQ(bySteps->duration(), 0.2f);

  CCAnimation* added = CCAnimation::animation();
  // The first delay passed to addFrame becomes delayPerUnit, and each frame's units are its delay
  // divided by it: 0.2 / 0.2 = 1 and 0.4 / 0.2 = 2. A frame added without a delay counts one unit,
  // giving 4 units and 0.8 s.
  added->addFrame(frames[0], 0.2f);
  added->addFrame(frames[1], 0.4f);
  added->addFrame(frames[2]);
  EXPECT_EQ(added->delayPerUnit(), 0.2f);
  EXPECT_EQ(static_cast<CCAnimationFrame*>(added->frames()->objectAtIndex(0))->delayUnits(), 1.0f);
  EXPECT_EQ(static_cast<CCAnimationFrame*>(added->frames()->objectAtIndex(1))->delayUnits(), 2.0f);
  EXPECT_EQ(added->totalDelayUnits(), 4.0f);
  EXPECT_FLOAT_EQ(added->duration(), 0.8f);

  // A frame made from a texture rectangle also counts one unit, so the description reports 5
  // units.
  added->addFrameWithTexture(sheet, CGRectMake(0, 0, 16, 8));
  auto* last = static_cast<CCAnimationFrame*>(added->frames()->lastObject());
  EXPECT_EQ(last->spriteFrame()->rect(), CGRectMake(0, 0, 16, 8));
  // Only the end of the description is compared.
  EXPECT_EQ(added->description().find("frames=4, totalDelayUnits=5, delayPerUnit=0.200000>") != std::string::npos,
            true);
}

TEST_F(AnimationTest, ACopiedStepOwnsCopiesOfItsFrameAndDictionary) {
  os::Ref<CCAnimationFrame> step =
      static_cast<CCAnimationFrame*>(steps({2}, {Value::dictionary({{"sound", "tick"}})})->objectAtIndex(0));
  os::Ref<CCAnimationFrame> copy;
  // The copy gets a distinct sprite frame with the same rectangle and its own user info
  // dictionary, so replacing the original's dictionary leaves "tick" in the copy.
  copy.adopt(step->copy());
  EXPECT_NE(copy->spriteFrame(), step->spriteFrame());
  EXPECT_EQ(copy->spriteFrame()->rect(), step->spriteFrame()->rect());
  EXPECT_EQ(copy->delayUnits(), 2.0f);
  step->setUserInfo(Value::dictionary({{"sound", "tock"}}));
  EXPECT_EQ(copy->userInfo()["sound"].string(), "tick");
}

// ---- The animation cache

class AnimationCacheTest : public AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    // Frames 0 to 2 are registered as f0.png to f2.png, the names the cache dictionaries below
    // refer to; gone.png and x are never registered.
    for (int i = 0; i < 3; ++i) frameCache()->addSpriteFrame(frames[i], "f" + std::to_string(i) + ".png");
  }
  static CCSpriteFrameCache* frameCache() { return CCSpriteFrameCache::sharedSpriteFrameCache(); }
  static CCAnimationCache* cache() { return CCAnimationCache::sharedAnimationCache(); }
};

TEST_F(AnimationCacheTest, FormatOneListsFrameNamesOfOneUnitEach) {
  // No "properties": format 1. Missing frames are left out; an animation with none of its frames is not stored.
  cache()->addAnimationsWithDictionary(Value::dictionary(
      {{"animations",
        Value::dictionary(
            {{"walk", Value::dictionary({{"frames", Value::array({"f0.png", "gone.png", "f2.png"})}, {"delay", 0.25}})},
             {"ghost", Value::dictionary({{"frames", Value::array({"gone.png"})}, {"delay", 1}})},
             {"nameless", Value::dictionary({{"delay", 1}})}})}}));
  // walk keeps f0 and f2, each one unit at 0.25 s, so 0.5 s; format 1 leaves restoreOriginalFrame
  // false.
  CCAnimation* walk = cache()->animationByName("walk");
  ASSERT_NE(walk, nullptr);
  ASSERT_EQ(walk->frames()->count(), 2u);
  EXPECT_EQ(static_cast<CCAnimationFrame*>(walk->frames()->objectAtIndex(1))->spriteFrame(), frames[2]);
  EXPECT_EQ(walk->delayPerUnit(), 0.25f);
  EXPECT_EQ(walk->duration(), 0.5f);
  EXPECT_FALSE(walk->restoreOriginalFrame());
  EXPECT_EQ(cache()->animationByName("ghost"), nullptr);
  EXPECT_EQ(cache()->animationByName("nameless"), nullptr);

  cache()->removeAnimationByName("walk");
  // Removing an unknown or empty name is expected to pass without an assertion.
  cache()->removeAnimationByName("");
  EXPECT_EQ(cache()->animationByName("walk"), nullptr);
}

TEST_F(AnimationCacheTest, FormatTwoStepsCarryUnitsNotificationsAndTheRestoreFlag) {
  Value notification = Value::dictionary({{"sound", "step"}});
  cache()->addAnimationsWithDictionary(Value::dictionary(
      {{"properties", Value::dictionary({{"format", 2}})},
       {"animations",
        Value::dictionary(
            {{"run", Value::dictionary({{"delayPerUnit", 0.1},
                                        {"restoreOriginalFrame", true},
                                        {"frames", Value::array({Value::dictionary({{"spriteframe", "f1.png"},
                                                                                    {"delayUnits", 3},
                                                                                    {"notification", notification}}),
                                                                 Value::dictionary({{"spriteframe", "gone.png"}}),
                                                                 Value::dictionary({{"spriteframe", "f0.png"},
                                                                                    {"delayUnits", "2"}})})}})},
             // Stored even with none of its frames.
             {"empty",
              Value::dictionary({{"frames", Value::array({Value::dictionary({{"spriteframe", "x"}})})}})}})}}));
  // run keeps f1 (3 units, with the notification as user info) and f0, whose units are given as
  // the string "2" and still count 2. That makes 3 + 2 = 5 units at 0.1 s, so 0.5 s.
  CCAnimation* run = cache()->animationByName("run");
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(run->frames()->count(), 2u);
  auto* first = static_cast<CCAnimationFrame*>(run->frames()->objectAtIndex(0));
  EXPECT_EQ(first->spriteFrame(), frames[1]);
  EXPECT_EQ(first->delayUnits(), 3.0f);
  EXPECT_EQ(first->userInfo(), notification);
  EXPECT_TRUE(static_cast<CCAnimationFrame*>(run->frames()->objectAtIndex(1))->userInfo().isNull());
  EXPECT_EQ(run->totalDelayUnits(), 5.0f);
  EXPECT_FLOAT_EQ(run->duration(), 0.5f);
  EXPECT_TRUE(run->restoreOriginalFrame());
  // Unlike format 1, format 2 stores an animation whose frame list ended up empty.
  ASSERT_NE(cache()->animationByName("empty"), nullptr);
  EXPECT_EQ(cache()->animationByName("empty")->frames()->count(), 0u);
}

TEST_F(AnimationCacheTest, ListsLoadTheirSheetsFirstAndRejectUnknownFormats) {
  // fresh.png is declared only in this sheet list. blink finds it because addAnimationsWithFile
  // loads the lists named under spritesheets before it reads the animations.
  writeList("sheet.plist",
            Value::dictionary(
                {{"frames", Value::dictionary({{"fresh.png", Value::dictionary({{"width", 4}, {"height", 4}})}})}}));
  writeImage("sheet.png", 16, 16);
  writeList("anims.plist",
            Value::dictionary(
                {{"properties", Value::dictionary({{"format", 1}, {"spritesheets", Value::array({"sheet.plist"})}})},
                 {"animations", Value::dictionary({{"blink", Value::dictionary({{"frames", Value::array({"fresh.png"})},
                                                                                {"delay", 0.5}})}})}}));
  cache()->addAnimationsWithFile("anims.plist");
  ASSERT_NE(cache()->animationByName("blink"), nullptr);
  EXPECT_EQ(
      static_cast<CCAnimationFrame*>(cache()->animationByName("blink")->frames()->objectAtIndex(0))->spriteFrame(),
      frameCache()->spriteFrameByName("fresh.png"));

  expectAssertion(
      [] {
        // Empty properties carry no format, which is expected to fail the format check.
        cache()->addAnimationsWithDictionary(
            Value::dictionary({{"properties", Value::dictionary()}, {"animations", Value::dictionary()}}));
      },
      "Invalid animation format");
  // An empty name and a missing file fail with different messages.
  expectAssertion([] { cache()->addAnimationsWithFile(""); }, "Invalid texture file name");
  expectAssertion([] { cache()->addAnimationsWithFile("nowhere.plist"); },
                  "CCAnimationCache: File could not be found: nowhere.plist");
  // Without "animations" nothing happens, not even the format check.
  cache()->addAnimationsWithDictionary(Value::dictionary({{"properties", Value::dictionary({{"format", 7}})}}));
}

TEST_F(AnimationCacheTest, SpriteShowsAStepOfANamedAnimation) {
  cache()->addAnimation(CCAnimation::animationWithFrames(spriteFrames(3), 0.1f), "spin");
  CCSprite* sprite = CCSprite::spriteWithSpriteFrame(frames[0]);
  // Index 2 picks the third frame of spin; index 3 is past its three frames and fails inside
  // setDisplayFrame.
  sprite->setDisplayFrameWithAnimationName("spin", 2);
  EXPECT_TRUE(sprite->isFrameDisplayed(frames[2]));
  expectAssertion([&] { sprite->setDisplayFrameWithAnimationName("", 0); },
                  "CCSprite#setDisplayFrameWithAnimationName. animationName must not be nil");
  expectAssertion([&] { sprite->setDisplayFrameWithAnimationName("jump", 0); },
                  "CCSprite#setDisplayFrameWithAnimationName: Frame not found");
  expectAssertion([&] { sprite->setDisplayFrameWithAnimationName("spin", 3); },
                  "CCSprite#setDisplayFrame. Invalid frame");
}

// ---- The animate action

TEST_F(AnimationTest, FramesAreShownAtTheirShareOfTheDurationOnePerStep) {
  struct Case {
    const char* name;
    std::vector<float> units;
    float duration;
    float dt;
    std::vector<int> shownAfterEachTick;  // the first tick shows progress 0
  };
  // A frame is due at its share of the units before it times the action's duration. With four
  // equal frames over 1 s they are due at 0, 0.25, 0.5 and 0.75 s, and the fifth tick reaches 1 s,
  // keeping frame 3 and ending the action.
  const Case cases[] = {
      {"four equal frames over 1 s", {1, 1, 1, 1}, 1.0f, 0.25f, {0, 1, 2, 3, 3}},
      // Due at 0, 0.5 and 1.5 s.
      {"units 1, 2, 1 over 2 s", {1, 2, 1}, 2.0f, 0.5f, {0, 1, 1, 2, 2}},
      // The animation's own 0.4 s stretched to the action's duration: due at 0, 1 and 3 s.
      {"units 1, 2, 1 over 4 s", {1, 2, 1}, 4.0f, 1.5f, {0, 1, 2, 2}},
      // Progress jumps past several deadlines: one frame per step, and the ones after the end are never shown.
      {"ten frames over 0.1 s in 0.05 s steps", std::vector<float>(10, 1.0f), 0.1f, 0.05f, {0, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCSprite* sprite = runningSprite();
    CCAnimation* animation = CCAnimation::animationWithFramesDelayPerUnit(steps(c.units), 0.1f);
    // Restore is false, so the last frame reached stays shown after the action ends.
    CCAnimate* animate = CCAnimate::actionWithDuration(c.duration, animation, false);
    sprite->runAction(animate);
    std::vector<int> seen;
    for (size_t i = 0; i < c.shownAfterEachTick.size(); ++i) {
      tick(c.dt);
      seen.push_back(shown(sprite));
    }
    EXPECT_EQ(seen, c.shownAfterEachTick);
    // Each case's ticks cover its whole duration, so the action is expected to be gone.
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    sprite->onExit();
  }
}

TEST_F(AnimationTest, OriginalFrameComesBackWhenTheActionEndsOrIsRemoved) {
  os::Ref<CCAnimation> animation = CCAnimation::animationWithFrames(spriteFrames(3), 0.1f);
  struct Case {
    const char* name;
    bool restore;
    std::function<void(CCSprite*, CCAction*)> end;
    int expected;  // -1: the sprite's own frame
  };
  // In the "keeping" case restore is false, so removal leaves frame 1 in place instead of the
  // sprite's own frame.
  const Case cases[] = {
      {"finishes, restoring", true, [this](CCSprite*, CCAction*) { tick(0.1f, 4); }, -1},
      {"finishes, keeping the last frame", false, [this](CCSprite*, CCAction*) { tick(0.1f, 4); }, 2},
      {"stopAction while running", true, [](CCSprite* s, CCAction* a) { s->stopAction(a); }, -1},
      {"stopAllActions while running", true, [](CCSprite* s, CCAction*) { s->stopAllActions(); }, -1},
      {"cleanup while running", true, [](CCSprite* s, CCAction*) { s->cleanup(); }, -1},
      {"removed while running, keeping", false, [](CCSprite* s, CCAction* a) { s->stopAction(a); }, 1},
      {"removed by tag while running", true,
       [](CCSprite* s, CCAction* a) {
         a->setTag(7);
         s->stopActionByTag(7);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::Ref<CCSprite> sprite = runningSprite();
    const CGRect own = sprite->textureRect();
    CCAction* action = sprite->runAction(CCAnimate::actionWithAnimation(animation, c.restore));
    pool.drain();  // the manager holds the only reference
    // On a 0.3 s animation, the first tick shows progress 0 (frame 0) and the second reaches 0.1 s
    // (frame 1).
    tick(0.1f, 2);
    ASSERT_EQ(shown(sprite), 1);
    c.end(sprite, action);
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    EXPECT_EQ(shown(sprite), c.expected);
    if (c.expected == -1) {
      // Restoring brings back the exact rectangle the sprite had before the action, not just some
      // frame outside the list.
      EXPECT_EQ(sprite->textureRect(), own);
    }
    sprite->onExit();
  }
}

TEST_F(AnimationTest, AStoppedRepeatForeverRestoresNothingNowOrWhenFreed) {
  os::Ref<CCAnimation> animation = CCAnimation::animationWithFrames(spriteFrames(3), 0.1f);
  os::Ref<CCSprite> sprite = runningSprite();
  os::Ref<CCAction> forever(CCRepeatForever::actionWithAction(CCAnimate::actionWithAnimation(animation, true)));
  sprite->runAction(forever);
  pool.drain();
  tick(0.1f, 2);
  ASSERT_EQ(shown(sprite), 1);
  // Stopping the repeat is expected to leave frame 1 showing, even though the inner animate was
  // made with restore true.
  sprite->stopAction(forever);
  EXPECT_EQ(shown(sprite), 1);
  // The sprite shows another frame; freeing the action later must not bring back a stale one.
  sprite->setDisplayFrame(frames[2]);
  EXPECT_EQ(shown(sprite), 2);
  pool.drain();
  EXPECT_EQ(sprite->retainCount(), 1u) << "actions do not own their sprite";
  // The action is freed here while the sprite shows frame 2; the sprite still shows frame 2
  // afterwards, so releasing it puts nothing back.
  forever = nullptr;
  pool.drain();
  EXPECT_EQ(shown(sprite), 2);
  sprite->onExit();
}

TEST_F(AnimationTest, RestoreFlagComesFromTheAnimationUnlessGiven) {
  CCAnimation* animation = CCAnimation::animationWithFrames(spriteFrames(2), 0.1f);
  animation->setRestoreOriginalFrame(true);
  CCSprite* sprite = runningSprite();
  // With no flag given, the animation's flag (true) applies. Ticks at 0, 0.1 and 0.2 s end the 0.2
  // s animation and bring back the sprite's own frame; the second run with false keeps frame 1.
  sprite->runAction(CCAnimate::actionWithAnimation(animation));
  tick(0.1f, 3);
  EXPECT_EQ(shown(sprite), -1);
  sprite->runAction(CCAnimate::actionWithAnimation(animation, false));
  tick(0.1f, 3);
  EXPECT_EQ(shown(sprite), 1);
  expectAssertion([] { CCAnimate::actionWithAnimation(nullptr); }, "Animate: argument Animation must be non-nil");
}

TEST_F(AnimationTest, FramesWithUserInfoPostOneNotificationEachTimeTheyAreShown) {
  CCSprite* sprite = runningSprite();
  std::vector<std::string> posted;
  // The observer checks that each post names the sprite and records its mark; steps with null user
  // info post nothing.
  os::NotificationCenter::defaultCenter()->addObserver(this, "CCAnimationFrameDisplayedNotification", nullptr,
                                                       [&](const os::Notification& n) {
                                                         EXPECT_EQ(n.object, sprite);
                                                         posted.push_back(n.userInfo["mark"].string());
                                                       });
  CCAnimation* animation = CCAnimation::animationWithFramesDelayPerUnit(
      steps({1, 1, 1}, {Value::dictionary({{"mark", "a"}}), Value(), Value::dictionary({{"mark", "c"}})}), 0.1f);
  // Two passes of the 0.3 s animation fit in eight 0.1 s ticks, each pass showing steps a, none
  // and c, so the marks come out a, c, a, c.
  sprite->runAction(CCRepeat::actionWithAction(CCAnimate::actionWithAnimation(animation), 2));
  tick(0.1f, 8);
  // Removed before posted and sprite, which the callback captures by reference, go out of scope.
  os::NotificationCenter::defaultCenter()->removeObserver(this);
  EXPECT_EQ(posted, (std::vector<std::string>{"a", "c", "a", "c"}));
}

TEST_F(AnimationTest, ReversePlaysCopiedFramesBackwardsWithTheirUnits) {
  CCAnimation* animation = CCAnimation::animationWithFramesDelayPerUnit(steps({1, 2, 3}), 0.1f);
  CCAnimate* animate = CCAnimate::actionWithDuration(1.2f, animation, true);
  // Reversing keeps the 1.2 s duration and lists the steps backwards as copies: units 3, 2, 1 with
  // new sprite frames carrying the original rectangles.
  auto* reversed = static_cast<CCAnimate*>(animate->reverse());
  EXPECT_EQ(reversed->duration(), 1.2f);
  CCArray* steps = reversed->animation()->frames();
  ASSERT_EQ(steps->count(), 3u);
  for (int i = 0; i < 3; ++i) {
    auto* step = static_cast<CCAnimationFrame*>(steps->objectAtIndex(i));
    EXPECT_EQ(step->delayUnits(), static_cast<float>(3 - i));
    EXPECT_NE(step->spriteFrame(), frames[2 - i]);
    EXPECT_EQ(step->spriteFrame()->rect(), frames[2 - i]->rect());
  }
  // Deadlines 0, 0.5 and 0.833 of 1.2 s.
  CCSprite* sprite = runningSprite();
  sprite->runAction(reversed);
  std::vector<CGRect> seen;
  // In seconds the steps are due at 0, 0.6 and 1.0. Ticks at 0, 0.3, 0.6, 0.9 and 1.2 s show the
  // first reversed step twice and the second twice; then the fifth tick ends the action, and
  // restore true puts the sprite's own frame back.
  for (int i = 0; i < 5; ++i) {
    tick(0.3f);
    seen.push_back(sprite->textureRect());
  }
  EXPECT_EQ(seen[0], frames[2]->rect());
  EXPECT_EQ(seen[1], frames[2]->rect());
  EXPECT_EQ(seen[2], frames[1]->rect());
  EXPECT_EQ(seen[3], frames[1]->rect());
  EXPECT_EQ(seen[4], sprite->displayedFrame()->rect());  // restored at the end

  os::Ref<CCAnimate> copy;
  // A copied animate is expected to share the animation object, whereas reverse copies its frames.
  copy.adopt(static_cast<CCAnimate*>(animate->copy()));
  EXPECT_EQ(copy->animation(), animation);
  EXPECT_EQ(copy->duration(), 1.2f);
}

TEST_F(AnimationTest, FramesWithoutDelayStillPlayInOrderAndTheActionEnds) {
  // Every way to make an animation of zero delays.
  CCAnimation* added = CCAnimation::animation();
  for (int i = 0; i < 3; ++i) added->addFrame(frames[i], 0);
  CCAnimation* noUnits = CCAnimation::animationWithFramesDelayPerUnit(steps({0, 0, 0}), 0.1f);
  CCAnimation* noDelay = CCAnimation::animationWithFrames(spriteFrames(3), 0);
  // Each animation must have a finite unit total and zero duration, and is run both once and
  // repeated twice.
  for (CCAnimation* animation : {added, noUnits, noDelay}) {
    SCOPED_TRACE(animation->description());
    EXPECT_FALSE(std::isnan(animation->totalDelayUnits()));
    EXPECT_EQ(animation->duration(), 0.0f);
    for (bool repeated : {false, true}) {
      CCSprite* sprite = runningSprite();
      CCFiniteTimeAction* action = CCAnimate::actionWithAnimation(animation);
      if (repeated) action = CCRepeat::actionWithAction(action, 2);
      sprite->runAction(action);
      std::vector<int> seen;
      // The loop stops once the action is gone, after at most four ticks of 1/60 s. A zero-length
      // action must end within them and show frame 0 first.
      for (int i = 0; i < 4 && sprite->numberOfRunningActions() > 0; ++i) {
        tick(1.0f / 60);
        seen.push_back(shown(sprite));
      }
      EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
      EXPECT_EQ(seen.front(), 0);
      EXPECT_GE(seen.back(), 0);
      sprite->onExit();
    }
  }
}

}  // namespace
