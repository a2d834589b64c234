/*
 * Checks the meshes an effect draws through: the capture texture and framebuffer a grid is made
 * with, the vertex and index layout of the plain and the tiled mesh, how flipping the texture
 * rebuilds coordinates, how reuse copies the current mesh into the originals, which sizes are
 * refused, and what switching off and applying landscape do to the GL matrices. Grids are built
 * directly with gridWithSize on the fixture's 320 x 480 window and read back through their
 * accessors, with no action involved.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effects/CCGrabber.h"
#include "engine/effects/CCGrid.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorIOS.h"
#include "tests/engine/effects/EffectsTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::GridTest;

using Grids = GridTest;

TEST_F(Grids, CaptureTextureIsThePowerOfTwoOfTheWindowAndStepsFollowTheGridSize) {
  CCGrid3D* grid = CCGrid3D::gridWithSize({10, 15});
  ASSERT_NE(grid, nullptr);
  // 512 is the smallest power of two covering both 320 and 480, so the window fills only part of
  // the texture.
  EXPECT_EQ(grid->texture()->pixelsWide(), 512u);
  EXPECT_EQ(grid->texture()->pixelsHigh(), 512u);
  EXPECT_EQ(grid->texture()->contentSizeInPixels(), CGSizeMake(320, 480));
  EXPECT_EQ(grid->texture()->pixelFormat(), kCCTexture2DPixelFormat_RGBA8888);  // no 565 view
  // 320 / 10 and 480 / 15 are both 32.
  EXPECT_EQ(grid->step(), CGPointMake(32, 32));
  EXPECT_FALSE(grid->active());
  EXPECT_EQ(grid->reuseGrid(), 0);
  // A non-zero framebuffer name shows the grabber made its render target when the grid was built.
  EXPECT_NE(grid->grabber()->fbo(), 0u);
  // The last vertex is the window's top-right corner, the last tile's top-right too.
  EXPECT_TRUE(vardle::test::sameVertex(grid->vertex({10, 15}), ccVertex3F{320, 480, 0}));
  CCTiledGrid3D* tiled = CCTiledGrid3D::gridWithSize({10, 15});
  ASSERT_NE(tiled, nullptr);
  // Tile (9, 14) is the last tile of a 10 x 15 grid. Its bottom-left sits one step in from the
  // corner, at 9 · 32 and 14 · 32.
  EXPECT_TRUE(vardle::test::sameVertex(tiled->tile({9, 14}).tr, ccVertex3F{320, 480, 0}));
  EXPECT_TRUE(vardle::test::sameVertex(tiled->tile({9, 14}).bl, ccVertex3F{288, 448, 0}));
  EXPECT_EQ(grid->description().substr(0, 11), "<CCGrid3D =");
  EXPECT_NE(grid->description().find("| Dimensions = 10x15>"), std::string::npos);
}

TEST_F(Grids, OneCellMeshesAndTheirIndices) {
  CCGrid3D* grid = CCGrid3D::gridWithSize({1, 1});
  ASSERT_NE(grid, nullptr);
  // (1 + 1) · (1 + 1) vertices for one cell.
  EXPECT_EQ(grid->vertices().size(), 4u);
  // A vertex's number is column · (y + 1) + row, so the cell's corners are 0 to 3 and its two
  // triangles share vertices 2 and 1.
  EXPECT_EQ(grid->indices(), (std::vector<uint16_t>{0, 2, 1, 2, 3, 1}));
  // Column after column: (0,0), (0,1), (1,0), (1,1).
  EXPECT_TRUE(vardle::test::sameVertex(grid->vertices()[1], ccVertex3F{0, 480, 0}));
  EXPECT_TRUE(vardle::test::sameVertex(grid->vertices()[2], ccVertex3F{320, 0, 0}));
  // Texture coordinates are pixel positions divided by the 512 texture size, so the top-right
  // vertex maps to 320/512 and 480/512.
  EXPECT_FLOAT_EQ(grid->texCoordinates()[3].u, 320.0f / 512);
  EXPECT_FLOAT_EQ(grid->texCoordinates()[3].v, 480.0f / 512);

  CCTiledGrid3D* tiled = CCTiledGrid3D::gridWithSize({1, 1});
  ASSERT_NE(tiled, nullptr);
  // The tiled mesh keeps one quad per tile, so one cell is one entry holding four corners, with
  // four texture coordinates.
  EXPECT_EQ(tiled->vertices().size(), 1u);
  EXPECT_EQ(tiled->indices(), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(tiled->texCoordinates().size(), 4u);

  // A 2 x 2 mesh: cell (1, 0) has corners 3, 6, 7, 4 and its indices start at 6 (j·x + i).
  CCGrid3D* two = CCGrid3D::gridWithSize({2, 2});
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(two->indices().begin() + 6, two->indices().begin() + 12),
            (std::vector<uint16_t>{3, 6, 4, 6, 7, 4}));
}

TEST_F(Grids, FlippedTextureRunsRowsTopDownAndRebuildsOnlyOnAChange) {
  // On a 320 x 480 window, a 2 x 3 grid has steps of 160 in both directions.
  CCGrid3D* grid = CCGrid3D::gridWithSize({2, 3});
  CCTiledGrid3D* tiled = CCTiledGrid3D::gridWithSize({2, 3});
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(tiled, nullptr);
  grid->setVertex({1, 1}, ccVertex3F{1, 2, 3});
  grid->setIsTextureFlipped(false);  // the same value: the moved vertex stays
  EXPECT_TRUE(vardle::test::sameVertex(grid->vertex({1, 1}), ccVertex3F{1, 2, 3}));

  // A real change rebuilds every vertex and coordinate, which is why the moved vertex is back at
  // its rest place below.
  grid->setIsTextureFlipped(true);
  tiled->setIsTextureFlipped(true);
  EXPECT_FLOAT_EQ(grid->texCoordinates()[0].v, 480.0f / 512);  // the bottom row maps to H/h
  EXPECT_FLOAT_EQ(grid->texCoordinates()[3].v, 0);             // the top row to 0
  EXPECT_FLOAT_EQ(tiled->texCoordinates()[0].v, 480.0f / 512);
  EXPECT_FLOAT_EQ(tiled->texCoordinates()[2].v, 320.0f / 512);  // top-left of tile (0, 0): H - 160
  EXPECT_TRUE(vardle::test::sameVertex(grid->vertex({1, 1}), ccVertex3F{160, 160, 0}));  // rebuilt
}

TEST_F(Grids, ReuseCopiesTheCurrentMeshOnlyWhileTheCountLasts) {
  // Vertex (1, 1) of a 2 x 2 grid rests at (160, 240).
  CCGrid3D* grid = CCGrid3D::gridWithSize({2, 2});
  ASSERT_NE(grid, nullptr);
  grid->setVertex({1, 1}, ccVertex3F{5, 6, 7});
  grid->reuse();  // count 0: nothing
  EXPECT_TRUE(vardle::test::sameVertex(grid->originalVertex({1, 1}), ccVertex3F{160, 240, 0}));
  grid->setReuseGrid(2);
  // With count 2, reuse copies the current vertices into the originals and spends one of the
  // count.
  grid->reuse();
  EXPECT_TRUE(vardle::test::sameVertex(grid->originalVertex({1, 1}), ccVertex3F{5, 6, 7}));
  EXPECT_EQ(grid->reuseGrid(), 1);

  CCTiledGrid3D* tiled = CCTiledGrid3D::gridWithSize({2, 2});
  ASSERT_NE(tiled, nullptr);
  // An all-zero quad is a tile switched off, and reuse carries it into the original tiles.
  tiled->setTile({1, 0}, ccQuad3{});
  tiled->setReuseGrid(1);
  tiled->reuse();
  EXPECT_TRUE(vardle::test::isOff(tiled->originalTile({1, 0})));
  EXPECT_EQ(tiled->reuseGrid(), 0);
}

// Sizes 16-bit indices cannot number, and empty grids, are refused when made.
TEST_F(Grids, SizesOutsideTheIndicesAreRefused) {
  struct Case {
    ccGridSize size;
    bool mesh, tiles;
  };
  // A mesh needs (x + 1)(y + 1) vertices within 16-bit indices. 255 x 255 gives 256 · 256 = 65536
  // and passes; 256 x 255 gives 257 · 256 and fails; 1 x 32767 gives 2 · 32768. Tiles need four
  // vertices each, so 128 · 128 · 4 = 65536 passes, 129 x 128 fails, and 1 x 16384 is the largest
  // single column.
  const Case cases[] = {
      {{0, 1}, false, false},       {{1, 0}, false, false},      {{-2, 4}, false, false},
      {{255, 255}, true, false},    {{256, 255}, false, false},   {{128, 128}, true, true},
      {{129, 128}, true, false},    {{1, 32767}, true, false},   {{1, 16384}, true, true},
      {{INT64_MAX, 2}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CCGrid3D::gridWithSize(c.size) != nullptr, c.mesh) << c.size.x << "x" << c.size.y;
    EXPECT_EQ(CCTiledGrid3D::gridWithSize(c.size) != nullptr, c.tiles) << c.size.x << "x" << c.size.y;
  }
  // With nullptr as the second argument, the grid is refused as well.
  EXPECT_EQ(CCGrid3D::gridWithSize({2, 2}, nullptr, false), nullptr);
}

TEST_F(Grids, SwitchingOffRestoresTheDirectorsProjectionAndTheBaseIsAbstract) {
  CCDirector* director = CCDirector::sharedDirector();
  director->setProjection(kCCDirectorProjection2D);
  GLfloat expected[16], now[16];
  // Records the director's 2D projection for the comparison below.
  glGetFloatv(GL_PROJECTION_MATRIX, expected);

  CCGrid3D* grid = CCGrid3D::gridWithSize({2, 2});
  ASSERT_NE(grid, nullptr);
  // set3DProjection replaces the projection, so switching the grid off has to put the director's
  // projection back.
  grid->set3DProjection();
  grid->setActive(false);  // already inactive: the projection comes back all the same
  glGetFloatv(GL_PROJECTION_MATRIX, now);
  EXPECT_EQ(std::memcmp(expected, now, sizeof now), 0);

  // The base grid has no mesh of its own, so each of these calls asserts. It was made with new, so
  // it is released by hand.
  CCGridBase* base = new CCGridBase();
  expectAssertion([&] { base->blit(); }, "Abstract class needs implementation");
  expectAssertion([&] { base->reuse(); }, "Abstract class needs implementation");
  expectAssertion([&] { base->calculateVertexPoints(); }, "Abstract class needs implementation");
  base->release();
}

TEST_F(Grids, LandscapeTurnsTheMeshAboutTheSurfaceCentre) {
  CCGrid3D* grid = CCGrid3D::gridWithSize({1, 1});
  ASSERT_NE(grid, nullptr);
  // applyLandscape reads the orientation from the iOS director, so the test needs that concrete
  // type.
  auto* director = dynamic_cast<CCDirectorIOS*>(CCDirector::sharedDirector());
  ASSERT_NE(director, nullptr);
  struct Case {
    int32_t orientation;
    float x, y;  // where (0, 0) lands
  };
  // A half-turn about the centre (160, 240) sends (0, 0) to (320, 480). The other turns send it to
  // (0, 480) or (320, 0), and two orientations leave it in place.
  for (Case c : {Case{1, 0, 0}, Case{7, 0, 0}, Case{2, 320, 480}, Case{3, 0, 480}, Case{4, 320, 0}}) {
    director->setDeviceOrientation(c.orientation);
    // Starting from identity makes the translation column read back exactly what applyLandscape
    // applied.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    grid->applyLandscape();
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[12], c.x, 1e-3) << c.orientation;
    EXPECT_NEAR(m[13], c.y, 1e-3) << c.orientation;
  }
}

}  // namespace
