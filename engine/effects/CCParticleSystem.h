#pragma once
// The particle emitter: a node owning a fixed-capacity array of particle records. Every frame (its update at
// scheduler priority 1) it emits new particles at a steady rate from its properties (each a base value and a
// variance), moves the live ones in one of two modes, retires the dead by moving the last live record into their
// slot, and hands each live particle to a renderer (CCParticleSystemPoint, CCParticleSystemQuad) or, for a quad
// system drawn through a CCParticleBatchNode, into that node's atlas.
//
// Properties are in points and degrees; particle records hold pixels and, in the mode data, radians. Random values
// come from random() (seeded once at start-up), so a seeded run is repeatable.
//
// A system loaded from a property-list file (particleWithFile, initWithDictionary) checks what it reads: a file
// that is missing, not a dictionary, names an unknown emitter type or an unusable capacity, or yields no texture
// is refused with a log line, never an assertion.

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/ccTypes.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class CCParticleBatchNode;

// Emitter modes.
inline constexpr int64_t kCCParticleModeGravity = 0;
inline constexpr int64_t kCCParticleModeRadius = 1;

// Position types: where particles stay when the emitter (or an ancestor) moves.
using tCCPositionType = int32_t;
inline constexpr tCCPositionType kCCPositionTypeFree = 0;      // world: particles stay put on screen
inline constexpr tCCPositionType kCCPositionTypeRelative = 1;  // parent: particles move with the parent
inline constexpr tCCPositionType kCCPositionTypeGrouped = 2;   // attached: particles move with the emitter

// Animation types of a quad system that plays frames.
using tCCParticleAnimationType = int32_t;
inline constexpr tCCParticleAnimationType kCCParticleAnimationTypeLoop = 0;
inline constexpr tCCParticleAnimationType kCCParticleAnimationTypeRandomLoop = 1;
inline constexpr tCCParticleAnimationType kCCParticleAnimationTypeOnce = 2;
inline constexpr tCCParticleAnimationType kCCParticleAnimationTypeRandomStill = 3;

// The -1 markers: emit forever; keep the start size, radius or scale.
inline constexpr float kCCParticleDurationInfinity = -1;
inline constexpr float kCCParticleStartSizeEqualToEndSize = -1;
inline constexpr float kCCParticleStartRadiusEqualToEndRadius = -1;
inline constexpr float kCCParticleStartScaleEqualToEndScale = -1;

// The most particles a system loaded from a file may hold (the most a self-drawn quad system can address).
inline constexpr uint64_t kCCParticleMaxLoadedParticles = 16384;

// One particle.
struct sCCParticle {
  CGPoint position;       // pixels, in the emitter's space before the position-type correction
  float z;                // GL z (the node's vertex z, in pixels)
  CGPoint startPosition;  // the emitter's position in pixels at birth (world or parent space)
  ccColor4F color;
  ccColor4F deltaColor;   // per second
  float size;             // pixels; with an animation, a factor of the frame size
  float deltaSize;
  float rotation;         // degrees, clockwise
  float deltaRotation;
  float timeToLive;       // seconds; dies when no longer above 0
  uint64_t atlasIndex;    // quad of this slot in a batch node's run
  union {
    struct {  // gravity mode
      CGPoint direction;  // pixels per second
      float radialAccel;
      float tangentialAccel;
    } A;
    struct {  // radius mode
      float angle;            // radians
      float angularVelocity;  // radians per second
      float radius;           // pixels
      float deltaRadius;      // pixels per second
    } B;
  } mode;
  float frameTime;  // seconds into the current animation cycle
  float frameDue;   // cycle time at which the next frame is due
  uint64_t frameIndex;
};

// One frame of a particle animation: texture coordinates (bottom-left, bottom-right, top-left, top-right), the
// frame's delay in seconds and its size in pixels.
struct ccParticleFrame {
  ccTex2F bl, br, tl, tr;
  float delay;
  CGSize size;
};

// A colour component (0..1) as the byte drawing takes: (int)(c × 255), low 8 bits. Values whose integer part does
// not fit in 32 bits give 0 (their low 8 bits are 0 anyway), NaN gives 0.
uint8_t ccParticleColorByte(float component);

