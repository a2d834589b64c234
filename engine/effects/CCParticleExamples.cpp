/*
 * Builds the eleven preset emitters from a table. Each class's init uses its row's capacity, and
 * initWithTotalParticles hands the row and a particle count to one shared builder. The builder
 * sets up a plain quad system and copies the row's values into it in a fixed order. It also places
 * the emitter by the director's window size at that moment, derives the emission rate and loads
 * the shared image. The rows are constants, so instances of one class differ only in window size
 * and capacity.
 */
#include "engine/effects/CCParticleExamples.h"

#include "engine/CCDirector.h"
#include "engine/graphics/CCTextureCache.h"

namespace {

// Tells build how to set the emission rate: capacity over life, capacity over duration, or the
// row's fixedRate, which the other two cases ignore.
enum class Rate { ByLife, ByDuration, Fixed };

// One emitter's values. Node position: (w/2, h × atHeight + offsetY) of the window w × h; the horizontal
// position variance is half the window's width where spreadAcross is set.
struct Preset {
  // This is the default particle count, used by init; initWithTotalParticles may replace it.
  uint64_t capacity;
  float duration;
  // atHeight is a fraction of the window height and offsetY a pixel offset: atHeight 1 with
  // offsetY 10 puts the emitter at h + 10.
  float atHeight, offsetY;
  float posVarX, posVarY;
  // When set, posVarX is ignored and half the window width is used instead.
  bool spreadAcross;
  float angle, angleVar;
  float speed, speedVar;
  float gravityX, gravityY;
  float radialAccel, radialAccelVar;
  float tangentialAccel, tangentialAccelVar;
  float life, lifeVar;
  Rate rate;
  float fixedRate;
  float startSize, startSizeVar;
  ccColor4F startColor, startColorVar, endColor, endColorVar;
  bool additive;
};

constexpr ccColor4F c(float r, float g, float b, float a) { return ccColor4F{r, g, b, a}; }
// Zero colour, used for rows that want no variance or a blank colour.
constexpr ccColor4F kNone = {0, 0, 0, 0};

// The initializers are positional, so each row must follow the member order of Preset exactly;
// adding or moving a member shifts every row.
constexpr Preset kFireworks = {1500, -1, 0.5f, 0, 0, 0, false, 90, 20, 180, 50, 0, -90, 0, 0, 0, 0, 3.5f, 1,
                               Rate::ByLife, 0, 8, 2, c(0.5f, 0.5f, 0.5f, 1), c(0.5f, 0.5f, 0.5f, 0.1f),
                               c(0.1f, 0.1f, 0.1f, 0.2f), c(0.1f, 0.1f, 0.1f, 0.2f), false};
constexpr Preset kFire = {250, -1, 0, 60, 40, 20, false, 90, 10, 60, 20, 0, 0, 0, 0, 0, 0, 3, 0.25f,
                          Rate::ByLife, 0, 54, 10, c(0.76f, 0.25f, 0.12f, 1), kNone, c(0, 0, 0, 1), kNone, true};
constexpr Preset kSun = {350, -1, 0.5f, 0, 0, 0, false, 90, 360, 20, 5, 0, 0, 0, 0, 0, 0, 1, 0.5f,
                         Rate::ByLife, 0, 30, 10, c(0.76f, 0.25f, 0.12f, 1), kNone, c(0, 0, 0, 1), kNone, true};
constexpr Preset kGalaxy = {200, -1, 0.5f, 0, 0, 0, false, 90, 360, 60, 10, 0, 0, -80, 0, 80, 0, 4, 1,
                            Rate::ByLife, 0, 37, 10, c(0.12f, 0.25f, 0.76f, 1), kNone, c(0, 0, 0, 1), kNone, true};
constexpr Preset kFlower = {250, -1, 0.5f, 0, 0, 0, false, 90, 360, 80, 10, 0, 0, -60, 0, 15, 0, 4, 1,
                            Rate::ByLife, 0, 30, 10, c(0.5f, 0.5f, 0.5f, 1), c(0.5f, 0.5f, 0.5f, 0.5f),
                            c(0, 0, 0, 1), kNone, true};
constexpr Preset kMeteor = {150, -1, 0.5f, 0, 0, 0, false, 90, 360, 15, 5, -200, 200, 0, 0, 0, 0, 2, 1,
                            Rate::ByLife, 0, 60, 10, c(0.2f, 0.4f, 0.7f, 1), c(0, 0, 0.2f, 0.1f), c(0, 0, 0, 1),
                            kNone, true};
constexpr Preset kSpiral = {500, -1, 0.5f, 0, 0, 0, false, 90, 0, 150, 0, 0, 0, -380, 0, 45, 0, 12, 0,
                            Rate::ByLife, 0, 20, 0, c(0.5f, 0.5f, 0.5f, 1), c(0.5f, 0.5f, 0.5f, 0),
                            c(0.5f, 0.5f, 0.5f, 1), c(0.5f, 0.5f, 0.5f, 0), false};
// This is the only row whose rate depends on duration: 700 over 0.1 gives 7000 particles per
// second.
constexpr Preset kExplosion = {700, 0.1f, 0.5f, 0, 0, 0, false, 90, 360, 70, 40, 0, 0, 0, 0, 0, 0, 5, 2,
                               Rate::ByDuration, 0, 15, 10, c(0.7f, 0.1f, 0.2f, 1), c(0.5f, 0.5f, 0.5f, 0),
                               c(0.5f, 0.5f, 0.5f, 0), c(0.5f, 0.5f, 0.5f, 0), false};
constexpr Preset kSmoke = {200, -1, 0, 0, 20, 0, false, 90, 5, 25, 10, 0, 0, 0, 0, 0, 0, 4, 1,
                           Rate::ByLife, 0, 60, 10, c(0.8f, 0.8f, 0.8f, 1), c(0.02f, 0.02f, 0.02f, 0),
                           c(0, 0, 0, 1), kNone, false};
// Fixed rate of 10 per second whatever the capacity; spreadAcross makes the horizontal variance
// half the window width around the centre.
constexpr Preset kSnow = {700, -1, 1, 10, 0, 0, true, -90, 5, 5, 1, 0, -1, 0, 1, 0, 1, 45, 15,
                          Rate::Fixed, 10, 10, 5, c(1, 1, 1, 1), kNone, c(1, 1, 1, 0), kNone, false};
constexpr Preset kRain = {1000, -1, 1, 0, 0, 0, true, -90, 5, 130, 30, 10, -10, 0, 1, 0, 1, 4.5f, 0,
                          Rate::Fixed, 20, 4, 2, c(0.7f, 0.8f, 1, 1), kNone, c(0.7f, 0.8f, 1, 0.5f), kNone, false};

// Quad construction without a batch node, then the row's values in the emitters' order.
bool build(CCParticleSystemQuad* system, uint64_t capacity, const Preset& p) {
  // The call is qualified because an unqualified initWithTotalParticles would dispatch to the
  // preset's own override, which calls build again.
  if (!system->CCParticleSystemQuad::initWithTotalParticles(capacity, nullptr, CGRectZero)) return false;
  system->setDuration(p.duration);
  system->setEmitterMode(kCCParticleModeGravity);
  system->setGravity(CGPointMake(p.gravityX, p.gravityY));
  system->setSpeed(p.speed);
  system->setSpeedVar(p.speedVar);
  system->setRadialAccel(p.radialAccel);
  system->setRadialAccelVar(p.radialAccelVar);
  system->setTangentialAccel(p.tangentialAccel);
  system->setTangentialAccelVar(p.tangentialAccelVar);
  // The window size is read once here, so later window changes do not move the emitter.
  const CGSize win = CCDirector::sharedDirector()->winSize();
  // For kFire (atHeight 0, offsetY 60) this gives (w/2, 60); for kFireworks (0.5, 0) it gives the
  // window centre.
  system->setPosition(CGPointMake(win.width / 2, win.height * p.atHeight + p.offsetY));
  system->setPosVar(CGPointMake(p.spreadAcross ? win.width / 2 : p.posVarX, p.posVarY));
  system->setAngle(p.angle);
  system->setAngleVar(p.angleVar);
  system->setLife(p.life);
  system->setLifeVar(p.lifeVar);
  system->setStartSize(p.startSize);
  system->setStartSizeVar(p.startSizeVar);
  system->setEndSize(kCCParticleStartSizeEqualToEndSize);
  system->setEndSizeVar(0);
  // The rate uses the count the system holds, not the row's capacity. Example: kFire with 250
  // particles and life 3 emits about 83 per second, and with 500 about 167.
  const float total = static_cast<float>(system->totalParticles());
  switch (p.rate) {
    case Rate::ByLife: system->setEmissionRate(total / p.life); break;
    case Rate::ByDuration: system->setEmissionRate(total / p.duration); break;
    case Rate::Fixed: system->setEmissionRate(p.fixedRate); break;
  }
  system->setStartColor(p.startColor);
  system->setStartColorVar(p.startColorVar);
  system->setEndColor(p.endColor);
  system->setEndColorVar(p.endColorVar);
  // Without the image the emitter runs untextured.
  system->setTexture(CCTextureCache::sharedTextureCache()->addImage("fire.png"));
  system->setBlendAdditive(p.additive);
  return true;
}

}  // namespace

