#pragma once
// Fixtures of the particle tests: a clean engine, caches and bundle (SpriteTest), random() seeded the same for
// every test, and a quad system that records what each step hands to the renderer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/effects/CCParticleSystemQuad.h"
#include "tests/engine/graphics/SpriteTestSupport.h"

namespace vardle::test {

// A quad system that keeps the drawing positions of the last step, slot by slot, and counts its post-steps.
class RecordingParticles : public CCParticleSystemQuad {
 public:
  void updateQuadWithParticle(sCCParticle* particle, CGPoint newPosition) override {
    drawn.push_back(newPosition);
    CCParticleSystemQuad::updateQuadWithParticle(particle, newPosition);
  }
  void postStep() override {
    ++postSteps;
    CCParticleSystemQuad::postStep();
  }
  void update(float dt) override {
    drawn.clear();
    CCParticleSystemQuad::update(dt);
  }
  std::vector<CGPoint> drawn;
  int postSteps = 0;
};

class ParticleTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    srandom(35);
  }

  template <class T = RecordingParticles>
  static T* make(uint64_t capacity) {
    return os::create<T>([&](T* s) { return s->initWithTotalParticles(capacity); });
  }

  // A recording system of the capacity whose particles live `life` seconds, born at the emitter with no speed,
  // no variance anywhere, emitting at `rate` per second.
  static RecordingParticles* plain(uint64_t capacity, float rate, float life) {
    RecordingParticles* s = make(capacity);
    s->setEmissionRate(rate);
    s->setLife(life);
    s->setDuration(kCCParticleDurationInfinity);
    s->setStartSize(10);
    s->setEndSize(kCCParticleStartSizeEqualToEndSize);
    s->setStartColor(ccc4f(1, 1, 1, 1));
    s->setEndColor(ccc4f(1, 1, 1, 1));
    return s;
  }

  static constexpr float kStep = 1.0f / 60;
};

}  // namespace vardle::test
