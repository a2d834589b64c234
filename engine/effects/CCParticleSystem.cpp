/*
 * Loads a particle list into emitter properties and a texture, and runs the emitter each frame.
 * Loading goes particleWithFile, initWithFile, particleList, initWithDictionary,
 * initWithTotalParticles (allocates the records and schedules update), then loadTexture and
 * textureFromDictionary. Each update emits through addParticle and initParticle, steps the live
 * records (stepFrame for frames), hands each to updateQuadWithParticle with particleIdx_ naming
 * its slot, and swaps dead records out. Live records always fill slots 0 to particleCount_ - 1, so
 * emission writes at particleCount_ and a death moves the last live record into the dead slot.
 */
#include "engine/effects/CCParticleSystem.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/ccMacros.h"
#include "engine/effects/CCParticleBatchNode.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/support/CCFileUtils.h"
#include "engine/support/CGPointExtension.h"
#include "engine/support/ZipUtils.h"
#include "engine/support/base64.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/PropertyList.h"
#include "os/media/Image.h"

namespace {

// A fresh random value from -1 to 1 (single precision, so the largest draws give exactly 1).
inline float randomMinus1To1() { return static_cast<float>(random()) * 0x1p-30f - 1.0f; }
// A fresh random value from 0 to 1.
inline float random0To1() { return static_cast<float>(random()) * 0x1p-31f; }

// std::clamp lets NaN through unchanged, since both comparisons are false.
inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Multiplies both coordinates, e.g. (2, 3) by 2 gives (4, 6).
inline CGPoint scaled(CGPoint p, double f) { return CGPoint{p.x * f, p.y * f}; }

// Names that may be opened as files of the bundle: relative, without a ".." component.
bool isBundleRelativeName(std::string_view name) {
  // Absolute and empty names are refused before any component is checked.
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  // The bound is <= so a trailing '/' yields a last empty component, which passes; "a/../b" is
  // refused at its second component and "a/b/" passes.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    // When end is name.size(), start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return true;
}

}  // namespace