class CCParticleSystem : public CCNode, public CCTextureProtocol {
 public:
  // An autoreleased system of this class from a particle list; null when the list is refused.
  static CCParticleSystem* particleWithFile(const std::string& plistFile);

  // Refused: fails the assertion "CCParticleSystem: Init not supported.".
  bool init() override;
  // Reads the list (resource path, device variants first) and loads it; a missing or unreadable file, or one
  // without a dictionary at its root, is refused.
  virtual bool initWithFile(const std::string& plistFile);
  virtual bool initWithDictionary(const os::Value& dictionary);
  // An empty system with the default properties and room for `numberOfParticles`.
  virtual bool initWithTotalParticles(uint64_t numberOfParticles);

  std::string description() const override;

  // The dictionary of a particle-list file (resource path, device variants first), or a null value after a log
  // line starting with `notFound` when the file is missing, unreadable or holds no dictionary.
  static os::Value particleList(const std::string& plistFile, const char* notFound);
  // The texture a particle list names: the cached or bundled image "textureFileName" (never opened when the name
  // is absolute or has a ".." part), else the embedded "textureImageData" (base64 of gzip or zlib data of a PNG or
  // JPEG image), cached under "textureFileName". Null, with a log line starting with `prefix`, when there is none.
  static CCTexture2D* textureFromDictionary(const os::Value& dictionary, const char* prefix);

  // ---- Life (see the .cpp for the order of the random draws)

  // Adds one particle at the end of the live ones; false when full.
  bool addParticle();
  void initParticle(sCCParticle* particle);
  // Emission off, elapsed set to the duration; live particles age out.
  void stopSystem();
  // Emission on from elapsed 0; every live particle dies in the next step.
  void resetSystem();
  // Live particles at or above the limit.
  bool isFull() const;
  void update(float dt) override;
  // A step of no time: particles are handed to the renderer again at the emitter's current position.
  void updateWithNoTime();

  // ---- Renderer hooks (the renderers override them)

  // Writes one live particle at the drawing position q (pixels); particleIdx() is its slot.
  virtual void updateQuadWithParticle(sCCParticle* particle, CGPoint newPosition);
  // Once at the end of each step of a self-drawing system.
  virtual void postStep();

  // ---- Batch hooks (CCParticleBatchNode)

  virtual void useBatchNode(CCParticleBatchNode* batchNode);
  virtual void useSelfRender();
  virtual void batchNodeInitialization();
  uint64_t atlasIndex() const { return atlasIndex_; }
  void setAtlasIndex(uint64_t index) { atlasIndex_ = index; }
  bool useBatchNode() const { return useBatchNode_; }
  CCParticleBatchNode* batchNode() const { return batchNode_; }
  // Called by a batch node that lets the system go, or goes itself: the system keeps no pointer to it and writes
  // nothing into its atlas any more.
  void forgetBatchNode();

  // ---- Texture and blending

  CCTexture2D* texture() const override { return texture_; }
  void setTexture(CCTexture2D* texture) override;
  ccBlendFunc blendFunc() const override { return blendFunc_; }
  void setBlendFunc(ccBlendFunc blendFunc) override {
    blendFunc_ = blendFunc;
    noteSceneChange();
  }
  bool blendAdditive() const;
  void setBlendAdditive(bool additive);

  // ---- Properties
  //
  // Each setter marks the scene changed (CCNode::noteSceneChange), also those whose value shows only from the next
  // step on: a paused frame then never stands on an emitter that was told to look different.

