// Draws every grid effect and every grid or page-turn transition at progress 0, 0.25, 0.5, 0.75 and 1 on the
// default phone (320 x 568 points at scale 2: 640 x 1136 pixels) over the title background, and writes contact
// sheets: one row per effect, the five moments left to right, each frame a quarter of its size.
//   vardle_effectsheet [OUTPUT_DIR [NAME]]      (default: the current folder)
// Prints the path of each sheet and the order of its rows. With a NAME (a row's name, such as CCLens3D) its five
// frames are also written at full size, as NAME-1.png to NAME-5.png.

#include <GLES/gl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/CCTransition.h"
#include "engine/CCTransitionPageTurn.h"
#include "engine/effects/CCActionGrid3D.h"
#include "engine/effects/CCActionTiledGrid.h"
#include "engine/graphics/CCSprite.h"
#include "os/app/StartEnvironment.h"
#include "os/display/GLContext.h"
#include "os/foundation/Clock.h"

namespace {

// The frame size is the default phone's 320 x 568 points at scale 2. With kShrink 4, each frame on
// a sheet is 160 x 284 pixels.
constexpr int kWidth = 640, kHeight = 1136, kShrink = 4;
// These are the five progress values of each row. writeSheet's width (5 frames, 6 gaps) and
// transitionRow's five reads at 0.25 s steps both depend on there being exactly five.
constexpr float kMoments[] = {0, 0.25f, 0.5f, 0.75f, 1};

// Holds one sheet row: its printed name and its frames, in the order of kMoments.
struct Row {
  std::string name;
  std::vector<os::PixelImage> frames;
};

CCDirector* director() { return CCDirector::sharedDirector(); }

// The title background filling the window.
CCNode* titleBackground() {
  CCSprite* bg = CCSprite::spriteWithFile("titlebg-568h.png");
  // When the image cannot be loaded, a solid purple layer stands in, so the row still has
  // something for the effect to move.
  if (!bg) return CCLayerColor::layerWithColor(ccc4(90, 60, 140, 255));
  const CGSize win = director()->winSize();
  // Each axis is scaled on its own, so the image fills the window exactly even if its aspect
  // differs from 320 x 568.
  bg->setScaleX(static_cast<float>(win.width / bg->contentSize().width));
  bg->setScaleY(static_cast<float>(win.height / bg->contentSize().height));
  // The anchor moves to the origin so the scaled image covers the window from (0, 0) rather than
  // being placed around its position.
  bg->setAnchorPoint(CGPointZero);
  return bg;
}

// The scene a transition goes to: a plain teal page with a lighter band, so both scenes are told apart.
CCScene* incomingScene() {
  CCScene* scene = CCScene::node();
  scene->addChild(CCLayerColor::layerWithColor(ccc4(20, 120, 120, 255)));
  // The band is 320 x 80 points. At y 244 it spans 244 to 324, which centres it on the window's
  // middle line at 284.
  CCLayerColor* band = CCLayerColor::layerWithColor(ccc4(230, 230, 200, 255), 320, 80);
  band->setPosition(CGPointMake(0, 244));
  scene->addChild(band);
  return scene;
}

// Visits the node directly instead of going through the director's scene loop. Effect rows can
// then be drawn without a running scene. The whole 640 x 1136 framebuffer is read back.
os::PixelImage drawScene(CCNode* scene) {
  // The 3D projection is set again on every draw, before clearing, so each frame starts from the
  // same view.
  director()->setProjection(kCCDirectorProjection3D);
  glClearColor(0, 0, 0, 1);
  // Colour and depth are both cleared, so nothing left from the previous frame shows through or
  // hides what is drawn.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Vertex, colour and texture arrays and texturing are switched on only around the visit. They
  // are switched off again so the state does not carry into the director's own drawing in
  // transitionRow.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
  scene->visit();
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  return os::readFramebuffer(0, 0, kWidth, kHeight);
}

// Each effect gets a fresh scene with the background inside a layer. The effect is set on the
// layer and stepped by hand, with no clock involved, so every frame is reproducible.
Row effectRow(const std::string& name, CCActionInterval* effect) {
  Row row{name, {}};
  CCScene* scene = CCScene::node();
  CCLayer* layer = CCLayer::node();
  layer->addChild(titleBackground());
  scene->addChild(layer);
  // startWithTarget must come before any update, because the effect needs its target to work on.
  effect->startWithTarget(layer);
  for (float t : kMoments) {
    // t is the fraction of the effect done: 0.25 draws it a quarter of the way through its
    // one-second run.
    effect->update(t);
    row.frames.push_back(drawScene(scene));
  }
  return row;
}

// Unlike effects, transitions are driven by the director and the fake clock. Their frames are
// whatever the director drew after the clock moved.
Row transitionRow(const std::string& name, os::FakeClock& clock,
                  const std::function<CCTransitionScene*(CCScene*)>& make) {
  Row row{name, {}};
  CCScene* from = CCScene::node();
  from->addChild(titleBackground());
  // For the first transition row no scene is running yet, so the starting scene is run. For later
  // rows it replaces the scene left over from the previous row.
  if (director()->runningScene()) {
    director()->replaceScene(from);
  } else {
    director()->runWithScene(from);
  }
  // A few draws come first, so the title scene is the one running when the transition is pushed.
  for (int i = 0; i < 3; ++i) director()->drawScene();
  director()->replaceScene(make(incomingScene()));
  director()->drawScene();  // the transition enters
  for (int k = 0; k < 5; ++k) {
    // The first read is taken without advancing the clock. Each later read adds 0.25 s, so a
    // one-second transition is seen at 0, 0.25, 0.5, 0.75 and 1, matching kMoments.
    if (k > 0) clock.advance(0.25);
    director()->drawScene();  // the first step shows progress 0, each later one a quarter more
    // The director has already drawn the frame, so only the read-back is needed here.
    row.frames.push_back(os::readFramebuffer(0, 0, kWidth, kHeight));
  }
  // These extra draws let the finished transition hand over to the incoming scene before the next
  // row replaces it.
  for (int i = 0; i < 3; ++i) director()->drawScene();
  return row;
}

// The rows side by side, each frame shrunk by averaging kShrink x kShrink blocks, 8 pixels apart.
bool writeSheet(const std::string& path, const std::vector<Row>& rows, const std::string& fullSize) {
  // Only the row named on the command line is written at full size. An empty name or one matching
  // no row writes nothing here.
  for (const Row& row : rows) {
    if (row.name != fullSize) continue;
    // The stem keeps the sheet's folder: "out/effects-tiled.png" becomes "out/CCLens3D". With no
    // '/' in the path, rfind gives npos, npos + 1 is 0, and the stem is the name alone.
    const std::string stem = path.substr(0, path.rfind('/') + 1) + row.name;
    for (size_t f = 0; f < row.frames.size(); ++f) os::writePNG(stem + "-" + std::to_string(f + 1) + ".png", row.frames[f]);
  }
  // The cells work out to fw 160 and fh 284. The sheet is 5 * 160 + 6 * 8 = 848 pixels wide, and
  // rows * 292 + 8 high: 2928 for ten rows.
  const int fw = kWidth / kShrink, fh = kHeight / kShrink, gap = 8;
  os::PixelImage sheet;
  sheet.width = 5 * fw + 6 * gap;
  sheet.height = static_cast<int32_t>(rows.size()) * (fh + gap) + gap;
  // Starting at 255 leaves the gaps white and opaque.
  sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 255);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t f = 0; f < rows[r].frames.size(); ++f) {
      const os::PixelImage& frame = rows[r].frames[f];
      // Frame f of row r starts at x = 8 + f * 168 and y = 8 + r * 292.
      const int ox = gap + static_cast<int>(f) * (fw + gap), oy = gap + static_cast<int>(r) * (fh + gap);
      for (int y = 0; y < fh; ++y) {
        for (int x = 0; x < fw; ++x) {
          int sum[4] = {0, 0, 0, 0};
          for (int dy = 0; dy < kShrink; ++dy) {
            for (int dx = 0; dx < kShrink; ++dx) {
              const uint8_t* p = frame.pixel(x * kShrink + dx, y * kShrink + dy);
              for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
          }
          uint8_t* out = sheet.rgba.data() + (static_cast<size_t>(oy + y) * sheet.width + ox + x) * 4;
          // Only red, green and blue are averaged over the 16 pixels. Alpha is forced to 255 so
          // the sheet is opaque whatever alpha the framebuffer held.
          for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(sum[c] / (kShrink * kShrink));
          out[3] = 255;
        }
      }
    }
  }
  // The sheet's path and row order are printed only after the file was written.
  if (!os::writePNG(path, sheet)) return false;
  std::printf("%s\n", path.c_str());
  for (size_t r = 0; r < rows.size(); ++r) std::printf("  row %zu: %s\n", r + 1, rows[r].name.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  const std::string fullSize = argc > 2 ? argv[2] : "";
  os::setStartEnvironment(true);  // before any thread
  // The headless surface has the frame's size, so readFramebuffer's 640 x 1136 read covers the
  // whole surface.
  std::unique_ptr<os::GLContext> gl = os::GLContext::createHeadless(kWidth, kHeight);
  if (!gl) {
    std::fprintf(stderr, "vardle_effectsheet: no headless GL context\n");
    return 1;
  }
  os::FakeClock clock(10);
  // With this as the main clock, the director's time comes from the fake clock, and transitionRow
  // can advance it exactly.
  os::setMainClock(&clock);
  // The pool collects the autoreleased scenes, layers and actions. Draining it between groups
  // frees what the finished rows made.
  os::AutoreleasePool pool;
  // A 320 x 568 point window at content scale 2 gives 640 x 1136 pixels, matching the surface and
  // the reads.
  director()->reshapeProjection(CGSizeMake(320, 568));
  director()->setContentScaleFactor(2);
  director()->setAlphaBlending(true);

  // The centre is the middle of the 320 x 568 point window.
  const CGPoint centre = CGPointMake(160, 284);
  std::vector<Row> grid3D = {
      effectRow("CCWaves3D", CCWaves3D::actionWithWaves(5, 40, {15, 25}, 1)),
      effectRow("CCFlipX3D", CCFlipX3D::actionWithDuration(1)),
      effectRow("CCFlipY3D", CCFlipY3D::actionWithDuration(1)),
      effectRow("CCLens3D", CCLens3D::actionWithPosition(centre, 400, {15, 25}, 1)),
      effectRow("CCRipple3D", CCRipple3D::actionWithPosition(centre, 500, 4, 160, {32, 48}, 1)),
      effectRow("CCShaky3D", CCShaky3D::actionWithRange(6, false, {15, 25}, 1)),
      effectRow("CCLiquid", CCLiquid::actionWithWaves(4, 20, {16, 24}, 1)),
      effectRow("CCWaves", CCWaves::actionWithWaves(4, 20, true, true, {16, 24}, 1)),
      effectRow("CCTwirl", CCTwirl::actionWithPosition(centre, 1, 2.5f, {12, 16}, 1)),
      effectRow("CCPageTurn3D", CCPageTurn3D::actionWithSize({12, 16}, 1)),
  };
  pool.drain();
  std::vector<Row> tiled = {
      effectRow("CCShakyTiles3D", CCShakyTiles3D::actionWithRange(6, false, {16, 24}, 1)),
      effectRow("CCShatteredTiles3D", CCShatteredTiles3D::actionWithRange(12, false, {16, 24}, 1)),
      effectRow("CCShuffleTiles", CCShuffleTiles::actionWithSeed(25, {16, 24}, 1)),
      effectRow("CCFadeOutTRTiles", CCFadeOutTRTiles::actionWithSize({16, 24}, 1)),
      effectRow("CCFadeOutBLTiles", CCFadeOutBLTiles::actionWithSize({16, 24}, 1)),
      effectRow("CCFadeOutUpTiles", CCFadeOutUpTiles::actionWithSize({16, 24}, 1)),
      effectRow("CCFadeOutDownTiles", CCFadeOutDownTiles::actionWithSize({16, 24}, 1)),
      effectRow("CCTurnOffTiles", CCTurnOffTiles::actionWithSeed(25, {16, 24}, 1)),
      effectRow("CCWavesTiles3D", CCWavesTiles3D::actionWithWaves(3, 120, {15, 10}, 1)),
      effectRow("CCJumpTiles3D", CCJumpTiles3D::actionWithJumps(1, 60, {15, 10}, 1)),
      effectRow("CCSplitRows", CCSplitRows::actionWithRows(9, 1)),
      effectRow("CCSplitCols", CCSplitCols::actionWithCols(9, 1)),
  };
  pool.drain();
  std::vector<Row> transitions = {
      transitionRow("CCTransitionTurnOffTiles", clock,
                    [](CCScene* s) { return CCTransitionTurnOffTiles::transitionWithDuration(1, s); }),
      transitionRow("CCTransitionSplitCols", clock,
                    [](CCScene* s) { return CCTransitionSplitCols::transitionWithDuration(1, s); }),
      transitionRow("CCTransitionSplitRows", clock,
                    [](CCScene* s) { return CCTransitionSplitRows::transitionWithDuration(1, s); }),
      transitionRow("CCTransitionFadeTR", clock,
                    [](CCScene* s) { return CCTransitionFadeTR::transitionWithDuration(1, s); }),
      transitionRow("CCTransitionFadeBL", clock,
                    [](CCScene* s) { return CCTransitionFadeBL::transitionWithDuration(1, s); }),
      transitionRow("CCTransitionFadeUp", clock,
                    [](CCScene* s) { return CCTransitionFadeUp::transitionWithDuration(1, s); }),
      transitionRow("CCTransitionFadeDown", clock,
                    [](CCScene* s) { return CCTransitionFadeDown::transitionWithDuration(1, s); }),
      transitionRow("CCTransitionPageTurn", clock,
                    [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, false); }),
      transitionRow("CCTransitionPageTurn backwards", clock,
                    [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, true); }),
  };
  // Because of &&, a failed write skips the later sheets and the program exits with 1.
  const bool written = writeSheet(out + "/effects-grid3d.png", grid3D, fullSize) &&
                       writeSheet(out + "/effects-tiled.png", tiled, fullSize) &&
                       writeSheet(out + "/effects-transitions.png", transitions, fullSize);
  // The director is ended before the pool is drained and the director purged. The main clock is
  // cleared last, because the fake clock is local to main and would otherwise be left pointing at
  // a destroyed object.
  director()->end();
  pool.drain();
  CCDirector::purgeSharedDirector();
  os::setMainClock(nullptr);
  return written ? 0 : 1;
}
