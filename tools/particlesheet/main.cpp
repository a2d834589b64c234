// Contact sheets of the particle emitters, for a look by eye: each of the eleven ready-made emitters on the
// default phone (320 x 568 points at scale 2), seeded and stepped at 1/60 s, after 0.5, 1, 2 and 20 s (one column an
// emitter, one row a time; the last row shows snow that has fallen a while), each frame a quarter of its size), and a
// batch node drawing three emitters at once after 1 s. Headless; reads "fire.png" from the bundle.
//   build/vardle_particle_sheet [OUTPUT_DIR] [BUNDLE_DIR]
// writes OUTPUT_DIR/particles-presets.png and OUTPUT_DIR/particles-batch.png.

#include <GLES/gl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/effects/CCParticleBatchNode.h"
#include "engine/effects/CCParticleExamples.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/app/StartEnvironment.h"
#include "os/display/GLContext.h"
#include "os/foundation/Device.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"

namespace {

constexpr int kWide = 640, kHigh = 1136, kShrink = 4;

// Draws the node over a dark blue background as the frame does, and reads the surface back.
os::PixelImage frame(os::GLContext& gl, CCNode* node) {
  glViewport(0, 0, kWide, kHigh);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, kWide, 0, kHigh, -1024, 1024);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glClearColor(0.05f, 0.07f, 0.15f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  node->visit();
  return gl.readPixels();
}

// Pastes the frame, shrunk by averaging kShrink × kShrink blocks, at (x, y) of the sheet.
void paste(os::PixelImage& sheet, const os::PixelImage& shot, int x0, int y0) {
  for (int y = 0; y < shot.height / kShrink; ++y) {
    for (int x = 0; x < shot.width / kShrink; ++x) {
      int sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < kShrink; ++dy) {
        for (int dx = 0; dx < kShrink; ++dx) {
          const uint8_t* p = shot.pixel(x * kShrink + dx, y * kShrink + dy);
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      uint8_t* q = sheet.rgba.data() + (static_cast<size_t>(y0 + y) * sheet.width + x0 + x) * 4;
      for (int c = 0; c < 4; ++c) q[c] = static_cast<uint8_t>(sum[c] / (kShrink * kShrink));
    }
  }
}

void steps(CCNode* root, double seconds, double& done) {
  for (; done + 1e-9 < seconds; done += 1.0 / 60) {
    for (os::Object* child : *root->children()) {
      auto* node = static_cast<CCNode*>(child);
      if (node->children()) {
        for (os::Object* system : *node->children()) static_cast<CCParticleSystem*>(system)->update(1.0f / 60);
      } else {
        static_cast<CCParticleSystem*>(node)->update(1.0f / 60);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  os::setStartEnvironment(true);  // before any thread
  std::unique_ptr<os::GLContext> gl = os::GLContext::createHeadless(kWide, kHigh);
  if (!gl) {
    std::fprintf(stderr, "no headless GL\n");
    return 1;
  }
  os::setBundleDirectory(argc > 2 ? argv[2] : VARDLE_BUNDLE_DIR);
  os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
  CCDirector* director = CCDirector::sharedDirector();
  director->reshapeProjection(CGSizeMake(320, 568));
  director->setContentScaleFactor(2);

  using Maker = std::function<CCParticleSystemQuad*()>;
  const std::vector<std::pair<const char*, Maker>> presets = {
      {"fireworks", [] { return CCParticleFireworks::node(); }}, {"fire", [] { return CCParticleFire::node(); }},
      {"sun", [] { return CCParticleSun::node(); }},             {"galaxy", [] { return CCParticleGalaxy::node(); }},
      {"flower", [] { return CCParticleFlower::node(); }},       {"meteor", [] { return CCParticleMeteor::node(); }},
      {"spiral", [] { return CCParticleSpiral::node(); }},
      {"explosion", [] { return CCParticleExplosion::node(); }},
      {"smoke", [] { return CCParticleSmoke::node(); }},         {"snow", [] { return CCParticleSnow::node(); }},
      {"rain", [] { return CCParticleRain::node(); }},
  };
  const double times[] = {0.5, 1, 2, 20};
  constexpr int kRows = 4;
  const int cellW = kWide / kShrink, cellH = kHigh / kShrink, gap = 4;

  os::PixelImage sheet;
  sheet.width = static_cast<int>(presets.size()) * (cellW + gap) - gap;
  sheet.height = kRows * (cellH + gap) - gap;
  sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 255);
  for (size_t i = 0; i < presets.size(); ++i) {
    os::AutoreleasePool pool;
    srandom(35);
    CCNode* root = CCNode::node();
    root->addChild(presets[i].second());
    double done = 0;
    for (int row = 0; row < kRows; ++row) {
      steps(root, times[row], done);
      paste(sheet, frame(*gl, root), static_cast<int>(i) * (cellW + gap), row * (cellH + gap));
    }
    std::printf("column %zu: %s\n", i + 1, presets[i].first);
  }
  os::writePNG(out + "/particles-presets.png", sheet);

  {
    os::AutoreleasePool pool;
    srandom(35);
    CCNode* root = CCNode::node();
    // The three are additive emitters; the batch node draws them all with its own (additive) blending.
    CCParticleBatchNode* batch = CCParticleBatchNode::particleBatchNodeWithTexture(
        CCTextureCache::sharedTextureCache()->addImage("fire.png"), 1000, true, true);
    root->addChild(batch);
    CCParticleSystemQuad* fire = CCParticleFire::node();
    CCParticleSystemQuad* galaxy = CCParticleGalaxy::node();
    galaxy->setPosition(CGPointMake(100, 420));
    CCParticleSystemQuad* sun = CCParticleSun::node();
    sun->setPosition(CGPointMake(220, 300));
    batch->addChild(fire, 0, 0);
    batch->addChild(galaxy, 1, 0);
    batch->addChild(sun, 2, 0);
    double done = 0;
    steps(root, 1, done);
    os::writePNG(out + "/particles-batch.png", frame(*gl, root));
  }
  std::printf("wrote %s/particles-presets.png and %s/particles-batch.png\n", out.c_str(), out.c_str());
  return 0;
}
