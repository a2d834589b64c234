/*
 * Builds scenes of tile maps in three orientations, a tile-map atlas, a streak behind a circling
 * node and a three-band parallax node. It draws them through the director into a 640 x 1136
 * headless context and saves each capture as a PNG. writeArt paints the tileset into the test
 * bundle and pattern fills the map layer with gids. The fake clock advances 1/60 s per frame, so
 * every run draws the same frames. The three map tests also check that tiles cover the screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/effects/CCMotionStreak.h"
#include "engine/effects/CCParallaxNode.h"
#include "engine/effects/CCTMXTiledMap.h"
#include "engine/effects/CCTileMapAtlas.h"
#include "engine/graphics/CCSprite.h"
#include "os/display/GLContext.h"
#include "os/foundation/Clock.h"
#include "tests/engine/effects/TileMapTestSupport.h"

namespace {

using namespace vardle::test;

// Frames of the default phone (320 x 568 points at scale 2) showing tile maps, a motion streak and a parallax
// node, drawn headless through the director and written as PNGs to the test's temporary folder for a look by eye.
class EffectsScreenshot : public SpriteTest {
 protected:
  // Skips the test when no headless context can be made; otherwise the director draws at 2 pixels
  // per point into a 320 x 568 point view.
  void SetUp() override {
    SpriteTest::SetUp();
    phone = os::GLContext::createHeadless(640, 1136);
    if (!phone) GTEST_SKIP() << "no headless GL";
    os::setMainClock(&clock);
    director()->reshapeProjection(CGSizeMake(320, 568));
    director()->setContentScaleFactor(2);
    director()->setProjection(kCCDirectorProjection2D);
    director()->setAlphaBlending(true);
  }
  // The director is ended only when SetUp made a context. The fixture's own context is made
  // current again once the phone context is gone.
  void TearDown() override {
    if (phone) director()->end();
    SpriteTest::TearDown();
    os::setMainClock(nullptr);
    phone.reset();
    if (gl) gl->makeCurrent();
  }
  static CCDirector* director() { return CCDirector::sharedDirector(); }
  void frame() {
    clock.advance(1.0 / 60);
    director()->drawScene();
  }
  // A failed write is only an expectation, so the capture is still returned for the caller to
  // check.
  os::PixelImage shoot(const std::string& name) {
    os::PixelImage shot = phone->readPixels();
    const std::string path = ::testing::TempDir() + "vardle-" + name + ".png";
    EXPECT_TRUE(os::writePNG(path, shot));
    std::printf("screenshot: %s\n", path.c_str());
    return shot;
  }
  // Tiles of 32 x 32 pixels in eight colours, each with a dark rim: squares, diamonds or hexagons.
  void writeArt(const std::string& name, const std::string& shape, int w, int h) {
    const double colours[8][3] = {{0.35, 0.7, 0.3}, {0.3, 0.55, 0.85}, {0.85, 0.75, 0.35}, {0.6, 0.4, 0.25},
                                  {0.8, 0.3, 0.3},  {0.5, 0.5, 0.55},  {0.9, 0.9, 0.9},   {0.2, 0.35, 0.2}};
    // Tile i lands at column i % 4 and row i / 4; for 32 x 32 tiles, tile 5 starts at (32, 32).
    os::Canvas canvas(CGSizeMake(4 * w, 2 * h));
    for (int i = 0; i < 8; ++i) {
      const double x = (i % 4) * w, y = (i / 4) * h;
      // The first pass fills the whole shape at 0.55 of the colour. The second pass, inset by 3,
      // fills it at full colour and leaves the dark rim.
      for (int pass = 0; pass < 2; ++pass) {
        const double inset = pass == 0 ? 0 : 3;
        const double shade = pass == 0 ? 0.55 : 1;
        canvas.setFillColor(colours[i][0] * shade, colours[i][1] * shade, colours[i][2] * shade, 1);
        canvas.saveState();
        canvas.translate(x + w / 2.0, y + h / 2.0);
        if (shape == "diamond") {
          // A square whose diagonal is w is turned 45° and squashed by h / w into a diamond w wide
          // and h tall; for 64 x 32 the side is about 45.3, less 4.2 on the inset pass.
          canvas.scaleBy(1, static_cast<double>(h) / w);
          canvas.rotate(M_PI / 4);
          const double side = w / std::sqrt(2.0) - inset * 1.4;
          canvas.fillRect(CGRectMake(-side / 2, -side / 2, side, side));
        } else if (shape == "hexagon") {
          for (int turn = 0; turn < 3; ++turn) {
            // Rotations accumulate, so the three rectangles stand at 0°, 60° and 120° about the
            // tile's centre.
            canvas.rotate(M_PI / 3 * (turn ? 1 : 0));
            const double r = h / 2.0 - inset;
            canvas.fillRect(CGRectMake(-r * 0.58, -r, r * 1.16, 2 * r));
          }
        } else {
          canvas.fillRect(CGRectMake(-w / 2.0 + inset, -h / 2.0 + inset, w - 2 * inset, h - 2 * inset));
        }
        canvas.restoreState();
      }
    }
    ASSERT_TRUE(canvas.writePNG((bundle->path() / name).string()));
  }
  // A layer of w x h cells in a pattern of rings, some cells empty.
  static std::vector<uint32_t> pattern(int w, int h, int salt) {
    std::vector<uint32_t> gids;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rings are two cells wide; salt shifts both the ring colours and which cells are empty.
        const int ring = static_cast<int>(std::hypot(x - w / 2.0, y - h / 2.0) / 2) + salt;
        // 0 leaves a cell empty; other cells get gids 1 to 8, the tileset's eight tiles from first
        // gid 1. On a 20 x 35 layer cell (10, 17) is in ring 0, but 7·10 + 3·17 = 121 is a
        // multiple of 11, so it stays empty.
        gids.push_back((x * 7 + y * 3 + salt) % 11 == 0 ? 0 : static_cast<uint32_t>(ring % 8 + 1));
      }
    }
    return gids;
  }
  void showMap(const std::string& orientation, const std::string& art, const std::string& shape, int w, int h,
               int tw, int th, const std::string& name) {
    writeArt(art, shape, tw, th);
    CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithXML(
        mapDocument(orientation, w, h, tw, th,
                    tilesetElement(art, 1, tw, th) + layerElement("ground", w, h, pattern(w, h, 0), "zlib")),
        "");
    ASSERT_NE(map, nullptr);
    const CGSize size = map->contentSize();
    map->setPosition(CGPointMake(std::floor((320 - size.width) / 2), std::floor((568 - size.height) / 2)));
    CCScene* scene = CCScene::node();
    scene->addChild(CCLayerColor::layerWithColor(ccc4(20, 24, 40, 255)));
    scene->addChild(map);
    director()->runWithScene(scene);
    frame();
    os::PixelImage shot = shoot(name);
    // Tiles cover much of the screen.
    int covered = 0;
    for (int y = 0; y < shot.height; y += 8) {
      // Samples every 8th pixel, 80 x 142 samples on 640 x 1136, and counts those whose blue
      // differs from the background's 40.
      for (int x = 0; x < shot.width; x += 8) covered += shot.pixel(x, y)[2] != 40 ? 1 : 0;
    }
    // More than a tenth of the samples, over 1136, must show tiles.
    EXPECT_GT(covered, 80 * 142 / 10) << name;
  }

  std::unique_ptr<os::GLContext> phone;
  os::FakeClock clock{100};
};

TEST_F(EffectsScreenshot, OrthogonalMap) { showMap("orthogonal", "squares.png", "square", 20, 35, 32, 32, "tmx-orthogonal"); }

TEST_F(EffectsScreenshot, IsometricMap) { showMap("isometric", "diamonds.png", "diamond", 10, 10, 64, 32, "tmx-isometric"); }

TEST_F(EffectsScreenshot, HexagonalMap) { showMap("hexagonal", "hexagons.png", "hexagon", 26, 36, 32, 32, "tmx-hexagonal"); }

TEST_F(EffectsScreenshot, TileMapAtlas) {
  writeArt("atlas.png", "square", 32, 32);
  std::vector<RGB> cells;
  for (int y = 0; y < 35; ++y) {
    for (int x = 0; x < 20; ++x) {
      // The first channel is 0 where the Manhattan distance d from (10, 17) is a multiple of 9,
      // else d % 7 + 1, so the centre gets 0 and d = 3 gets 4.
      const int d = std::abs(x - 10) + std::abs(y - 17);
      cells.push_back(RGB{static_cast<uint8_t>(d % 9 == 0 ? 0 : d % 7 + 1), 0, 0});
    }
  }
  writeFile(bundle->path() / "atlas.tga", tgaBytes(20, 35, cells, true));
  CCTileMapAtlas* atlas = CCTileMapAtlas::tileMapAtlasWithTileFile("atlas.png", "atlas.tga", 16, 16);
  ASSERT_NE(atlas, nullptr);
  CCScene* scene = CCScene::node();
  scene->addChild(CCLayerColor::layerWithColor(ccc4(20, 24, 40, 255)));
  scene->addChild(atlas);
  director()->runWithScene(scene);
  frame();
  shoot("tile-map-atlas");
}

TEST_F(EffectsScreenshot, StreakBehindANodeOnACircle) {
  writeImage("streak.png", 32, 32, [](int x, int) {
    // Alpha peaks at the middle columns and falls toward the edges: x = 15 or 16 gives 247, and x
    // = 0 or 31 gives 7.
    const auto a = static_cast<uint8_t>(255 - std::abs(x * 2 - 31) * 8);
    return ccc4(255, 255, 255, a);
  });
  CCScene* scene = CCScene::node();
  scene->addChild(CCLayerColor::layerWithColor(ccc4(10, 10, 30, 255)));
  CCNode* mover = CCNode::node();
  CCMotionStreak* streak = CCMotionStreak::streakWithFade(1.5f, 3, "streak.png", 24, 64, ccc4(255, 160, 40, 255));
  ASSERT_NE(streak, nullptr);
  // The streak is parented to the mover, so it is carried along the circle; the sprite is moved
  // separately to the same point.
  mover->addChild(streak);
  scene->addChild(mover);
  CCSprite* dot = CCSprite::spriteWithFile("streak.png");
  scene->addChild(dot);
  director()->runWithScene(scene);
  int shots = 0;
  for (int f = 1; f <= 150; ++f) {
    // The angle grows by 2.4 rad per second around (160, 284), the middle of the view, at radius
    // 110. 150 frames are 2.5 s, or 6 rad, just under one turn.
    const double a = f / 60.0 * 2.4;
    const CGPoint p = CGPointMake(160 + 110 * std::cos(a), 284 + 110 * std::sin(a));
    mover->setPosition(p);
    dot->setPosition(p);
    frame();
    if (f == 30 || f == 90 || f == 150) shoot("streak-" + std::to_string(++shots));
  }
  EXPECT_EQ(shots, 3);
}

TEST_F(EffectsScreenshot, ThreeLayerParallax) {
  CCScene* scene = CCScene::node();
  scene->addChild(CCLayerColor::layerWithColor(ccc4(120, 170, 230, 255)));
  CCParallaxNode* parallax = CCParallaxNode::node();
  struct Band {
    ccColor4B colour;
    float y, height, ratio, spacing, width;
  };
  const Band bands[] = {{ccc4(230, 240, 255, 255), 380, 40, 0.25f, 120, 70},   // clouds, far
                        {ccc4(70, 120, 80, 255), 140, 120, 0.5f, 90, 60},      // hills
                        {ccc4(110, 70, 40, 255), 0, 90, 1.0f, 70, 30}};        // posts, near
  int z = 0;
  for (const Band& band : bands) {
    CCNode* layer = CCNode::node();
    for (int i = 0; i < 20; ++i) {
      CCLayerColor* piece = CCLayerColor::layerWithColor(band.colour, band.width, band.height + (i % 3) * 15);
      piece->setPosition(CGPointMake(i * band.spacing, band.y));
      layer->addChild(piece);
    }
    // Each band follows the parallax node in x only, at its ratio. z 0, 1 and 2 draw the near
    // posts over the hills and the clouds.
    parallax->addChild(layer, z++, CGPointMake(band.ratio, 0), CGPointZero);
  }
  scene->addChild(parallax);
  director()->runWithScene(scene);
  for (int step = 0; step < 3; ++step) {
    // Steps of 120 points; at ratios 0.25, 0.5 and 1 the bands shift by 30, 60 and 120 points per
    // step.
    parallax->setPosition(CGPointMake(-120.0 * step, 0));
    frame();
    shoot("parallax-" + std::to_string(step + 1));
  }
}

}  // namespace