// Example: 0.5 gives 127.5, truncated to 127; 1.0 gives 255.
uint8_t ccParticleColorByte(float component) {
  const float v = component * 255.0f;
  // Beyond 2^31 a float is a multiple of 256: its low 8 bits are 0. NaN also lands here.
  if (!(std::fabs(v) < 2147483648.0f)) return 0;
  // The range test above makes the int32 conversion defined; the uint32 step wraps negative values
  // modulo 2^32 before the low byte is taken.
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

// ---- Construction

CCParticleSystem* CCParticleSystem::particleWithFile(const std::string& plistFile) {
  // makeFromFile runs the virtual initWithFile, so a subclass passing its own type gets its own
  // initialisers.
  return makeFromFile<CCParticleSystem>(plistFile);
}

bool CCParticleSystem::init() {
  // Answers false whenever execution continues past the assertion.
  CCAssert(false, "CCParticleSystem: Init not supported.");
  return false;
}

os::Value CCParticleSystem::particleList(const std::string& plistFile, const char* notFound) {
  const std::string path = CCFileUtils::fullPathFromRelativePath(plistFile);
  // An empty resolved path counts as not found, and no file is read.
  os::Value dictionary = path.empty() ? os::Value() : os::dictionaryWithContentsOfFile(path);
  if (!dictionary.isDictionary()) {
    os::log("%s (%s)", notFound, plistFile.c_str());
    return os::Value();
  }
  return dictionary;
}

bool CCParticleSystem::initWithFile(const std::string& plistFile) {
  os::Value dictionary = particleList(plistFile, "Particles: file not found");
  // initWithDictionary runs only on a dictionary, by short-circuit.
  return dictionary.isDictionary() && initWithDictionary(dictionary);
}

bool CCParticleSystem::initWithDictionary(const os::Value& dict) {
  const int32_t maxParticles = dict["maxParticles"].intValue();
  // The range is checked before allocation, so no file can ask for a huge array; testing <= 0
  // first keeps a negative count out of the uint64 cast.
  if (maxParticles <= 0 || static_cast<uint64_t>(maxParticles) > kCCParticleMaxLoadedParticles) {
    os::log("CCParticleSystem: maxParticles %d outside 1 to %llu", maxParticles,
            static_cast<unsigned long long>(kCCParticleMaxLoadedParticles));
    return false;
  }
  // Must come before the reads below: it resets the blend function, position type and emitter
  // mode, and schedules the update that later failures undo through abandonConstruction.
  if (!initWithTotalParticles(static_cast<uint64_t>(maxParticles))) return false;

  auto f = [&](const char* key) { return dict[key].floatValue(); };
  auto i = [&](const char* key) { return dict[key].intValue(); };

  angle_ = f("angle");
  angleVar_ = f("angleVariance");
  duration_ = f("duration");
  // These replace the default pair; setTexture later swaps a pair only while it still equals
  // CC_BLEND_SRC and CC_BLEND_DST.
  blendFunc_.src = static_cast<uint32_t>(i("blendFuncSource"));
  blendFunc_.dst = static_cast<uint32_t>(i("blendFuncDestination"));
  startColor_ = ccColor4F{f("startColorRed"), f("startColorGreen"), f("startColorBlue"), f("startColorAlpha")};
  startColorVar_ = ccColor4F{f("startColorVarianceRed"), f("startColorVarianceGreen"),
                             f("startColorVarianceBlue"), f("startColorVarianceAlpha")};
  endColor_ = ccColor4F{f("finishColorRed"), f("finishColorGreen"), f("finishColorBlue"), f("finishColorAlpha")};
  endColorVar_ = ccColor4F{f("finishColorVarianceRed"), f("finishColorVarianceGreen"),
                           f("finishColorVarianceBlue"), f("finishColorVarianceAlpha")};
  startSize_ = f("startParticleSize");
  startSizeVar_ = f("startParticleSizeVariance");
  endSize_ = f("finishParticleSize");
  endSizeVar_ = f("finishParticleSizeVariance");
  const float x = f("sourcePositionx");
  const float y = f("sourcePositiony");
  // The file's source position becomes the node's position, not sourcePosition_.
  setPosition(CGPointMake(x, y));
  posVar_.x = f("sourcePositionVariancex");
  posVar_.y = f("sourcePositionVariancey");
  startSpin_ = f("rotationStart");
  startSpinVar_ = f("rotationStartVariance");
  endSpin_ = f("rotationEnd");
  endSpinVar_ = f("rotationEndVariance");

  // Other versions leave the scale fields at their zero defaults.
  if (dict["version"].intValue() == 2) {
    startScale_ = f("startScale");
    startScaleVar_ = f("startScaleVar");
    endScale_ = f("endScale");
    endScaleVar_ = f("endScaleVar");
  }

  emitterMode_ = i("emitterType");
  if (emitterMode_ == kCCParticleModeGravity) {
    mode_.A.gravity = CGPointMake(f("gravityx"), f("gravityy"));
    mode_.A.speed = f("speed");
    mode_.A.speedVar = f("speedVariance");
    mode_.A.radialAccel = f("radialAcceleration");
    mode_.A.radialAccelVar = f("radialAccelVariance");
    mode_.A.tangentialAccel = f("tangentialAcceleration");
    mode_.A.tangentialAccelVar = f("tangentialAccelVariance");
  } else if (emitterMode_ == kCCParticleModeRadius) {
    // The file's maximum radius is the start radius and its minimum the end radius; the end
    // variance is always 0.
    mode_.B.startRadius = f("maxRadius");
    mode_.B.startRadiusVar = f("maxRadiusVariance");
    mode_.B.endRadius = f("minRadius");
    mode_.B.endRadiusVar = 0;
    mode_.B.rotatePerSecond = f("rotatePerSecond");
    mode_.B.rotatePerSecondVar = f("rotatePerSecondVariance");
  } else {
    // Any type other than the two modes is refused after the update was already scheduled, hence
    // abandonConstruction.
    os::log("Invalid emitterType in config file (%lld)", static_cast<long long>(emitterMode_));
    return abandonConstruction();
  }

  life_ = f("particleLifespan");
  lifeVar_ = f("particleLifespanVariance");
  // Births balance deaths: 100 particles living 2 s give 50 per second. A lifespan of 0 gives an
  // infinite rate, so update's interval is 0 and each step with time fills the system to its
  // limit.
  emissionRate_ = static_cast<float>(totalParticles_) / life_;

  // Through a batch node the node's texture is used.
  if (batchNode_) return true;
  // abandonConstruction answers false, so a texture failure unschedules and refuses.
  return loadTexture(dict) || abandonConstruction();
}

bool CCParticleSystem::abandonConstruction() {
  // Undoes scheduleUpdateWithPriority from initWithTotalParticles.
  unscheduleUpdate();
  return false;
}

CCTexture2D* CCParticleSystem::textureFromDictionary(const os::Value& dict, const char* prefix) {
  CCTextureCache* cache = CCTextureCache::sharedTextureCache();
  // A non-string name is treated as empty.
  const std::string name = dict["textureFileName"].isString() ? dict["textureFileName"].string() : std::string();
  // A name that leaves the bundle is never opened; it may still key embedded data decoded before.
  CCTexture2D* texture = nullptr;
  // Only bundle-relative names may reach addImage and a file; others are only looked up in the
  // cache, where embedded data decoded earlier was stored under that name. An empty name skips
  // both.
  if (isBundleRelativeName(name)) {
    texture = cache->addImage(name);
  } else if (!name.empty()) {
    texture = cache->textureForKey(name);
  }
  if (texture) return texture;

  const os::Value& data = dict["textureImageData"];
  // The size bound keeps the uint32 cast below from truncating.
  if (!data.isString() || data.string().size() > UINT32_MAX) {
    os::log("%s: Couldn't load texture", prefix);
    return nullptr;
  }
  const std::string& text = data.string();
  unsigned char* decoded = nullptr;
  const uint32_t decodedLength = base64DecodeAlloc(reinterpret_cast<const unsigned char*>(text.data()),
                                                   static_cast<uint32_t>(text.size()), &decoded);
  if (!decoded || decodedLength == 0) {
    // free on a null pointer does nothing, so both failures share this path.
    free(decoded);
    os::log("%s: error decoding textureImageData", prefix);
    return nullptr;
  }
  unsigned char* inflated = nullptr;
  const uint32_t inflatedLength = ccInflateBuffer(decoded, decodedLength, &inflated);
  // The decoded buffer is released whatever inflation gives.
  free(decoded);
  if (!inflated || inflatedLength == 0) {
    free(inflated);
    os::log("%s: error ungzipping textureImageData", prefix);
    return nullptr;
  }
  os::Image* image = os::Image::imageWithData(inflated, inflatedLength);
  // The inflated bytes are released once the image exists, whether or not it does.
  free(inflated);
  if (!image) return nullptr;
  return cache->addCGImage(image, name);
}

bool CCParticleSystem::loadTexture(const os::Value& dict) {
  CCTexture2D* texture = textureFromDictionary(dict, "CCParticleSystem");
  if (!texture) {
    os::log("CCParticleSystem: error loading the texture");
    return false;
  }
  setTexture(texture);
  return true;
}

bool CCParticleSystem::initWithTotalParticles(uint64_t numberOfParticles) {
  if (!CCNode::init()) return false;
  size_t bytes = 0;
  // The product is checked for overflow before calloc; a count of 0 still allocates one record so
  // particles_ is non-null.
  if (__builtin_mul_overflow(numberOfParticles, sizeof(sCCParticle), &bytes) ||
      !(particles_ = static_cast<sCCParticle*>(calloc(numberOfParticles ? numberOfParticles : 1,
                                                      sizeof(sCCParticle))))) {
    os::log("Particle system: not enough memory");
    return false;
  }
  totalParticles_ = numberOfParticles;
  allocatedParticles_ = numberOfParticles;
  if (batchNode_) {
    // Slot i starts on quad i; useBatchNode sets the same mapping when attached later.
    for (uint64_t i = 0; i < allocatedParticles_; ++i) particles_[i].atlasIndex = i;
  }
  active_ = true;
  // The defaults overwrite anything set before this call.
  blendFunc_ = ccBlendFunc{CC_BLEND_SRC, CC_BLEND_DST};
  positionType_ = kCCPositionTypeFree;
  emitterMode_ = kCCParticleModeGravity;
  autoRemoveOnFinish_ = false;
  useAnimation_ = false;
  animationType_ = kCCParticleAnimationTypeLoop;
  scheduleUpdateWithPriority(1);
  return true;
}

CCParticleSystem::~CCParticleSystem() {
  free(particles_);
  delete[] animationFrameData_;
}

std::string CCParticleSystem::description() const {
  return os::format("<%s = %08X | Tag = %i>", ccClassName(this).c_str(), ccAddress(this), static_cast<int>(tag_));
}

// ---- Emission and the step

bool CCParticleSystem::isFull() const { return particleCount_ >= totalParticles_; }

void CCParticleSystem::setTotalParticles(uint64_t v) {
  // Live particles above a lowered limit keep living; isFull then holds and nothing is emitted
  // until enough have died.
  totalParticles_ = std::min(v, allocatedParticles_);
  noteSceneChange();
}

bool CCParticleSystem::addParticle() {
  if (isFull()) return false;
  // particleCount_ is the first free slot.
  initParticle(&particles_[particleCount_]);
  ++particleCount_;
  return true;
}

void CCParticleSystem::initParticle(sCCParticle* p) {
  // Multiplying points by this factor gives pixels.
  const double csf = CC_CONTENT_SCALE_FACTOR();

  // Random draws, in order: life, position x and y, start RGBA, end RGBA, start size, end size
  // unless marked equal, start and end spin, angle, then the mode's draws, then a random frame. A
  // life of 0 makes the deltas infinite or NaN, but with dt >= 0 the particle fails timeToLive > 0
  // on its first step and is never drawn.
  p->timeToLive = std::max(0.0f, life_ + lifeVar_ * randomMinus1To1());

  // Born around sourcePosition_ in the emitter's space, in pixels.
  p->position.x = (sourcePosition_.x + posVar_.x * randomMinus1To1()) * csf;
  p->position.y = (sourcePosition_.y + posVar_.y * randomMinus1To1()) * csf;

  ccColor4F start, end;
  start.r = clamp01(startColor_.r + startColorVar_.r * randomMinus1To1());
  start.g = clamp01(startColor_.g + startColorVar_.g * randomMinus1To1());
  start.b = clamp01(startColor_.b + startColorVar_.b * randomMinus1To1());
  start.a = clamp01(startColor_.a + startColorVar_.a * randomMinus1To1());
  end.r = clamp01(endColor_.r + endColorVar_.r * randomMinus1To1());
  end.g = clamp01(endColor_.g + endColorVar_.g * randomMinus1To1());
  end.b = clamp01(endColor_.b + endColorVar_.b * randomMinus1To1());
  end.a = clamp01(endColor_.a + endColorVar_.a * randomMinus1To1());
  p->color = start;
  // Rates per second, so the colour reaches the end colour as timeToLive reaches 0.
  p->deltaColor.r = (end.r - start.r) / p->timeToLive;
  p->deltaColor.g = (end.g - start.g) / p->timeToLive;
  p->deltaColor.b = (end.b - start.b) / p->timeToLive;
  p->deltaColor.a = (end.a - start.a) / p->timeToLive;

  // Sizes: pixels, or factors of the frame size when frames play.
  const float sizeScale = useAnimation_ ? 1.0f : static_cast<float>(csf);
  const float startSize = useAnimation_ ? startScale_ : startSize_;
  const float startSizeVar = useAnimation_ ? startScaleVar_ : startSizeVar_;
  const float endSize = useAnimation_ ? endScale_ : endSize_;
  const float endSizeVar = useAnimation_ ? endScaleVar_ : endSizeVar_;
  const float startS = std::max(0.0f, startSize + startSizeVar * randomMinus1To1()) * sizeScale;
  p->size = startS;
  // The end size draw is skipped on the marker, which shifts every later draw.
  if (endSize == kCCParticleStartSizeEqualToEndSize) {
    p->deltaSize = 0;
  } else {
    const float endS = std::max(0.0f, endSize + endSizeVar * randomMinus1To1()) * sizeScale;
    p->deltaSize = (endS - startS) / p->timeToLive;
  }

  const float startSpin = startSpin_ + startSpinVar_ * randomMinus1To1();
  const float endSpin = endSpin_ + endSpinVar_ * randomMinus1To1();
  p->rotation = startSpin;
  p->deltaRotation = (endSpin - startSpin) / p->timeToLive;

  // Grouped needs no start position: update applies no correction for it.
  if (positionType_ == kCCPositionTypeFree) {
    p->startPosition = scaled(convertToWorldSpace(CGPointZero), csf);
  } else if (positionType_ == kCCPositionTypeRelative) {
    p->startPosition = scaled(position_, csf);
  }

  const float a = (angle_ + angleVar_ * randomMinus1To1()) * kCCDegreesToRadians;

  if (emitterMode_ == kCCParticleModeRadius) {
    const float startRadius = mode_.B.startRadius + mode_.B.startRadiusVar * randomMinus1To1();
    // Drawn even when the marker applies, unlike the end size draw.
    const float endRadius = mode_.B.endRadius + mode_.B.endRadiusVar * randomMinus1To1();
    p->mode.B.radius = startRadius * static_cast<float>(csf);
    // The marker test is on the configured end radius, not the drawn one.
    if (mode_.B.endRadius == kCCParticleStartRadiusEqualToEndRadius) {
      p->mode.B.deltaRadius = 0;
    } else {
      // Example: start 100, end 0, factor 1, life 2 s gives -50 pixels per second.
      p->mode.B.deltaRadius = (endRadius * static_cast<float>(csf) - p->mode.B.radius) / p->timeToLive;
    }
    p->mode.B.angle = a;
    p->mode.B.angularVelocity =
        (mode_.B.rotatePerSecond + mode_.B.rotatePerSecondVar * randomMinus1To1()) * kCCDegreesToRadians;
  } else {
    const float v = (mode_.A.speed + mode_.A.speedVar * randomMinus1To1()) * static_cast<float>(csf);
    // Example: angle 90 degrees and speed 10 give a direction of about (0, 10).
    p->mode.A.direction = CGPointMake(std::cos(a) * v, std::sin(a) * v);
    p->mode.A.radialAccel =
        (mode_.A.radialAccel + mode_.A.radialAccelVar * randomMinus1To1()) * static_cast<float>(csf);
    p->mode.A.tangentialAccel =
        (mode_.A.tangentialAccel + mode_.A.tangentialAccelVar * randomMinus1To1()) * static_cast<float>(csf);
  }

  p->z = vertexZ_;

  // frameDue 0 means the first animated step advances at once.
  if (useAnimation_) {
    p->frameTime = 0;
    p->frameDue = 0;
    p->frameIndex = 0;
    if (animationType_ == kCCParticleAnimationTypeRandomLoop ||
        animationType_ == kCCParticleAnimationTypeRandomStill) {
      const float last = static_cast<float>(totalFrameCount_ - 1);
      // Rounding r × (n - 1): with n = 4, frames 0 and 3 each get a sixth of the draws, frames 1
      // and 2 a third each.
      p->frameIndex = static_cast<uint64_t>(std::lround(random0To1() * last));
    }
  }
}

// emitCounter_ is zeroed so a later resetSystem starts without banked births.
void CCParticleSystem::stopSystem() {
  active_ = false;
  elapsed_ = duration_;
  emitCounter_ = 0;
}

void CCParticleSystem::resetSystem() {
  active_ = true;
  elapsed_ = 0;
  // timeToLive 0 makes every live record fail the timeToLive > 0 test in the next step.
  for (particleIdx_ = 0; particleIdx_ < particleCount_; ++particleIdx_) particles_[particleIdx_].timeToLive = 0;
}

void CCParticleSystem::stepFrame(sCCParticle* p, float dt) const {
  const uint64_t n = totalFrameCount_;
  // A random still frame never changes after birth.
  if (animationType_ == kCCParticleAnimationTypeRandomStill) return;
  const bool once = animationType_ == kCCParticleAnimationTypeOnce;
  if (framesWithoutTime_) {
    // Frames without time: one frame a step, as a frame animation action shows them.
    if (once) {
      // Index n marks a finished once animation; it stays there.
      if (p->frameIndex < n) ++p->frameIndex;
    } else {
      p->frameIndex = p->frameIndex + 1 >= n ? 0 : p->frameIndex + 1;
    }
    return;
  }
  if (once) {
    if (p->frameIndex >= n) return;
    p->frameTime += dt;
    // frameDue accumulates the delays, so one long step may advance several frames.
    while (p->frameTime >= p->frameDue) {
      if (++p->frameIndex >= n) {
        p->frameIndex = n;
        return;
      }
      p->frameDue += animationFrameData_[p->frameIndex].delay;
    }
    return;
  }
  p->frameTime += dt;
  // Whole cycles go first: every run of n frames takes one cycle's time, so what is left of the time modulo the
  // cycle ends on the same frame, and a step longer than a cycle neither freezes the frames nor lets the time grow.
  const float gap = p->frameTime - p->frameDue;
  // Example: a cycle of 0.3 s, frameDue 0.2 and frameTime 1.05 give a gap of 0.85, reduced to
  // 0.25, so frameTime becomes 0.45.
  if (cycleDelay_ > 0 && gap >= cycleDelay_) p->frameTime = p->frameDue + std::fmod(gap, cycleDelay_);
  // Less than a cycle is left; the bound only stops delays that do not add up (negative ones) from looping on.
  for (uint64_t advanced = 0; p->frameTime >= p->frameDue && advanced < 2 * n; ++advanced) {
    if (++p->frameIndex >= n) {
      p->frameIndex = 0;
      // On wrap the cycle's elapsed time is removed and due times restart from 0.
      p->frameTime -= p->frameDue;
      p->frameDue = 0;
    }
    p->frameDue += animationFrameData_[p->frameIndex].delay;
  }
}

void CCParticleSystem::update(float dt) {
  // Removing itself from its parent may drop the last reference: keep the system until the step returns.
  os::Ref<CCParticleSystem> keepAlive(this);

  if (active_ && emissionRate_ != 0) {
    const float rate = 1.0f / emissionRate_;
    // Time is banked only while below the limit, so a full system does not burst when room
    // appears.
    if (particleCount_ < totalParticles_) emitCounter_ += dt;
    // Example: 50 per second gives an interval of 0.02; a dt of 0.05 gives two births and leaves
    // 0.01, as the test is strict.
    while (particleCount_ < totalParticles_ && emitCounter_ > rate) {
      addParticle();
      emitCounter_ -= rate;
    }
    elapsed_ += dt;
    // Emission of this step happens before the stop, so the last step may still add particles.
    if (duration_ != kCCParticleDurationInfinity && duration_ < elapsed_) stopSystem();
  }

  particleIdx_ = 0;
  const double csf = CC_CONTENT_SCALE_FACTOR();
  // Grouped leaves this at zero; it is computed once per step, not per particle.
  CGPoint currentPosition = CGPointZero;
  if (positionType_ == kCCPositionTypeFree) {
    currentPosition = scaled(convertToWorldSpace(CGPointZero), csf);
  } else if (positionType_ == kCCPositionTypeRelative) {
    currentPosition = scaled(position_, csf);
  }

  if (visible_) {
    while (particleIdx_ < particleCount_) {
      sCCParticle* p = &particles_[particleIdx_];
      p->timeToLive -= dt;
      // A record dies when its time is no longer above 0.
      if (p->timeToLive > 0) {
        if (useAnimation_) stepFrame(p, dt);

        if (emitterMode_ == kCCParticleModeGravity) {
          CGPoint radial = CGPointZero;
          // A particle at the emitter's origin gets no radial or tangential push, as a zero vector
          // cannot be normalised.
          if (p->position.x != 0 || p->position.y != 0) radial = ccPointNormalize(p->position);
          // The radial unit vector turned 90 degrees counter-clockwise.
          CGPoint tangential = CGPointMake(-radial.y, radial.x);
          radial = scaled(radial, p->mode.A.radialAccel);
          tangential = scaled(tangential, p->mode.A.tangentialAccel);
          CGPoint accel = CGPointMake(radial.x + tangential.x + mode_.A.gravity.x,
                                      radial.y + tangential.y + mode_.A.gravity.y);
          accel = scaled(accel, dt);
          // Velocity is updated before position, so this step's acceleration already moves the
          // particle.
          p->mode.A.direction.x += accel.x;
          p->mode.A.direction.y += accel.y;
          p->position.x += p->mode.A.direction.x * dt;
          p->position.y += p->mode.A.direction.y * dt;
        } else {
          p->mode.B.angle += p->mode.B.angularVelocity * dt;
          p->mode.B.radius += p->mode.B.deltaRadius * dt;
          // Position is rebuilt from angle and radius each step: angle 0 and radius 10 give (-10,
          // 0).
          p->position.x = -std::cos(p->mode.B.angle) * p->mode.B.radius;
          p->position.y = -std::sin(p->mode.B.angle) * p->mode.B.radius;
        }

        p->color.r += p->deltaColor.r * dt;
        p->color.g += p->deltaColor.g * dt;
        p->color.b += p->deltaColor.b * dt;
        p->color.a += p->deltaColor.a * dt;
        // Size never goes below 0; colours are not clamped.
        p->size = std::max(0.0f, p->size + p->deltaSize * dt);
        p->rotation += p->deltaRotation * dt;

        CGPoint newPosition = p->position;
        if (positionType_ == kCCPositionTypeFree || positionType_ == kCCPositionTypeRelative) {
          // Example: born with the emitter at x 100, now at 150, the particle is drawn 50 pixels
          // left in the emitter's space, so it stays put on screen.
          newPosition.x -= currentPosition.x - p->startPosition.x;
          newPosition.y -= currentPosition.y - p->startPosition.y;
        }
        if (useBatchNode_) {
          // Through a batch the node's own pixel position is added to the drawing position.
          newPosition.x += positionInPixels_.x;
          newPosition.y += positionInPixels_.y;
        }
        // Refreshed each step so a changed vertex z reaches live particles.
        p->z = vertexZ_;
        updateQuadWithParticle(p, newPosition);
        ++particleIdx_;
      } else {
        // Death: the last live record takes the slot, and the slot's quad index moves to the freed last slot,
        // so the indices stay a permutation and every slot keeps a quad of its own.
        const uint64_t currentIndex = p->atlasIndex;
        const uint64_t last = particleCount_ - 1;
        // particleIdx_ is not advanced, so the moved record is stepped in this same pass.
        if (particleIdx_ != last) particles_[particleIdx_] = particles_[last];
        // Example: count 3 and slot 0 dies: slot 2 moves in with its quad index 2, slot 2 takes
        // index 0, and the batch is told about its quad at atlasIndex_ + 0.
        if (useBatchNode_ && batchNode_) batchNode_->disableParticle(atlasIndex_ + currentIndex);
        particles_[last].atlasIndex = currentIndex;
        --particleCount_;
        if (particleCount_ == 0 && autoRemoveOnFinish_) {
          unscheduleUpdate();
          // The return skips postStep; keepAlive keeps this valid until then.
          if (parent_) parent_->removeChild(this, true);
          return;
        }
      }
    }
  }

  // Runs even when invisible; a batch-drawn system has no postStep.
  if (!useBatchNode_) postStep();
}

// A step of 0: only records already at 0 die; the rest are redrawn at the emitter's current
// position.
void CCParticleSystem::updateWithNoTime() { update(0); }

// The base renderer draws nothing; subclasses override.
void CCParticleSystem::updateQuadWithParticle(sCCParticle*, CGPoint) {}

void CCParticleSystem::postStep() {}

// ---- Batch hooks

void CCParticleSystem::useBatchNode(CCParticleBatchNode* batchNode) {
  batchNode_ = batchNode;
  useBatchNode_ = true;
  // Resets every slot to its own quad, live or not.
  for (uint64_t i = 0; i < allocatedParticles_; ++i) particles_[i].atlasIndex = i;
}

// The batch pointer stays; deaths notify the batch only while useBatchNode_ and batchNode_ are
// both set.
void CCParticleSystem::useSelfRender() { useBatchNode_ = false; }

void CCParticleSystem::batchNodeInitialization() {}

// useBatchNode_ is left as it is.
void CCParticleSystem::forgetBatchNode() { batchNode_ = nullptr; }

// ---- Texture and blending

void CCParticleSystem::setTexture(CCTexture2D* texture) {
  texture_ = texture;
  noteSceneChange();
  // A non-premultiplied texture needs straight alpha, but only a still-default pair is replaced,
  // so a chosen blend survives.
  if (texture && !texture->hasPremultipliedAlpha() && blendFunc_.src == CC_BLEND_SRC &&
      blendFunc_.dst == CC_BLEND_DST) {
    blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  }
}

bool CCParticleSystem::blendAdditive() const {
  // Additive means source alpha added onto the destination.
  return blendFunc_.src == GL_SRC_ALPHA && blendFunc_.dst == GL_ONE;
}

void CCParticleSystem::setBlendAdditive(bool additive) {
  noteSceneChange();
  if (additive) {
    blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE};
  } else if (texture_ && !texture_->hasPremultipliedAlpha()) {
    blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  } else {
    blendFunc_ = ccBlendFunc{CC_BLEND_SRC, CC_BLEND_DST};
  }
}

