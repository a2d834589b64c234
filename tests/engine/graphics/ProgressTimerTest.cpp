/*
 * Checks the vertex lists a CCProgressTimer builds for each type and percentage, compares them as
 * printed strings, and checks that an actual draw shows only the revealed part of the image.
 * timerOf makes a timer over a one-colour texture, vertices reads back each vertex's texture
 * coordinate and position rounded to four places, and show prints them in order so a mismatch
 * shows the whole list. The action tests drive CCProgressTo and CCProgressFromTo by hand with
 * startWithTarget and update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/graphics/CCActionProgressTimer.h"
#include "engine/graphics/CCProgressTimer.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/media/Image.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

// One vertex: texture coordinate, then position.
struct V {
  float u, v, x, y;
};

class ProgressTimer : public vardle::test::TextureGLTest {
 protected:
  // A timer over an image of the size, in one colour (premultiplied, as images are).
  CCProgressTimer* timerOf(int32_t w, int32_t h, CCProgressTimerType type, uint8_t r = 255) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    // Red at the given strength with full alpha, so the draw test can find the revealed pixels.
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = 0, rgba[i + 2] = 0, rgba[i + 3] = 255;
    os::Image* image = os::Image::imageWithPixels(w, h, rgba);
    CCTexture2D* texture = os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithImage(image); });
    CCProgressTimer* timer = CCProgressTimer::progressWithTexture(texture);
    timer->setType(type);
    return timer;
  }
  static std::vector<V> vertices(CCProgressTimer* timer) {
    std::vector<V> out;
    for (int32_t i = 0; i < timer->vertexDataCount(); ++i) {
      const ccV2F_C4B_T2F& d = timer->vertexData()[i];
      // Rounding keeps float noise out of the comparison, and adding 0 turns -0 into 0, which
      // would otherwise print differently.
      auto r = [](float f) { return std::round(f * 10000) / 10000 + 0.0f; };  // no -0
      out.push_back({r(d.texCoords.u), r(d.texCoords.v), r(d.vertices.x), r(d.vertices.y)});
    }
    return out;
  }
  static std::string show(const std::vector<V>& vs) {
    std::string out;
    char buf[96];
    for (const V& v : vs) {
      std::snprintf(buf, sizeof buf, "(%g,%g @%g,%g) ", v.u, v.v, v.x, v.y);
      out += buf;
    }
    return out;
  }
};

// The fan starts at the centre and the top middle, adds every corner the sweep has passed, and
// ends where the sweep meets an edge; type 1 turns right (clockwise) and type 0 left. 10 % is 36
// degrees, and the top edge is half a side above the centre, so it is hit tan(36°) / 2 to the
// right of the middle, at 1 - cut.
TEST_F(ProgressTimer, RadialFansSweepFromTwelveOClockToTheHitEdge) {
  // A 64 x 64 image: texture coordinates 0..1, positions 0..64 with y up.
  const double cut = 0.5 - 0.5 * std::tan(M_PI / 5);  // where 10 % meets the top edge, from the left
  struct Case {
    CCProgressTimerType type;
    float percent;
    std::vector<V> expected;
  };
  const auto r = [](double f) { return static_cast<float>(std::round(f * 10000) / 10000); };
  const Case cases[] = {
      {1, 0, {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {.5, 0, 32, 64}}},
      {1, 10, {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {r(1 - cut), 0, r(64 * (1 - cut)), 64}}},
      {1, 25, {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {1, 0, 64, 64}, {1, .5, 64, 32}}},
      {0, 25, {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {0, 0, 0, 64}, {0, .5, 0, 32}}},
      {1, 50, {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {1, 0, 64, 64}, {1, 1, 64, 0}, {.5, 1, 32, 0}}},
      {1, 75, {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {1, 0, 64, 64}, {1, 1, 64, 0}, {0, 1, 0, 0}, {0, .5, 0, 32}}},
      {1, 90,
       {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {1, 0, 64, 64}, {1, 1, 64, 0}, {0, 1, 0, 0}, {0, 0, 0, 64},
        {r(cut), 0, r(64 * cut), 64}}},
      {1, 100,
       {{.5, .5, 32, 32}, {.5, 0, 32, 64}, {1, 0, 64, 64}, {1, 1, 64, 0}, {0, 1, 0, 0}, {0, 0, 0, 64},
        {.5, 0, 32, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " at " << c.percent << " %");
    CCProgressTimer* timer = timerOf(64, 64, c.type);
    // A 0 percentage is set after 50 so that there is a list to shrink, since a fresh timer at 0
    // has none; at 0 the fan keeps three vertices, with the end at the top middle.
    timer->setPercentage(c.percent == 0 ? 50 : c.percent);
    timer->setPercentage(c.percent);
    std::vector<V> got = vertices(timer);
    EXPECT_EQ(show(got), show(c.expected));
  }
}

// 30 % and 35 % both hit the right edge below the top right corner, so the list keeps its storage
// and only the end vertex moves down, its v growing.
TEST_F(ProgressTimer, ARadialStepWithinOneEdgeMovesOnlyTheLastVertex) {
  CCProgressTimer* timer = timerOf(64, 64, kCCProgressTimerTypeRadialCW);
  EXPECT_EQ(timer->vertexDataCount(), 0) << "nothing until a percentage other than 0";
  timer->setPercentage(0);
  EXPECT_EQ(timer->vertexData(), nullptr);

  timer->setPercentage(30);
  const ccV2F_C4B_T2F* data = timer->vertexData();
  std::vector<V> before = vertices(timer);
  timer->setPercentage(35);
  std::vector<V> after = vertices(timer);
  EXPECT_EQ(timer->vertexData(), data);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(show({after.begin(), after.end() - 1}), show({before.begin(), before.end() - 1}));
  EXPECT_GT(after[3].v, before[3].v);

  timer->setType(kCCProgressTimerTypeRadialCCW);
  // Changing the type drops the vertex list.
  EXPECT_EQ(timer->vertexDataCount(), 0) << "a new type discards the list";

  // Percentages are clamped to 0 through 100.
  for (auto [given, stored] : {std::pair{150.0f, 100.0f}, {-5.0f, 0.0f}}) {
    timer->setPercentage(given);
    EXPECT_EQ(timer->percentage(), stored);
  }
}

// Type 2 reveals from the left, 3 from the right, 4 from the bottom and 5 from the top. 40 % of
// 100 is x 40, and of 50 is y 20 or 30.
TEST_F(ProgressTimer, BarsGrowFromTheirEdge) {
  // A 100 x 50 image in a 128 x 64 texture: maxS = maxT = 0.78125. At 40 % the moving side is at u or v 0.3125
  // (or 0.46875 from the far edge).
  struct Case {
    CCProgressTimerType type;
    std::vector<V> expected;
  };
  const Case cases[] = {
      {2, {{0, 0, 0, 50}, {0, .7813f, 0, 0}, {.3125f, 0, 40, 50}, {.3125f, .7813f, 40, 0}}},
      {3, {{.4688f, .7813f, 60, 0}, {.4688f, 0, 60, 50}, {.7813f, .7813f, 100, 0}, {.7813f, 0, 100, 50}}},
      {4, {{0, .4688f, 0, 20}, {0, .7813f, 0, 0}, {.7813f, .4688f, 100, 20}, {.7813f, .7813f, 100, 0}}},
      {5, {{0, 0, 0, 50}, {0, .3125f, 0, 30}, {.7813f, 0, 100, 50}, {.7813f, .3125f, 100, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type);
    CCProgressTimer* timer = timerOf(100, 50, c.type);
    // Setting 90 before 40 makes the bar shrink an existing list instead of building a new one.
    timer->setPercentage(90);
    timer->setPercentage(40);
    EXPECT_EQ(show(vertices(timer)), show(c.expected));
  }
}

TEST_F(ProgressTimer, FlipsMirrorTextureCoordinatesAndColoursArePremultiplied) {
  CCProgressTimer* timer = timerOf(64, 64, kCCProgressTimerTypeRadialCW);
  timer->sprite()->setFlipY(true);
  timer->sprite()->setOpacity(128);
  timer->setPercentage(25);
  std::vector<V> got = vertices(timer);
  ASSERT_EQ(got.size(), 4u);
  // Flipping in y turns the top middle's v from 0 to 1, while the midpoint of the right edge stays
  // at 0.5.
  EXPECT_EQ(show({got[1], got[3]}), show({{.5, 1, 32, 64}, {1, .5, 64, 32}}));
  const ccColor4B c = timer->vertexData()[2].colors;
  // Opacity 128 premultiplies the white tint: 255 * 128 / 255 = 128 in each channel.
  EXPECT_EQ(c, ccc4(128, 128, 128, 128));
}

TEST_F(ProgressTimer, ActionsAnimateThePercentage) {
  CCProgressTimer* timer = timerOf(8, 8, kCCProgressTimerTypeHorizontalBarLR);
  // A start of 100 counts as 0, so halfway to 50 is 25; from 30 halfway is 40.
  for (auto [start, halfway] : {std::pair{100.0f, 25.0f}, {30.0f, 40.0f}}) {
    timer->setPercentage(start);
    CCProgressTo* to = CCProgressTo::actionWithDuration(1, 50);
    to->startWithTarget(timer);
    to->update(0.5f);
    EXPECT_FLOAT_EQ(timer->percentage(), halfway);
  }

  CCProgressFromTo* fill = CCProgressFromTo::actionWithDuration(2, 0, 100);
  // Reversing swaps from and to and keeps the duration.
  auto* back = dynamic_cast<CCProgressFromTo*>(fill->reverse());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->duration(), 2);
  EXPECT_EQ(back->from(), 100);
  EXPECT_EQ(back->to(), 0);
  os::Ref<CCAction> copy;
  copy.adopt(fill->copy());
  auto* copied = dynamic_cast<CCProgressFromTo*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->to(), 100);
  copied->startWithTarget(timer);
  // The copy keeps 0 to 100, so a quarter through is 25.
  copied->update(0.25f);
  EXPECT_FLOAT_EQ(timer->percentage(), 25);
}

// At 50 % a left to right bar covers only the left half: a pixel there is red, one on the right
// shows the frame's background, with full blue and no red.
TEST_F(ProgressTimer, DrawsOnlyTheRevealedPart) {
  CCProgressTimer* timer = timerOf(32, 32, kCCProgressTimerTypeHorizontalBarLR);
  timer->setPercentage(50);
  vardle::test::beginGLFrame(0, 0, 1, 1);
  timer->draw();
  vardle::test::GLPixels px = vardle::test::readGLPixels(0, 0, 32, 32);
  EXPECT_EQ(px.at(4, 16)[0], 255);
  EXPECT_EQ(px.at(4, 16)[2], 0);
  EXPECT_EQ(px.at(28, 16)[0], 0);
  EXPECT_EQ(px.at(28, 16)[2], 255);
}

}  // namespace
