#pragma once
// The point renderer of particles: each particle one GL point sprite of its size (at most 64 pixels), coloured,
// without rotation, texture rectangle, animation or batch drawing. One vertex buffer of 16-byte records (position,
// colour, point size) uploaded once a step, drawn with one call.

#include <GLES/gl.h>

#include <cstdint>
#include <string>

#include "engine/effects/CCParticleSystem.h"

class CCParticleSystemPoint : public CCParticleSystem {
 public:
  static CCParticleSystemPoint* particleWithFile(const std::string& plistFile);

  bool initWithTotalParticles(uint64_t numberOfParticles) override;

  void updateQuadWithParticle(sCCParticle* particle, CGPoint newPosition) override;
  void postStep() override;
  void draw() override;

  // Spin other than 0 fails "PointParticleSystem doesn't support spinning".
  void setStartSpin(float v) override;
  void setStartSpinVar(float v) override;
  void setEndSpin(float v) override;
  void setEndSpinVar(float v) override;
  // Sizes outside 0 to 64 (the end size may also be -1) fail "PointParticleSystem only supports 0 <= size <= 64".
  void setStartSize(float v) override;
  void setEndSize(float v) override;

  const ccPointSprite* vertices() const { return vertices_; }
  GLuint verticesID() const { return verticesID_; }

 protected:
  ~CCParticleSystemPoint() override;

  ccPointSprite* vertices_ = nullptr;  // allocatedParticles_ records; owned
  GLuint verticesID_ = 0;
};
