/*
 * Exercises the particle emitter through the ParticleTest fixtures: construction limits,
 * mode-guarded accessors, blending rules, emission timing, lifetime, positioning, animated frames
 * and batch atlas indices. Most tests build a system with plain() and drive it with update(kStep)
 * at 1/60 s. They then read back particleCount, the particle array, the quads, or the positions
 * RecordingParticles collected in drawn during the last step. Assertions are checked through
 * expectAssertion, which must see the exact message. ParticleFramesTest adds helpers that build a
 * strip animation and record slot 0's frame index after each step. The last test attaches a system
 * to a batch node and checks the atlas indices after every step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "engine/CCNode.h"
#include "engine/effects/CCParticleBatchNode.h"
#include "engine/effects/CCParticleSystemPoint.h"
#include "engine/graphics/CCAnimation.h"
#include "engine/graphics/CCAnimationFrame.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "tests/engine/effects/ParticleTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::RecordingParticles;

// Empty fixture so these tests share ParticleTest's setup, including the fixed random() seed, and
// its make and plain helpers.
class ParticleSystemTest : public vardle::test::ParticleTest {};

TEST_F(ParticleSystemTest, ConstructionDefaultsAndRefusals) {
  RecordingParticles* s = make(7);
  EXPECT_TRUE(s->active());
  EXPECT_EQ(s->totalParticles(), 7u);
  EXPECT_EQ(s->particleCount(), 0u);
  EXPECT_EQ(s->blendFunc(), (ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
  EXPECT_EQ(s->positionType(), kCCPositionTypeFree);
  EXPECT_EQ(s->emitterMode(), kCCParticleModeGravity);
  EXPECT_FALSE(s->blendAdditive());
  EXPECT_EQ(s->textureRect().size.width, 0);
  EXPECT_EQ(s->particleAnchorPoint().x, 0.5);
  // All 7 slots are checked, not only live ones: the array reads zero-filled although the count is
  // still 0.
  for (uint64_t i = 0; i < 7; ++i) EXPECT_EQ(s->particles()[i].timeToLive, 0) << "zero-filled";

  auto* refused = new CCParticleSystemQuad();
  // The bare init() is refused by assertion, so a system must be set up through
  // initWithTotalParticles; the refused object is released here directly.
  expectAssertion([&] { refused->init(); }, "CCParticleSystem: Init not supported.");
  refused->release();
  // The element size times this overflows: refused before any allocation.
  EXPECT_EQ(make(uint64_t{1} << 62), nullptr);
  // A self-drawn quad system addresses at most 16384 particles with its 16-bit indices.
  EXPECT_NE(make(16384), nullptr);
  // 16385 particles would need 16385 × 4 = 65540 corners, past the 65536 that 16-bit indices can
  // name, so make returns nullptr.
  EXPECT_EQ(make(16385), nullptr);
}

TEST_F(ParticleSystemTest, ModeAccessorsGuardTheirMode) {
  RecordingParticles* s = make(1);
  s->setSpeed(5);
  s->setAngle(3);
  // Radius accessors assert while the default gravity mode is set.
  expectAssertion([&] { s->startRadius(); }, "Particle Mode should be Radius");
  s->setEmitterMode(kCCParticleModeRadius);
  expectAssertion([&] { s->speed(); }, "Particle Mode should be Gravity");
  expectAssertion([&] { s->setGravity(CGPointZero); }, "Particle Mode should be Gravity");
  // The angle is shared by both modes, so the value set in gravity mode still reads back in radius
  // mode.
  EXPECT_EQ(s->angle(), 3);
  s->setEndRadius(4);
  EXPECT_EQ(s->endRadius(), 4);
}

TEST_F(ParticleSystemTest, PointSystemRefusesSpinAndSizesBeyond64) {
  auto* s = make<CCParticleSystemPoint>(4);
  expectAssertion([&] { s->setStartSize(65); }, "PointParticleSystem only supports 0 <= size <= 64");
  expectAssertion([&] { s->setEndSize(-2); }, "PointParticleSystem only supports 0 <= size <= 64");
  expectAssertion([&] { s->setStartSpin(1); }, "PointParticleSystem doesn't support spinning");
  s->setStartSize(64);
  s->setStartSize(0);
  // -1 is accepted as an end size (start equal to end) and a spin variance of 0 is accepted; only
  // sizes outside 0…64 and non-zero spins are refused.
  s->setEndSize(-1);
  s->setEndSpinVar(0);
  EXPECT_EQ(s->endSize(), -1);
  EXPECT_EQ(s->endSpinVar(), 0);
}

TEST_F(ParticleSystemTest, BlendRulesOfTexturesAndAdditive) {
  RecordingParticles* s = make(1);
  s->setBlendAdditive(false);  // no texture yet
  EXPECT_EQ(s->blendFunc(), (ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
  // Setting the pair directly derives blendAdditive from it: SRC_ALPHA with ONE reads as additive.
  s->setBlendFunc(ccBlendFunc{GL_SRC_ALPHA, GL_ONE});
  EXPECT_TRUE(s->blendAdditive());
  s->setTexture(texture(2, 2));  // straight alpha: an additive pair stays
  EXPECT_EQ(s->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE}));
  // With a texture, turning additive off picks straight-alpha blending, not the untextured default
  // pair.
  s->setBlendAdditive(false);
  EXPECT_EQ(s->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));

  RecordingParticles* t = make(1);
  t->setTexture(texture(2, 2));  // the default pair becomes straight-alpha blending
  EXPECT_EQ(t->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
}

TEST_F(ParticleSystemTest, CapacityTenAtRateHundredFillsOneOrTwoAStepThenWaits) {
  RecordingParticles* s = plain(10, 100, 10);
  // Rate 100 in 1/60 s steps owes about 1.67 births a step, so the count follows floor(100 × t):
  // 1.67 → 1, 3.33 → 3, 5 → 5, 6.67 → 6, 8.33 → 8, 10 → 10, then the 10 slots cap it.
  const uint64_t expected[] = {1, 3, 5, 6, 8, 10, 10, 10};
  for (uint64_t count : expected) {
    s->update(kStep);
    EXPECT_EQ(s->particleCount(), count);
    EXPECT_EQ(s->drawn.size(), count) << "born particles are stepped and drawn in their step";
  }
  // While full no emission time is owed.
  const float owed = s->emitCounter();
  s->update(kStep);
  EXPECT_EQ(s->emitCounter(), owed);

  // Limit below the live count: nothing is born; above the allocation: clamped, so births never pass the array.
  s->setTotalParticles(4);
  // 4 is below the 10 live particles, so the system reports full at once.
  EXPECT_TRUE(s->isFull());
  s->setTotalParticles(1000);
  // 1000 is clamped to the 10 slots allocated.
  EXPECT_EQ(s->totalParticles(), 10u);
  s->update(kStep);
  EXPECT_EQ(s->particleCount(), 10u);
}

TEST_F(ParticleSystemTest, DeathsRefillFromTheNextStep) {
  RecordingParticles* s = plain(10, 100, 0.05f);
  std::vector<uint64_t> counts;
  for (int i = 0; i < 8; ++i) {
    s->update(kStep);
    counts.push_back(s->particleCount());
  }
  // Particles of 0.05 s die in their third or fourth step; the count never passes 10 and settles near
  // rate × life = 5.
  for (uint64_t c : counts) EXPECT_LE(c, 10u);
  // Births and deaths fall on different rounding steps, so the final count is bracketed loosely
  // around the expected 5.
  EXPECT_GE(counts.back(), 3u);
  EXPECT_LE(counts.back(), 7u);
}

TEST_F(ParticleSystemTest, DurationStopsInTheSeventhStepAndMinusOneNever) {
  RecordingParticles* s = plain(100, 10, 1);
  s->setDuration(0.1f);
  for (int step = 1; step <= 6; ++step) {
    s->update(kStep);
    EXPECT_TRUE(s->active()) << step;
  }
  // The system stays active for six steps of 1/60 s (0.1 s in all) and turns inactive in the
  // seventh; elapsed then reads exactly the duration and no emission time is left owed.
  s->update(kStep);
  EXPECT_FALSE(s->active());
  EXPECT_EQ(s->elapsed(), 0.1f);
  EXPECT_EQ(s->emitCounter(), 0);

  RecordingParticles* endless = plain(100, 10, 1);
  // 600 steps are 10 s under the infinite duration set by plain(), and the system never stops.
  for (int step = 0; step < 600; ++step) endless->update(kStep);
  EXPECT_TRUE(endless->active());
}

TEST_F(ParticleSystemTest, EndSizeMinusOneKeepsAndZeroShrinksToNothing) {
  // End size -1 (start equal to end) keeps the starting size of 10 through 31 steps of a 1 s life.
  RecordingParticles* keep = plain(1, 1000, 1);
  keep->update(kStep);
  for (int i = 0; i < 30; ++i) keep->update(kStep);
  EXPECT_EQ(keep->particles()[0].size, 10);

  // A life of 0.5 s spans 30 steps; shrinking from 10 to 0 takes about 10/30 ≈ 0.33 a step, so the
  // size falls every step, never drops below 0, and ends within 0.4 of 0.
  RecordingParticles* shrink = plain(1, 1000, 0.5f);
  shrink->setEndSize(0);
  shrink->update(kStep);
  float last = shrink->particles()[0].size;
  for (int i = 0; i < 28; ++i) {
    shrink->update(kStep);
    ASSERT_EQ(shrink->particleCount(), 1u);
    EXPECT_LT(shrink->particles()[0].size, last);
    EXPECT_GE(shrink->particles()[0].size, 0);
    last = shrink->particles()[0].size;
  }
  EXPECT_NEAR(last, 0, 0.4f);
}

TEST_F(ParticleSystemTest, RadiusModeDrawsAtMinusRadiusAndTheOriginFeelsNoRadialPull) {
  RecordingParticles* s = plain(1, 1000, 1);
  s->setEmitterMode(kCCParticleModeRadius);
  s->setStartRadius(10);
  s->setEndRadius(kCCParticleStartRadiusEqualToEndRadius);
  // With start radius 10 and the end radius equal to it, the one particle is drawn at (-10, 0), a
  // radius away from the emitter on the negative x side.
  s->update(kStep);
  ASSERT_EQ(s->drawn.size(), 1u);
  EXPECT_NEAR(s->drawn[0].x, -10, 1e-5);
  EXPECT_NEAR(s->drawn[0].y, 0, 1e-5);

  // Gravity mode: at (0, 0) radial and tangential accelerations have no direction.
  RecordingParticles* g = plain(1, 1000, 1);
  g->setRadialAccel(500);
  g->setTangentialAccel(500);
  g->update(kStep);
  // Exact equality also shows that no NaN from the zero-length direction reached the position.
  EXPECT_EQ(g->drawn[0].x, 0);
  EXPECT_EQ(g->drawn[0].y, 0);
}

TEST_F(ParticleSystemTest, WorldParticlesStayOnScreenWhileAttachedOnesFollowTheParent) {
  struct Case {
    tCCPositionType type;
    double drawnX;  // after the parent moved right by 50
  } cases[] = {{kCCPositionTypeFree, -50}, {kCCPositionTypeRelative, 0}, {kCCPositionTypeGrouped, 0}};
  // A free particle keeps its world spot, so once the parent moves right by 50 it is drawn at -50
  // relative to the system; relative and grouped particles move with the parent and stay at 0.
  for (const Case& c : cases) {
    CCNode* parent = CCNode::node();
    RecordingParticles* s = plain(1, 1000, 10);
    s->setPositionType(c.type);
    parent->addChild(s);
    s->update(kStep);
    ASSERT_EQ(s->drawn.size(), 1u);
    EXPECT_EQ(s->drawn[0].x, 0);
    parent->setPosition(CGPointMake(50, 0));
    s->update(kStep);
    EXPECT_EQ(s->drawn[0].x, c.drawnX) << "type " << c.type;
  }
}

TEST_F(ParticleSystemTest, ResetKillsTheLiveInTheNextStepWhileEmittingAnew) {
  RecordingParticles* s = plain(100, 100, 10);
  // Rate 100 over 10 steps builds about 16 particles with 10 s lives, none of which has died yet.
  for (int i = 0; i < 10; ++i) s->update(kStep);
  const uint64_t before = s->particleCount();
  ASSERT_GE(before, 15u);
  s->resetSystem();
  // resetSystem does not clear the count at once: particleIdx still reads the old count, and the
  // old particles are gone only after the next update.
  EXPECT_EQ(s->particleIdx(), before);
  EXPECT_TRUE(s->active());
  EXPECT_EQ(s->elapsed(), 0);
  s->update(kStep);
  EXPECT_GE(s->particleCount(), 1u);
  EXPECT_LE(s->particleCount(), 2u);
  // A time to live above 9.9 s shows that each remaining particle was born in this step, not kept
  // from before the reset.
  for (uint64_t i = 0; i < s->particleCount(); ++i) EXPECT_GT(s->particles()[i].timeToLive, 9.9f);
}

TEST_F(ParticleSystemTest, InvisibleSystemEmitsButHandsNothingOver) {
  RecordingParticles* s = plain(10, 100, 1);
  s->setVisible(false);
  // The hidden system still gives birth and still runs its post-step once, but no quad position is
  // handed over.
  s->update(kStep);
  EXPECT_EQ(s->particleCount(), 1u);
  EXPECT_TRUE(s->drawn.empty());
  EXPECT_EQ(s->postSteps, 1);
}

TEST_F(ParticleSystemTest, AutoRemoveLeavesInTheStepOfTheLastDeathAndOutlivesTheStep) {
  // os::Ref keeps the parent alive for the whole test, after pool.drain() has released the
  // autoreleased objects.
  os::Ref<CCNode> parent = CCNode::node();
  auto* s = plain(10, 100, 0.05f);
  s->setDuration(0.1f);
  s->setAutoRemoveOnFinish(true);
  parent->addChild(s);
  pool.drain();
  // Parent and scheduler hold the only references, and the step drops both: it must not go on in freed memory
  // (the sanitizer build checks).
  int steps = 0;
  // The loop is bounded at 100 steps so a system that never removes itself fails the checks
  // instead of looping forever; the check below expects fewer than 20.
  while (parent->children()->count() > 0 && steps < 100) {
    s->update(kStep);
    ++steps;
  }
  EXPECT_EQ(parent->children()->count(), 0u);
  EXPECT_LT(steps, 20);
}

TEST_F(ParticleSystemTest, ColourBytesTruncateAndKeepTheLowBits) {
  struct Case {
    float in;
    uint8_t out;
  } cases[] = {{1, 255},       {0.5f, 127},    {0, 0},       {0.999f, 254},
               {2, 254},       {-0.5f, 129},   {-1, 1},      {1e30f, 0},
               {-1e30f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 0}};
  // Each case truncates in × 255 and keeps the low eight bits: 0.5 → 127.5 → 127, 2 → 510 → 254,
  // -0.5 → -127 → 129, -1 → -255 → 1; huge values, infinity and NaN give 0.
  for (const Case& c : cases) EXPECT_EQ(ccParticleColorByte(c.in), c.out) << c.in;
}

// ---- Frames

class ParticleFramesTest : public ParticleSystemTest {
 protected:
  // Four frames of 8 x 8 pixels side by side on a 32 x 8 texture, `delay` seconds each.
  CCAnimation* animation(float delay, int frames = 4) {
    CCTexture2D* t = texture(32, 8);
    CCArray* list = CCArray::array();
    // Frame i is the i-th 8-pixel column of the 32 × 8 texture.
    for (int i = 0; i < frames; ++i) list->addObject(CCSpriteFrame::frameWithTexture(t, CGRectMake(8 * i, 0, 8, 8)));
    return CCAnimation::animationWithFrames(list, delay);
  }
  RecordingParticles* animated(tCCParticleAnimationType type, float delay) {
    // Capacity 1 at rate 1000 with a 100 s life: slot 0 holds one particle born in the first step
    // for the whole test, and scale 1 makes quads follow the frame size.
    RecordingParticles* s = plain(1, 1000, 100);
    s->setStartScale(1);
    s->setEndScale(kCCParticleStartScaleEqualToEndScale);
    s->setAnimationType(type);
    s->setAnimation(animation(delay));
    return s;
  }
  std::vector<uint64_t> frames(RecordingParticles* s, float dt, int steps) {
    std::vector<uint64_t> out;
    for (int i = 0; i < steps; ++i) {
      s->update(dt);
      // Reads slot 0 after each step; the particle's 100 s life keeps it alive over these short
      // runs.
      out.push_back(s->particles()[0].frameIndex);
    }
    return out;
  }
};

TEST_F(ParticleFramesTest, LoopAndOnceStepThroughTheirFrames) {
  EXPECT_EQ(frames(animated(kCCParticleAnimationTypeLoop, 0.1f), 0.07f, 10),
            (std::vector<uint64_t>{1, 2, 3, 3, 0, 1, 1, 2, 3, 3}));
  // Loop wraps back to 0 after frame 3, while Once moves on to index 4, one past the last, and
  // stays there.
  RecordingParticles* once = animated(kCCParticleAnimationTypeOnce, 0.1f);
  EXPECT_EQ(frames(once, 0.07f, 6), (std::vector<uint64_t>{1, 2, 3, 3, 4, 4}));
  // Past its end the particle shows the last frame: texture coordinates of frame 3, at the frame's size.
  const ccV3F_C4B_T2F_Quad& q = once->quads()[0];
  // 49/64 is (2 × 24 + 1)/(2 × 32): frame 3's left edge at pixel 24 of the 32-wide sheet, moved
  // half a texel inward.
  EXPECT_FLOAT_EQ(q.bl.texCoords.u, 49.0f / 64);
  // The quad is 8 units wide because scale 1 draws the frame at its own size.
  EXPECT_FLOAT_EQ(q.tr.vertices.x - q.bl.vertices.x, 8);
}

TEST_F(ParticleFramesTest, FramesWithoutTimeAdvanceOneAStep) {
  // A zero delay advances exactly one frame per update, whatever dt is.
  EXPECT_EQ(frames(animated(kCCParticleAnimationTypeLoop, 0), kStep, 6),
            (std::vector<uint64_t>{1, 2, 3, 0, 1, 2}));
  EXPECT_EQ(frames(animated(kCCParticleAnimationTypeOnce, 0), kStep, 6),
            (std::vector<uint64_t>{1, 2, 3, 4, 4, 4}));
  // Vanishing delays: whole cycles are dropped instead of running on for 10^28 frames.
  for (uint64_t f : frames(animated(kCCParticleAnimationTypeLoop, 1e-30f), kStep, 3)) EXPECT_LT(f, 4u);
}

TEST_F(ParticleFramesTest, ALoopShorterThanAStepDropsWholeCyclesAndKeepsItsTimeInOne) {
  // Four frames of 5 ms, a cycle of 20 ms, in steps of 1/30 s: each step ends a frame earlier in the cycle.
  RecordingParticles* s = animated(kCCParticleAnimationTypeLoop, 0.005f);
  EXPECT_EQ(frames(s, 1.0f / 30, 7), (std::vector<uint64_t>{3, 2, 1, 3, 2, 1, 3}));
  frames(s, 1.0f / 30, 600);
  EXPECT_LT(s->particles()[0].frameTime, 0.04f) << "within the frame due and one cycle after it";
}

TEST_F(ParticleFramesTest, ShorterTableUnderLiveParticlesIsNeverReadPastItsEnd) {
  for (tCCParticleAnimationType type : {kCCParticleAnimationTypeLoop, kCCParticleAnimationTypeOnce}) {
    RecordingParticles* s = animated(type, 0.1f);
    frames(s, 0.07f, 4);  // frame 3 of 4
    // Swapping to a two-frame table while slot 0 sits on frame 3: Loop must wrap into 0…1, and
    // Once must clamp to the new table's last frame.
    s->setAnimation(animation(0.1f, 2));
    EXPECT_EQ(s->totalFrameCount(), 2u);
    const std::vector<uint64_t> after = frames(s, 0.07f, 4);
    if (type == kCCParticleAnimationTypeLoop) {
      for (uint64_t f : after) EXPECT_LT(f, 2u);
    } else {
      // 17/64 is (2 × 8 + 1)/(2 × 32), the inset left edge of frame 1 in the two-frame table.
      EXPECT_FLOAT_EQ(s->quads()[0].bl.texCoords.u, 17.0f / 64) << "the new table's last frame";
    }
  }
}

TEST_F(ParticleFramesTest, DelaysFollowTheAnimationsUnits) {
  CCTexture2D* t = texture(64, 64);
  CCArray* steps = CCArray::array();
  steps->addObject(os::create<CCAnimationFrame>([&](CCAnimationFrame* f) {
    return f->initWithSpriteFrame(CCSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 20, 10)), 2, os::Value());
  }));
  CCSpriteFrame* turned = CCSpriteFrame::frameWithTexture(t, CGRectMake(20, 0, 20, 10));
  turned->setRotated(true);
  steps->addObject(os::create<CCAnimationFrame>(
      [&](CCAnimationFrame* f) { return f->initWithSpriteFrame(turned, 1, os::Value()); }));
  // With 0.1 s per unit, frames of 2 units and 1 unit get delays of 0.2 s and 0.1 s.
  CCAnimation* a = CCAnimation::animationWithFramesDelayPerUnit(steps, 0.1f);
  RecordingParticles* s = plain(1, 1, 1);
  s->setAnimation(a);
  ASSERT_EQ(s->totalFrameCount(), 2u);
  EXPECT_FLOAT_EQ(s->animationFrameData()[0].delay, 0.2f);
  EXPECT_FLOAT_EQ(s->animationFrameData()[1].delay, 0.1f);
  // The rotated 20 x 10 frame covers a 10-wide, 20-high region of the sheet.
  const ccParticleFrame& r = s->animationFrameData()[1];
  // Each edge is moved half a texel inward, so the 10-pixel span gives (2 × 10 − 2)/128 = 9/64 and
  // the 20-pixel span 19/64, while size keeps the unrotated width of 20.
  EXPECT_FLOAT_EQ(r.tr.u - r.bl.u, 9.0f / 64);
  EXPECT_FLOAT_EQ(r.br.v - r.bl.v, 19.0f / 64);
  EXPECT_EQ(r.size.width, 20);
  // A null animation is refused by assertion.
  expectAssertion([&] { s->setAnimation(nullptr); }, "animation is nil");
}

// ---- Batch drawing indices

TEST_F(ParticleSystemTest, AtlasIndicesStayAPermutationUnderBirthsAndDeaths) {
  CCTexture2D* t = texture(4, 4);
  CCParticleBatchNode* batch = CCParticleBatchNode::particleBatchNodeWithTexture(t);
  // Capacity 40 at 300 a second (5 births a step) with lives of 0.01…0.19 s keeps births and
  // deaths mixed; after each of 120 steps the 40 slots' atlas indices, once sorted, must be
  // exactly 0…39, so no index is lost or shared.
  RecordingParticles* s = plain(40, 300, 0.1f);
  s->setLifeVar(0.09f);
  s->setTexture(t);
  batch->addChild(s, 0, 0);
  for (int step = 0; step < 120; ++step) {
    s->update(kStep);
    std::vector<uint64_t> indices;
    for (uint64_t i = 0; i < 40; ++i) indices.push_back(s->particles()[i].atlasIndex);
    std::sort(indices.begin(), indices.end());
    std::vector<uint64_t> all(40);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(indices, all) << "step " << step;
  }
}

}  // namespace