  bool active() const { return active_; }
  float duration() const { return duration_; }
  void setDuration(float v) {
    duration_ = v;
    noteSceneChange();
  }
  CGPoint sourcePosition() const { return sourcePosition_; }
  void setSourcePosition(CGPoint v) {
    sourcePosition_ = v;
    noteSceneChange();
  }
  CGPoint posVar() const { return posVar_; }
  void setPosVar(CGPoint v) {
    posVar_ = v;
    noteSceneChange();
  }
  float angle() const { return angle_; }
  void setAngle(float v) {
    angle_ = v;
    noteSceneChange();
  }
  float angleVar() const { return angleVar_; }
  void setAngleVar(float v) {
    angleVar_ = v;
    noteSceneChange();
  }
  float life() const { return life_; }
  void setLife(float v) {
    life_ = v;
    noteSceneChange();
  }
  float lifeVar() const { return lifeVar_; }
  void setLifeVar(float v) {
    lifeVar_ = v;
    noteSceneChange();
  }
  float startSize() const { return startSize_; }
  virtual void setStartSize(float v) {
    startSize_ = v;
    noteSceneChange();
  }
  float startSizeVar() const { return startSizeVar_; }
  void setStartSizeVar(float v) {
    startSizeVar_ = v;
    noteSceneChange();
  }
  float endSize() const { return endSize_; }
  virtual void setEndSize(float v) {
    endSize_ = v;
    noteSceneChange();
  }
  float endSizeVar() const { return endSizeVar_; }
  void setEndSizeVar(float v) {
    endSizeVar_ = v;
    noteSceneChange();
  }
  float startScale() const { return startScale_; }
  void setStartScale(float v) {
    startScale_ = v;
    noteSceneChange();
  }
  float startScaleVar() const { return startScaleVar_; }
  void setStartScaleVar(float v) {
    startScaleVar_ = v;
    noteSceneChange();
  }
  float endScale() const { return endScale_; }
  void setEndScale(float v) {
    endScale_ = v;
    noteSceneChange();
  }
  float endScaleVar() const { return endScaleVar_; }
  void setEndScaleVar(float v) {
    endScaleVar_ = v;
    noteSceneChange();
  }
  ccColor4F startColor() const { return startColor_; }
  void setStartColor(ccColor4F v) {
    startColor_ = v;
    noteSceneChange();
  }
  ccColor4F startColorVar() const { return startColorVar_; }
  void setStartColorVar(ccColor4F v) {
    startColorVar_ = v;
    noteSceneChange();
  }
  ccColor4F endColor() const { return endColor_; }
  void setEndColor(ccColor4F v) {
    endColor_ = v;
    noteSceneChange();
  }
  ccColor4F endColorVar() const { return endColorVar_; }
  void setEndColorVar(ccColor4F v) {
    endColorVar_ = v;
    noteSceneChange();
  }
  float startSpin() const { return startSpin_; }
  virtual void setStartSpin(float v) {
    startSpin_ = v;
    noteSceneChange();
  }
  float startSpinVar() const { return startSpinVar_; }
  virtual void setStartSpinVar(float v) {
    startSpinVar_ = v;
    noteSceneChange();
  }
  float endSpin() const { return endSpin_; }
  virtual void setEndSpin(float v) {
    endSpin_ = v;
    noteSceneChange();
  }
  float endSpinVar() const { return endSpinVar_; }
  virtual void setEndSpinVar(float v) {
    endSpinVar_ = v;
    noteSceneChange();
  }
  float emissionRate() const { return emissionRate_; }
  void setEmissionRate(float v) {
    emissionRate_ = v;
    noteSceneChange();
  }
  uint64_t totalParticles() const { return totalParticles_; }
  // The limit of live particles, at most the capacity allocated at construction (larger values are clamped).
  void setTotalParticles(uint64_t v);
  // The room allocated at construction.
  uint64_t allocatedParticles() const { return allocatedParticles_; }
  uint64_t particleCount() const { return particleCount_; }
  tCCPositionType positionType() const { return positionType_; }
  void setPositionType(tCCPositionType v) {
    positionType_ = v;
    noteSceneChange();
  }
  bool autoRemoveOnFinish() const { return autoRemoveOnFinish_; }
  void setAutoRemoveOnFinish(bool v) {
    autoRemoveOnFinish_ = v;
    noteSceneChange();
  }
  int64_t emitterMode() const { return emitterMode_; }
  void setEmitterMode(int64_t v) {
    emitterMode_ = v;
    noteSceneChange();
  }
  tCCParticleAnimationType animationType() const { return animationType_; }
  void setAnimationType(tCCParticleAnimationType v) {
    animationType_ = v;
    noteSceneChange();
  }

