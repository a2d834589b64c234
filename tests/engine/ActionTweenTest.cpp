/*
 * Checks CCActionTween, which sets a named float property on its target at each update, moving
 * linearly from a start value to an end value. Gauge accepts the key "level" through
 * CCKeyValueTarget and records each value it is given, so the sequence of set values can be
 * compared directly. A CCLayerColor covers the built-in node keys, and a key the layer does not
 * know is expected to raise an assertion naming the class and key.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/CCActionTween.h"
#include "engine/CCLayer.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::runningNode;

// A node with a float property of its own.
class Gauge : public CCNode, public CCKeyValueTarget {
 public:
  float level = 0;
  std::vector<float> levels;
  // Returns false for any key other than "level", leaving level and levels unchanged in that case.
  bool setValueForKey(float value, const std::string& key) override {
    if (key != "level") return false;
    level = value;
    levels.push_back(value);
    return true;
  }
};

class Tween : public vardle::test::EngineTest {};

TEST_F(Tween, MovesANamedPropertyAndEndsExactlyOnTheEndValue) {
  Gauge* gauge = os::create<Gauge>();
  gauge->onEnter();
  auto* tween = CCActionTween::actionWithDuration(2, "level", 10, 20);
  gauge->runAction(tween);
  tick(0);
  tick(1);
  tick(1);
  // Over two seconds, ticks of 0, 1 and 1 are t = 0, 0.5 and 1, giving 10, 15 and 20.
  EXPECT_EQ(gauge->levels, (std::vector<float>{20 - 10.0f, 15, 20}));

  // The reverse sets 20 first and ends on 10.
  gauge->levels.clear();
  // The reverse runs from 20 down to 10, so its first and last updates set those two values.
  gauge->runAction(tween->reverse());
  tick(0);
  tick(2);
  EXPECT_EQ(gauge->levels, (std::vector<float>{20, 10}));

  // Equal values: the same value at every update.
  gauge->levels.clear();
  auto* flat = CCActionTween::actionWithDuration(1, "level", 0.3f, 0.3f);
  // Starting and updating by hand bypasses the action manager, so update receives t exactly as
  // given.
  flat->startWithTarget(gauge);
  for (float t : {0.0f, 0.37f, 1.0f}) flat->update(t);
  EXPECT_EQ(gauge->levels, (std::vector<float>{0.3f, 0.3f, 0.3f}));

  // A copy carries the key and both values.
  gauge->levels.clear();
  auto* copy = os::autorelease(static_cast<CCActionTween*>(tween->copy()));
  copy->startWithTarget(gauge);
  // t = 0.5 between 10 and 20 gives 15, showing that the copy kept both values and the key.
  copy->update(0.5f);
  EXPECT_EQ(gauge->levels, (std::vector<float>{15}));
}

TEST_F(Tween, NodePropertiesByNameAndUndefinedKeys) {
  CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(1, 2, 3, 4));
  struct Case {
    const char* key;
    float (*read)(CCLayerColor*);
  };
  const Case cases[] = {
      {"rotation", [](CCLayerColor* n) { return n->rotation(); }},
      {"scaleX", [](CCLayerColor* n) { return n->scaleX(); }},
      {"scaleY", [](CCLayerColor* n) { return n->scaleY(); }},
      {"scale", [](CCLayerColor* n) { return n->scale(); }},
      {"skewX", [](CCLayerColor* n) { return n->skewX(); }},
      {"skewY", [](CCLayerColor* n) { return n->skewY(); }},
      {"vertexZ", [](CCLayerColor* n) { return n->vertexZ(); }},
      {"opacity", [](CCLayerColor* n) { return static_cast<float>(n->opacity()); }},
  };
  for (const Case& c : cases) {
    // From 0 to 100, an update at t = 0.25 must leave each property at 25 when read back through
    // its getter.
    auto* tween = CCActionTween::actionWithDuration(1, c.key, 0, 100);
    tween->startWithTarget(layer);
    tween->update(0.25f);
    EXPECT_EQ(c.read(layer), 25) << c.key;
  }
  // "colour" is not among the keys the layer accepts, so the update, not the start, triggers the
  // assertion checked below.
  auto* bad = CCActionTween::actionWithDuration(1, "colour", 0, 1);
  bad->startWithTarget(layer);
  expectAssertion([&] { bad->update(0.5f); },
                  os::format("[<CCLayerColor %p> setValue:forUndefinedKey:]: this class is not key value coding-compliant "
                             "for the key colour.",
                             static_cast<void*>(static_cast<CCNode*>(layer))));
}

}  // namespace
