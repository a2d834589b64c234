#pragma once
// The eleven ready-made emitters: quad systems drawing themselves with the image "fire.png", their properties
// fixed by one table row each (see the .cpp). Made with node() (or init()) at the row's capacity, or with
// initWithTotalParticles at another; the emission rate follows the capacity given. Each places itself in the
// director's window once, at construction.

#include <cstdint>

#include "engine/effects/CCParticleSystemQuad.h"

struct ccParticlePreset;

#define CC_PARTICLE_PRESET_CLASS(Name)                                   \
  class Name : public CCParticleSystemQuad {                             \
   public:                                                               \
    static Name* node() { return os::create<Name>(); }                  \
    bool init() override;                                                \
    bool initWithTotalParticles(uint64_t numberOfParticles) override;    \
  };

CC_PARTICLE_PRESET_CLASS(CCParticleFireworks)
CC_PARTICLE_PRESET_CLASS(CCParticleFire)
CC_PARTICLE_PRESET_CLASS(CCParticleSun)
CC_PARTICLE_PRESET_CLASS(CCParticleGalaxy)
CC_PARTICLE_PRESET_CLASS(CCParticleFlower)
CC_PARTICLE_PRESET_CLASS(CCParticleMeteor)
CC_PARTICLE_PRESET_CLASS(CCParticleSpiral)
CC_PARTICLE_PRESET_CLASS(CCParticleExplosion)
CC_PARTICLE_PRESET_CLASS(CCParticleSmoke)
CC_PARTICLE_PRESET_CLASS(CCParticleSnow)
CC_PARTICLE_PRESET_CLASS(CCParticleRain)

#undef CC_PARTICLE_PRESET_CLASS