  // Gravity mode only: otherwise "Particle Mode should be Gravity".
  CGPoint gravity() const;
  void setGravity(CGPoint v);
  float speed() const;
  void setSpeed(float v);
  float speedVar() const;
  void setSpeedVar(float v);
  float tangentialAccel() const;
  void setTangentialAccel(float v);
  float tangentialAccelVar() const;
  void setTangentialAccelVar(float v);
  float radialAccel() const;
  void setRadialAccel(float v);
  float radialAccelVar() const;
  void setRadialAccelVar(float v);
  // Radius mode only: otherwise "Particle Mode should be Radius".
  float startRadius() const;
  void setStartRadius(float v);
  float startRadiusVar() const;
  void setStartRadiusVar(float v);
  float endRadius() const;
  void setEndRadius(float v);
  float endRadiusVar() const;
  void setEndRadiusVar(float v);
  float rotatePerSecond() const;
  void setRotatePerSecond(float v);
  float rotatePerSecondVar() const;
  void setRotatePerSecondVar(float v);

  // ---- State for renderers and tests

  sCCParticle* particles() const { return particles_; }
  uint64_t particleIdx() const { return particleIdx_; }
  float elapsed() const { return elapsed_; }
  float emitCounter() const { return emitCounter_; }
  bool useAnimation() const { return useAnimation_; }
  uint64_t totalFrameCount() const { return totalFrameCount_; }
  const ccParticleFrame* animationFrameData() const { return animationFrameData_; }

 protected:
  ~CCParticleSystem() override;

  template <class T>
  static T* makeFromFile(const std::string& plistFile) {
    return os::create<T>([&](T* system) { return system->initWithFile(plistFile); });
  }

  // The loader's texture: the cached or bundled image named by "textureFileName", else the embedded data. Answers
  // false (logged) when there is none.
  bool loadTexture(const os::Value& dictionary);

  // Undoes what construction registered (the scheduler holds the system) before an initialiser fails; answers
  // false.
  bool abandonConstruction();
  // Steps one particle's animation frame.
  void stepFrame(sCCParticle* p, float dt) const;

  // Emitter mode data: one union, as the modes never hold values at the same time.
  struct GravityMode {
    CGPoint gravity;
    float speed, speedVar;
    float tangentialAccel, tangentialAccelVar;
    float radialAccel, radialAccelVar;
  };
  struct RadiusMode {
    float startRadius, startRadiusVar;
    float endRadius, endRadiusVar;
    float rotatePerSecond, rotatePerSecondVar;
  };
  union {
    GravityMode A;
    RadiusMode B;
  } mode_ = {};

  bool active_ = true;
  float duration_ = 0;
  CGPoint sourcePosition_ = CGPointZero;
  CGPoint posVar_ = CGPointZero;
  float angle_ = 0, angleVar_ = 0;
  float life_ = 0, lifeVar_ = 0;
  float startSize_ = 0, startSizeVar_ = 0, endSize_ = 0, endSizeVar_ = 0;
  float startScale_ = 0, startScaleVar_ = 0, endScale_ = 0, endScaleVar_ = 0;
  ccColor4F startColor_ = {}, startColorVar_ = {}, endColor_ = {}, endColorVar_ = {};
  float startSpin_ = 0, startSpinVar_ = 0, endSpin_ = 0, endSpinVar_ = 0;
  float emissionRate_ = 0;
  uint64_t totalParticles_ = 0;
  uint64_t allocatedParticles_ = 0;
  uint64_t particleCount_ = 0;
  os::Ref<CCTexture2D> texture_;
  ccBlendFunc blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
  tCCPositionType positionType_ = kCCPositionTypeFree;
  bool autoRemoveOnFinish_ = false;
  int64_t emitterMode_ = kCCParticleModeGravity;
  uint64_t atlasIndex_ = 0;
  bool useBatchNode_ = false;
  tCCParticleAnimationType animationType_ = kCCParticleAnimationTypeLoop;

  sCCParticle* particles_ = nullptr;  // allocatedParticles_ records, zero-filled; owned
  float elapsed_ = 0;
  float emitCounter_ = 0;
  uint64_t particleIdx_ = 0;
  CCParticleBatchNode* batchNode_ = nullptr;  // not owned
  bool useAnimation_ = false;
  uint64_t totalFrameCount_ = 0;
  ccParticleFrame* animationFrameData_ = nullptr;  // totalFrameCount_ entries; owned
  bool framesWithoutTime_ = false;  // every frame's delay is 0: one frame a step
  float cycleDelay_ = 0;             // the frames' delays added up: one cycle of a loop
};
