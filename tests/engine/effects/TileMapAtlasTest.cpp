/*
 * Exercises CCTileMapAtlas, which reads a TGA map and builds one quad per non-empty cell from a
 * tile image. In the map, each pixel's red channel is a tile number (0 for an empty cell) and
 * green and blue are kept alongside it. The tests write maps with tgaBytes, uncompressed or
 * run-length, and check quad order and corners, half-texel-inset texture coordinates, edits
 * through setTile, and the assertions and log lines for misuse and unusable files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/effects/CCTileMapAtlas.h"
#include "tests/engine/effects/TileMapTestSupport.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

using namespace vardle::test;

class TileMapAtlasTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // A 128-pixel-wide image with 32-pixel tiles gives 4 tiles per row, which the texture
    // coordinate arithmetic below relies on.
    writeImage("tiles.png", 128, 64);  // 4 x 2 tiles of 32 x 32
  }
  // Cells are listed bottom row first; depth is the bits per pixel written into the file.
  void writeMap(const std::string& name, int w, int h, const std::vector<RGB>& cells, bool runLength = false,
                int depth = 24) {
    writeFile(bundle->path() / name, tgaBytes(w, h, cells, runLength, depth));
  }
};

TEST_F(TileMapAtlasTest, QuadsColumnByColumnForNonEmptyCells) {
  // Bottom row 1, 0, 2; top row 0, 3, 0 (green and blue ride along).
  const std::vector<RGB> cells = {{1, 10, 20}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {3, 7, 9}, {0, 0, 0}};
  for (bool runLength : {false, true}) {
    SCOPED_TRACE(runLength ? "run-length" : "uncompressed");
    // Both encodings must decode to the same cells and quads.
    writeMap("map.tga", 3, 2, cells, runLength);
    CCTileMapAtlas* atlas = CCTileMapAtlas::tileMapAtlasWithTileFile("tiles.png", "map.tga", 32, 32);
    ASSERT_NE(atlas, nullptr);
    // Empty cells get no quad, so three of the six cells are drawn.
    EXPECT_EQ(atlas->itemsToRender(), 3);
    EXPECT_EQ(atlas->quadsToDraw(), 3u);
    const ccV3F_C4B_T2F_Quad* quads = atlas->textureAtlas()->quads();
    ASSERT_EQ(atlas->textureAtlas()->totalQuads(), 3u);
    // Quads go column by column, so (1,1) comes before (2,0); corners are at col * 32 and row *
    // 32.
    expectCorner(quads[0].bl, 0, 0, "(0, 0)");
    expectCorner(quads[1].bl, 32, 32, "(1, 1)");
    expectCorner(quads[1].tr, 64, 64, "(1, 1)");
    expectCorner(quads[2].bl, 64, 0, "(2, 0)");
    EXPECT_EQ(atlas->tileAt(CGSizeMake(0, 0)), ccc3(1, 10, 20));
    EXPECT_EQ(atlas->tileAt(CGSizeMake(1, 1)), ccc3(3, 7, 9));
    EXPECT_EQ(atlas->contentSize(), CGSizeMake(96, 64));
  }
}

TEST_F(TileMapAtlasTest, TileNumberPicksRowAndColumnWithHalfTexelInsets) {
  writeMap("map.tga", 1, 1, {{5, 0, 0}});
  CCTileMapAtlas* atlas = CCTileMapAtlas::tileMapAtlasWithTileFile("tiles.png", "map.tga", 32, 32);
  ASSERT_NE(atlas, nullptr);
  // 128 / 32 = 4.
  EXPECT_EQ(atlas->itemsPerRow(), 4u);
  // Red 5: row 1, column 1 of a 128 x 64 texture.
  const ccV3F_C4B_T2F_Quad& q = atlas->textureAtlas()->quads()[0];
  // Worked: column 1 starts at 32 px; adding half a texel gives 32.5 / 128 = 65/256, and the width
  // shrinks by one texel to 31/128 = 62/256. Vertically, 32.5 / 64 = 65/128 and 31 / 64 = 62/128,
  // with bl taking the larger v.
  expectTex(q.bl, 65.0f / 256, 65.0f / 128 + 62.0f / 128, "bl");
  expectTex(q.tr, 65.0f / 256 + 62.0f / 256, 65.0f / 128, "tr");
}

TEST_F(TileMapAtlasTest, SetTileRewritesOnlyCellsThatHadATile) {
  writeMap("map.tga", 2, 1, {{1, 0, 0}, {0, 0, 0}});
  CCTileMapAtlas* atlas = CCTileMapAtlas::tileMapAtlasWithTileFile("tiles.png", "map.tga", 32, 32);
  ASSERT_NE(atlas, nullptr);
  // A cell that had a tile takes the new colour, and its quad moves to the new tile: red 2 is
  // column 2, and (64 + 0.5) / 128 = 129/256.
  atlas->setTile(ccc3(2, 4, 6), CGSizeMake(0, 0));
  EXPECT_EQ(atlas->tileAt(CGSizeMake(0, 0)), ccc3(2, 4, 6));
  expectTex(atlas->textureAtlas()->quads()[0].tl, 129.0f / 256, 1.0f / 128, "tl");  // column 2
  atlas->setTile(ccc3(2, 0, 0), CGSizeMake(1, 0));  // empty when loaded: stays empty
  EXPECT_EQ(atlas->tileAt(CGSizeMake(1, 0)), ccc3(0, 0, 0));
  EXPECT_EQ(atlas->textureAtlas()->totalQuads(), 1u);

  // Red 0 would mean an empty cell, so it is refused; positions must lie inside the 2 by 1 map.
  expectAssertion([&] { atlas->setTile(ccc3(0, 1, 1), CGSizeMake(0, 0)); }, "R component must be non 0");
  expectAssertion([&] { atlas->tileAt(CGSizeMake(2, 0)); }, "Invalid position.x");
  expectAssertion([&] { atlas->tileAt(CGSizeMake(0, 1)); }, "Invalid position.y");
  // releaseMap frees the TGA data: tileAt then asserts, but the quads already built stay.
  atlas->releaseMap();
  EXPECT_EQ(atlas->tgaInfo(), nullptr);
  expectAssertion([&] { atlas->tileAt(CGSizeMake(0, 0)); }, "tgaInfo must not be nil");
  EXPECT_EQ(atlas->textureAtlas()->totalQuads(), 1u);
}

TEST_F(TileMapAtlasTest, ContentSizeIsItemSizeTimesMapSize) {
  writeMap("map.tga", 10, 8, std::vector<RGB>(80, RGB{1, 0, 0}));
  writeImage("small.png", 64, 16);
  CCTileMapAtlas* atlas = CCTileMapAtlas::tileMapAtlasWithTileFile("small.png", "map.tga", 16, 16);
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->contentSize(), CGSizeMake(160, 128));
}

TEST_F(TileMapAtlasTest, UnusableFilesAreRefused) {
  // 8 bits per pixel, while the loader expects 24.
  writeMap("grey.tga", 2, 2, std::vector<RGB>(4, RGB{1, 1, 1}), false, 8);
  writeMap("ok.tga", 2, 2, std::vector<RGB>(4, RGB{1, 1, 1}));
  writeFile(bundle->path() / "short.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\4\0\30\0", 18));
  writeImage("thin.png", 16, 64);
  struct Case {
    const char* tile;
    const char* map;
    const char* line;
  };
  // A missing map and an unreadable one share the same message; a wrong depth adds the found and
  // expected bits per pixel.
  const Case cases[] = {
      {"tiles.png", "none.tga", "TileMapAtas cannot load TGA file none.tga"},
      {"tiles.png", "short.tga", "TileMapAtas cannot load TGA file short.tga"},
      {"tiles.png", "grey.tga", "TileMapAtas cannot load TGA file grey.tga: 8 bits per pixel, 24 expected"},
      {"thin.png", "ok.tga", "TileMapAtlas: the tile image thin.png is narrower than one tile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    LogCapture log;
    EXPECT_EQ(CCTileMapAtlas::tileMapAtlasWithTileFile(c.tile, c.map, 32, 32), nullptr);
    EXPECT_TRUE(log.contains(c.line)) << (log.lines().empty() ? "(no line)" : log.lines().back());
  }
  // A missing tile image also yields nullptr; no log line is checked for it.
  EXPECT_EQ(CCTileMapAtlas::tileMapAtlasWithTileFile("none.png", "ok.tga", 32, 32), nullptr);
}

}  // namespace