// Defines both methods for one class; init goes through the virtual initWithTotalParticles with
// the row's capacity.
#define CC_PARTICLE_PRESET_DEFINE(Name, row)                                                            \
  bool Name::init() { return initWithTotalParticles(row.capacity); }                                 \
  bool Name::initWithTotalParticles(uint64_t numberOfParticles) { return build(this, numberOfParticles, row); }

CC_PARTICLE_PRESET_DEFINE(CCParticleFireworks, kFireworks)
CC_PARTICLE_PRESET_DEFINE(CCParticleFire, kFire)
CC_PARTICLE_PRESET_DEFINE(CCParticleSun, kSun)
CC_PARTICLE_PRESET_DEFINE(CCParticleGalaxy, kGalaxy)
CC_PARTICLE_PRESET_DEFINE(CCParticleFlower, kFlower)
CC_PARTICLE_PRESET_DEFINE(CCParticleMeteor, kMeteor)
CC_PARTICLE_PRESET_DEFINE(CCParticleSpiral, kSpiral)
CC_PARTICLE_PRESET_DEFINE(CCParticleExplosion, kExplosion)
CC_PARTICLE_PRESET_DEFINE(CCParticleSmoke, kSmoke)
CC_PARTICLE_PRESET_DEFINE(CCParticleSnow, kSnow)
CC_PARTICLE_PRESET_DEFINE(CCParticleRain, kRain)

#undef CC_PARTICLE_PRESET_DEFINE