// ---- Mode properties

#define GRAVITY_PROPERTY(type, getter, setter, field)                                 \
  type CCParticleSystem::getter() const {                                            \
    CCAssert(emitterMode_ == kCCParticleModeGravity, "Particle Mode should be Gravity"); \
    return mode_.A.field;                                                            \
  }                                                                                  \
  void CCParticleSystem::setter(type v) {                                            \
    CCAssert(emitterMode_ == kCCParticleModeGravity, "Particle Mode should be Gravity"); \
    mode_.A.field = v;                                                               \
    noteSceneChange();                                                               \
  }
// mode_ is a union, so a radius setter writes the same bytes the gravity fields use; the assertion
// guards the mode.
#define RADIUS_PROPERTY(getter, setter, field)                                     \
  float CCParticleSystem::getter() const {                                         \
    CCAssert(emitterMode_ == kCCParticleModeRadius, "Particle Mode should be Radius"); \
    return mode_.B.field;                                                          \
  }                                                                                \
  void CCParticleSystem::setter(float v) {                                         \
    CCAssert(emitterMode_ == kCCParticleModeRadius, "Particle Mode should be Radius"); \
    mode_.B.field = v;                                                             \
    noteSceneChange();                                                             \
  }

// Each line defines a checked getter and a setter that marks the scene changed.
GRAVITY_PROPERTY(CGPoint, gravity, setGravity, gravity)
GRAVITY_PROPERTY(float, speed, setSpeed, speed)
GRAVITY_PROPERTY(float, speedVar, setSpeedVar, speedVar)
GRAVITY_PROPERTY(float, tangentialAccel, setTangentialAccel, tangentialAccel)
GRAVITY_PROPERTY(float, tangentialAccelVar, setTangentialAccelVar, tangentialAccelVar)
GRAVITY_PROPERTY(float, radialAccel, setRadialAccel, radialAccel)
GRAVITY_PROPERTY(float, radialAccelVar, setRadialAccelVar, radialAccelVar)
RADIUS_PROPERTY(startRadius, setStartRadius, startRadius)
RADIUS_PROPERTY(startRadiusVar, setStartRadiusVar, startRadiusVar)
RADIUS_PROPERTY(endRadius, setEndRadius, endRadius)
RADIUS_PROPERTY(endRadiusVar, setEndRadiusVar, endRadiusVar)
RADIUS_PROPERTY(rotatePerSecond, setRotatePerSecond, rotatePerSecond)
RADIUS_PROPERTY(rotatePerSecondVar, setRotatePerSecondVar, rotatePerSecondVar)

#undef GRAVITY_PROPERTY
#undef RADIUS_PROPERTY
