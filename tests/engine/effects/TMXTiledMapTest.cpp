/*
 * Exercises CCTMXTiledMap and its CCTMXLayer by building TMX documents in memory with the
 * mapDocument, tilesetElement and layerElement helpers and loading them through tiledMapWithXML.
 * The tests check cell positions, atlas quads and their index array, vertex z, tile sprites, and
 * what edits do to the atlas. Misuse is checked through expectAssertion, and each refused map must
 * return nullptr and log its own line. TMXLayerDrawing then renders maps onto a 32 by 32 surface
 * and reads the pixels back, checking tile colours, the alpha test, and a layer with more tiles
 * than 16-bit indices reach in one call.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CCLayer.h"
#include "engine/effects/CCTMXTiledMap.h"
#include "tests/engine/effects/TileMapTestSupport.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

using namespace vardle::test;

// One colour per tile of the 4 by 2 tileset, in tile order; the drawing test relies on GID 1 being
// red, 2 blue, 3 green and 4 yellow.
const std::vector<RGB> kColours = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0},
                                   {0, 255, 255}, {255, 0, 255}, {128, 128, 128}, {255, 255, 255}};

class TMXTiledMapTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // Written before every test so that the default tile set in load finds its image.
    writeTileset(bundle->path() / "tiles.png", 4, 2, 32, 32, kColours);  // 128 x 64
  }
  // Wraps the layers in a map document of the given orientation and sizes, after the tile set
  // element; by default that is one set with first GID 1 and 32 by 32 tiles. A refused document
  // yields nullptr.
  static CCTMXTiledMap* load(const std::string& orientation, int w, int h, int tw, int th, const std::string& layers,
                             const std::string& sets = tilesetElement("tiles.png", 1, 32, 32)) {
    return CCTMXTiledMap::tiledMapWithXML(mapDocument(orientation, w, h, tw, th, sets + layers), "");
  }
  // Copies the atlas's first totalQuads quads so they can still be compared after later edits
  // change the atlas.
  static std::vector<ccV3F_C4B_T2F_Quad> quadsOf(CCTMXLayer* layer) {
    CCTextureAtlas* atlas = layer->textureAtlas();
    return std::vector<ccV3F_C4B_T2F_Quad>(atlas->quads(), atlas->quads() + atlas->totalQuads());
  }
  // The layer keeps integers in the pointer slots of a ccCArray; casting each one back gives, for
  // each quad in atlas order, the cell index it stands for.
  static std::vector<uint64_t> indexArray(CCTMXLayer* layer) {
    std::vector<uint64_t> out;
    const ccCArray* a = layer->atlasIndexArray();
    for (uint64_t i = 0; i < a->count; ++i) out.push_back(reinterpret_cast<uintptr_t>(a->items[i]));
    return out;
  }
};

TEST_F(TMXTiledMapTest, OrthogonalLayerPlacesCellsFromTheTopRowDown) {
  CCTMXTiledMap* map = load("orthogonal", 3, 2, 32, 32, layerElement("ground", 3, 2, {1, 0, 2, 3, 4, 5}));
  ASSERT_NE(map, nullptr);
  CCTMXLayer* layer = map->layerNamed("ground");
  ASSERT_NE(layer, nullptr);
  // Rows count from the top, so y is (mapHeight - 1 - row) * tileHeight: in a 2-row map, row 0
  // sits at 32 and row 1 at 0.
  EXPECT_EQ(layer->positionAt(CGPointMake(0, 0)), CGPointMake(0, 32));
  EXPECT_EQ(layer->positionAt(CGPointMake(2, 1)), CGPointMake(64, 0));
  EXPECT_EQ(layer->contentSizeInPixels(), CGSizeMake(96, 64));
  EXPECT_EQ(map->contentSize(), CGSizeMake(96, 64));
  EXPECT_EQ(map->layerNamed("sky"), nullptr);

  // One quad per non-empty cell, in cell order; the texture is nearest-filtered and the min and max GIDs seen.
  EXPECT_EQ(indexArray(layer), (std::vector<uint64_t>{0, 2, 3, 4, 5}));
  std::vector<ccV3F_C4B_T2F_Quad> quads = quadsOf(layer);
  ASSERT_EQ(quads.size(), 5u);
  // Cell (1,0) is empty, so quads[1] already belongs to cell (2,0), and quads[4] belongs to cell
  // (2,1), whose top right is (64 + 32, 0 + 32).
  expectCorner(quads[0].bl, 0, 32, "cell (0,0)");
  expectCorner(quads[1].bl, 64, 32, "cell (2,0)");
  expectCorner(quads[4].tr, 96, 32, "cell (2,1)");
  // GID 0 marks an empty cell and takes no part in the minimum.
  EXPECT_EQ(layer->minGID(), 1u);
  EXPECT_EQ(layer->maxGID(), 5u);
  EXPECT_EQ(layer->tileset()->imageSize(), CGSizeMake(128, 64));
  EXPECT_EQ(layer->tileGIDAt(CGPointMake(2, 0)), 2u);
}

TEST_F(TMXTiledMapTest, IsometricAndHexagonalPositions) {
  CCTMXTiledMap* iso = load("isometric", 4, 4, 64, 32, layerElement("a", 4, 4, std::vector<uint32_t>(16, 1)));
  ASSERT_NE(iso, nullptr);
  CCTMXLayer* layer = iso->layerNamed("a");
  // Worked: x = tileWidth/2 * (mapWidth + col - row - 1) = 32 * 3 = 96, and y = tileHeight/2 * (2
  // * mapHeight - col - row - 2) = 16 * 6 = 96; cell (3,3) gives 96 and 0.
  EXPECT_EQ(layer->positionAt(CGPointMake(0, 0)), CGPointMake(96, 96));
  EXPECT_EQ(layer->positionAt(CGPointMake(3, 3)), CGPointMake(96, 0));

  CCTMXTiledMap* hex = load("hexagonal", 4, 2, 32, 32, layerElement("a", 4, 2, std::vector<uint32_t>(8, 1)));
  ASSERT_NE(hex, nullptr);
  layer = hex->layerNamed("a");
  EXPECT_EQ(layer->positionAt(CGPointMake(0, 0)), CGPointMake(0, 32));
  EXPECT_EQ(layer->positionAt(CGPointMake(1, 0)), CGPointMake(24, 16));  // odd columns half a tile lower
  // Columns step by three quarters of a tile width, 24 px, so column 2 sits at 48; even column 2
  // gets no half-tile drop.
  EXPECT_EQ(layer->positionAt(CGPointMake(2, 1)), CGPointMake(48, 0));

  // Layer offsets in cells.
  CCTMXTiledMap* shifted = load("orthogonal", 2, 2, 32, 32, layerElement("a", 2, 2, {1, 1, 1, 1}, "", " x=\"1\" y=\"2\""));
  ASSERT_NE(shifted, nullptr);
  // The offset is given in cells and scaled by the tile size, and y is negated because rows run
  // downward: x is 1 * 32 and y is -(2 * 32).
  EXPECT_EQ(shifted->layerNamed("a")->positionInPixels(), CGPointMake(32, -64));
}

TEST_F(TMXTiledMapTest, AutomaticVertexZ) {
  const std::string automatic = "<properties><property name=\"cc_vertexz\" value=\"automatic\"/>"
                                "<property name=\"cc_alpha_func\" value=\"0.5\"/></properties>";
  CCTMXTiledMap* ortho = load("orthogonal", 10, 10, 8, 8,
                              layerElement("a", 10, 10, std::vector<uint32_t>(100, 1), "", "", automatic));
  ASSERT_NE(ortho, nullptr);
  CCTMXLayer* layer = ortho->layerNamed("a");
  EXPECT_TRUE(layer->useAutomaticVertexZ());
  EXPECT_FLOAT_EQ(layer->alphaFuncValue(), 0.5f);
  // Orthogonal automatic z is -(mapHeight - row) and ignores the column: row 0 gives -10 and row 9
  // gives -1.
  EXPECT_EQ(layer->vertexZForPos(CGPointMake(3, 0)), -10);
  EXPECT_EQ(layer->vertexZForPos(CGPointMake(3, 9)), -1);
  std::vector<ccV3F_C4B_T2F_Quad> quads = quadsOf(layer);
  // The z is written into the quad vertices; quads[0] is cell (0,0) and quads[99] is cell (9,9).
  EXPECT_FLOAT_EQ(quads[0].bl.vertices.z, -10);
  EXPECT_FLOAT_EQ(quads[99].tr.vertices.z, -1);

  CCTMXTiledMap* iso = load("isometric", 10, 10, 8, 8,
                            layerElement("a", 10, 10, std::vector<uint32_t>(100, 1), "", "", automatic));
  ASSERT_NE(iso, nullptr);
  // Isometric z is -(mapWidth + mapHeight - col - row), so cell (0,0) gives -(20 - 0) = -20.
  EXPECT_EQ(iso->layerNamed("a")->vertexZForPos(CGPointMake(0, 0)), -20);

  // Fixed vertex z for the layer.
  CCTMXTiledMap* fixed = load("orthogonal", 2, 1, 8, 8, layerElement("a", 2, 1, {1, 1}, "", "",
                              "<properties><property name=\"cc_vertexz\" value=\"-7\"/></properties>"));
  ASSERT_NE(fixed, nullptr);
  // A numeric cc_vertexz is used as given for every cell.
  EXPECT_EQ(fixed->layerNamed("a")->vertexZForPos(CGPointMake(1, 0)), -7);

  // Hexagonal maps have no automatic vertex z: logged once, 0.
  LogCapture log;
  CCTMXTiledMap* hex = load("hexagonal", 3, 3, 8, 8,
                            layerElement("a", 3, 3, std::vector<uint32_t>(9, 1), "", "", automatic));
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex->layerNamed("a")->vertexZForPos(CGPointMake(1, 1)), 0);
  // Nine cells load, yet the message must appear only once rather than once per tile.
  EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), "TMX Hexa zOrder not supported"), 1);
}

TEST_F(TMXTiledMapTest, GidSetIntoAnEmptyCellAndRemovedRestoresTheAtlas) {
  // Row 1 is empty in its middle: cells 4 and 6 have tiles, 5 does not.
  CCTMXTiledMap* map = load("orthogonal", 3, 3, 32, 32, layerElement("a", 3, 3, {1, 1, 1, 2, 0, 2, 3, 3, 3}));
  ASSERT_NE(map, nullptr);
  CCTMXLayer* layer = map->layerNamed("a");
  const std::vector<ccV3F_C4B_T2F_Quad> before = quadsOf(layer);
  const std::vector<uint64_t> indexBefore = indexArray(layer);
  // Cell (2,2) is cell 8; because cell 4 is empty, it holds quad 7.
  CCSprite* last = layer->tileAt(CGPointMake(2, 2));  // a tile sprite after the insertion point
  ASSERT_EQ(last->atlasIndex(), 7u);

  // (1,1) is cell 4, so the new quad goes in at atlas index 4. Every later quad, index-array entry
  // and sprite atlas index moves up by one, as the change of last from 7 to 8 shows.
  layer->setTileGID(4, CGPointMake(1, 1));
  EXPECT_EQ(layer->tileGIDAt(CGPointMake(1, 1)), 4u);
  std::vector<ccV3F_C4B_T2F_Quad> after = quadsOf(layer);
  ASSERT_EQ(after.size(), before.size() + 1);
  // Its bottom left is column 1 * 32 across and (3 - 1 - 1) * 32 up.
  expectCorner(after[4].bl, 32, 32, "inserted between cells 3 and 5");
  expectCorner(after[3].bl, 0, 32, "cell 3 before it");
  expectCorner(after[5].bl, 64, 32, "cell 5 after it");
  EXPECT_EQ(last->atlasIndex(), 8u);

  layer->removeTileAt(CGPointMake(1, 1));
  EXPECT_EQ(layer->tileGIDAt(CGPointMake(1, 1)), 0u);
  // Removal must undo the insertion exactly: the same index array, byte-identical quads, and the
  // sprite's atlas index back at 7.
  EXPECT_EQ(indexArray(layer), indexBefore);
  after = quadsOf(layer);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof(ccV3F_C4B_T2F_Quad)), 0);
  EXPECT_EQ(last->atlasIndex(), 7u);

  // Another GID in an occupied cell rewrites its quad's texture; removing a tile sprite empties its cell.
  layer->setTileGID(3, CGPointMake(0, 0));
  EXPECT_EQ(layer->tileGIDAt(CGPointMake(0, 0)), 3u);
  // The quad stays at index 0; only its texture coordinates change to those of tile 3.
  EXPECT_NE(quadsOf(layer)[0].bl.texCoords.u, before[0].bl.texCoords.u);
  // Removing a tile sprite clears the GID of its cell and takes its quad out of the atlas.
  layer->removeChild(last, true);
  EXPECT_EQ(layer->tileGIDAt(CGPointMake(2, 2)), 0u);
  EXPECT_EQ(quadsOf(layer).size(), before.size() - 1);
}

TEST_F(TMXTiledMapTest, TileSprites) {
  // Cell (2,0) carries GID 2 with the horizontal flip bit set; the layer opacity of 0.5 reaches
  // its sprites as 127.
  CCTMXTiledMap* map = load("orthogonal", 3, 2, 32, 32,
                            layerElement("a", 3, 2, {1, 0, 2 | kCCTMXTileHorizontalFlag, 3, 4, 5}, "", " opacity=\"0.5\""));
  ASSERT_NE(map, nullptr);
  CCTMXLayer* layer = map->layerNamed("a");
  EXPECT_EQ(layer->tileAt(CGPointMake(1, 0)), nullptr);
  // tileAt creates the sprite on first use and returns the same one on later calls; an empty cell
  // gives nullptr.
  CCSprite* flipped = layer->tileAt(CGPointMake(2, 0));
  ASSERT_NE(flipped, nullptr);
  EXPECT_EQ(layer->tileAt(CGPointMake(2, 0)), flipped);
  EXPECT_TRUE(flipped->flipX());
  EXPECT_FALSE(flipped->flipY());
  // The tag is the cell index x + y * width, here 2, while atlasIndex 1 counts only the non-empty
  // cells before it.
  EXPECT_EQ(flipped->tag(), 2);
  EXPECT_EQ(flipped->atlasIndex(), 1u);
  EXPECT_EQ(flipped->opacity(), 127);
  // With true, the flag bits come back as stored; without it, only the GID.
  EXPECT_EQ(layer->tileGIDAt(CGPointMake(2, 0), true), 2 | kCCTMXTileHorizontalFlag);
  EXPECT_EQ(layer->tileGIDAt(CGPointMake(2, 0)), 2u);

  // A new GID with flags on a cell with a sprite keeps the sprite at its cell.
  layer->setTileGID(6 | kCCTMXTileVerticalFlag, CGPointMake(2, 0), true);
  // The sprite keeps its cell's position, and the new flags replace the old ones, so flipX turns
  // off when only the vertical flag is given.
  EXPECT_EQ(flipped->positionInPixels(), CGPointMake(64, 32));
  EXPECT_TRUE(flipped->flipY());
  EXPECT_FALSE(flipped->flipX());
  EXPECT_EQ(flipped->textureRect(), CGRectMake(32, 32, 32, 32));  // tile 6: second row, second column
}

TEST_F(TMXTiledMapTest, VisibleLayersBecomeChildrenCountedFromZero) {
  const std::vector<uint32_t> gids = {1, 1};
  // Layer "two" is invisible and is not added. The others take their z order and tag from a
  // counter that only visible layers advance, so "three" gets 1.
  CCTMXTiledMap* map = load("orthogonal", 2, 1, 32, 32,
                            layerElement("one", 2, 1, gids) + layerElement("two", 2, 1, gids, "", " visible=\"0\"") +
                                layerElement("three", 2, 1, gids));
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->children()->count(), 2u);
  CCTMXLayer* one = map->layerNamed("one");
  CCTMXLayer* three = map->layerNamed("three");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(three, nullptr);
  // layerNamed finds only layers that were added as children.
  EXPECT_EQ(map->layerNamed("two"), nullptr);
  EXPECT_EQ(one->zOrder(), 0);
  EXPECT_EQ(one->tag(), 0);
  EXPECT_EQ(three->zOrder(), 1);
  EXPECT_EQ(three->tag(), 1);
}

TEST_F(TMXTiledMapTest, EmptyLayerHasNoTilesetAndRefusesGids) {
  CCTMXTiledMap* map = load("orthogonal", 2, 2, 32, 32, layerElement("empty", 2, 2, {0, 0, 0, 0}));
  ASSERT_NE(map, nullptr);
  CCTMXLayer* layer = map->layerNamed("empty");
  ASSERT_NE(layer, nullptr);
  // A layer whose cells are all 0 gets no tile set, so any non-zero GID fails the GID check, while
  // GID 0 on an empty cell does nothing.
  EXPECT_EQ(layer->tileset(), nullptr);
  EXPECT_EQ(layer->textureAtlas()->totalQuads(), 0u);
  expectAssertion([&] { layer->setTileGID(1, CGPointMake(0, 0)); }, "TMXLayer: invalid gid");
  layer->setTileGID(0, CGPointMake(0, 0));  // nothing to remove
}

TEST_F(TMXTiledMapTest, MisuseIsAnAssertion) {
  CCTMXTiledMap* map = load("orthogonal", 2, 2, 32, 32, layerElement("a", 2, 2, {3, 3, 3, 3}),
                            tilesetElement("tiles.png", 3, 32, 32));
  ASSERT_NE(map, nullptr);
  CCTMXLayer* layer = map->layerNamed("a");
  // Positions must lie within 0..width-1 and 0..height-1 of this 2 by 2 map.
  expectAssertion([&] { layer->tileAt(CGPointMake(2, 0)); }, "TMXLayer: invalid position");
  expectAssertion([&] { layer->tileGIDAt(CGPointMake(0, -1)); }, "TMXLayer: invalid position");
  expectAssertion([&] { layer->setTileGID(2, CGPointMake(0, 1)); }, "TMXLayer: invalid gid");  // below firstgid 3
  expectAssertion([&] { layer->addChild(CCSprite::node(), 0, 0); },
                  "addChild: is not supported on CCTMXLayer. Instead use setTileGID:at:/tileAt:");
  expectAssertion([&] { layer->removeChild(CCSprite::node(), true); }, "Tile does not belong to TMXLayer");
  // releaseMap drops the layer's cell data: later queries and edits assert, but the atlas built
  // from that data keeps its four quads.
  layer->releaseMap();
  expectAssertion([&] { layer->tileAt(CGPointMake(0, 0)); }, "TMXLayer: the tiles map has been released");
  expectAssertion([&] { layer->setTileGID(1, CGPointMake(0, 0)); }, "TMXLayer: the tiles map has been released");
  EXPECT_EQ(layer->textureAtlas()->totalQuads(), 4u);  // still drawn
  // An empty file name is an assertion, whereas a missing file is a logged refusal, as checked
  // further down.
  expectAssertion([] { CCTMXTiledMap::tiledMapWithTMXFile(""); }, "TMXTiledMap: tmx file should not bi nil");
}

TEST_F(TMXTiledMapTest, RefusedMapsLogWhy) {
  // 16 pixels wide, narrower than the 32-pixel tiles the cases ask for.
  writeImage("thin.png", 16, 64);
  struct Case {
    const char* what;
    std::string orientation;
    std::string inner;
    std::string line;
  };
  const std::vector<uint32_t> ones = {1, 1, 1, 1};
  // Each case must yield a null map and its own log line. The cases are: no tile set; an image
  // that fails to load; an image narrower than a tile; GIDs from two sets (1 from the first, 5
  // from the second); a GID below every set's firstgid; and an offset on a hexagonal layer.
  const std::vector<Case> cases = {
      {"no tile set", "orthogonal", layerElement("a", 2, 2, ones), "TMXTiledMap: Map not found. Please check the filename."},
      {"image missing", "orthogonal", tilesetElement("none.png", 1, 32, 32) + layerElement("a", 2, 2, ones),
       "TMX: the image \"none.png\" of tile set \"set1\" does not load"},
      {"image too narrow", "orthogonal", tilesetElement("thin.png", 1, 32, 32) + layerElement("a", 2, 2, ones),
       "TMX: the image \"thin.png\" of tile set \"set1\" is narrower than one tile"},
      {"two sets in a layer", "orthogonal",
       tilesetElement("tiles.png", 1, 32, 32) + tilesetElement("tiles.png", 5, 32, 32) + layerElement("a", 2, 2, {1, 5, 1, 1}),
       "TMX: Only 1 tilset per layer is supported"},
      {"tiles of no set", "orthogonal", tilesetElement("tiles.png", 5, 32, 32) + layerElement("a", 2, 2, {0, 3, 0, 0}),
       "TMX: layer \"a\" uses tiles of no tile set"},
      {"hexagonal offset", "hexagonal",
       tilesetElement("tiles.png", 1, 32, 32) + layerElement("a", 2, 2, ones, "", " x=\"1\""),
       "offset for hexagonal map not implemented yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    EXPECT_EQ(CCTMXTiledMap::tiledMapWithXML(mapDocument(c.orientation, 2, 2, 32, 32, c.inner), ""), nullptr);
    EXPECT_TRUE(log.contains(c.line)) << (log.lines().empty() ? "(no line)" : log.lines().back());
  }
  LogCapture log;
  // A file that does not exist logs the same line as a document without a tile set.
  EXPECT_EQ(CCTMXTiledMap::tiledMapWithTMXFile("maps/none.tmx"), nullptr);
  EXPECT_TRUE(log.contains("TMXTiledMap: Map not found. Please check the filename."));
}

TEST_F(TMXTiledMapTest, MapQueries) {
  // Paths stay inside the map's folder, so the set's image sits beside the map.
  writeTileset(bundle->path() / "maps/tiles.png", 4, 2, 32, 32, kColours);
  writeFile(bundle->path() / "maps/m.tmx",
            mapDocument("orthogonal", 2, 1, 32, 32,
                        "<properties><property name=\"music\" value=\"calm\"/></properties>" +
                            tilesetElement("tiles.png", 1, 32, 32, 0, 0,
                                           "<tile id=\"0\"><properties><property name=\"p\" value=\"1\"/>"
                                           "</properties></tile>") +
                            layerElement("a", 2, 1, {1, 2}) + "<objectgroup name=\"g\"/>"));
  // Loaded by path, so the tile set image resolves relative to maps/.
  CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithTMXFile("maps/m.tmx");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->propertyNamed("music"), os::Value("calm"));
  EXPECT_TRUE(map->propertyNamed("none").isNull());
  // Tile id 0 of a set with firstgid 1 is GID 1; GID 2 has no tile properties, so the lookup gives
  // nullptr.
  ASSERT_NE(map->propertiesForGID(1), nullptr);
  EXPECT_EQ(map->propertiesForGID(1)->get("p"), os::Value("1"));
  EXPECT_EQ(map->propertiesForGID(2), nullptr);
  EXPECT_NE(map->objectGroupNamed("g"), nullptr);
  EXPECT_EQ(map->objectGroupNamed("h"), nullptr);
  // mapSize is counted in cells and tileSize in pixels.
  EXPECT_EQ(map->mapSize(), CGSizeMake(2, 1));
  EXPECT_EQ(map->tileSize(), CGSizeMake(32, 32));
}

// ---- Drawn

class TMXLayerDrawing : public TMXTiledMapTest {
 protected:
  // Clears a 32 by 32 projection to opaque black, visits the root and reads the pixels back. Image
  // rows count up from the bottom, so y 12 in a 16-pixel-high map falls in the top row.
  os::PixelImage draw(CCNode* root) {
    CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(32, 32));
    beginGLFrame(0, 0, 0, 1);
    root->visit();
    endGLFrame();
    return gl->readPixels();
  }
};

TEST_F(TMXLayerDrawing, OrthogonalTileAtItsPixel) {
  writeTileset(bundle->path() / "small.png", 4, 1, 8, 8, kColours);
  CCTMXTiledMap* map = load("orthogonal", 3, 2, 8, 8, layerElement("a", 3, 2, {1, 0, 2, 0, 3, 4}),
                            tilesetElement("small.png", 1, 8, 8));
  ASSERT_NE(map, nullptr);
  os::PixelImage image = draw(map);
  // With 8-pixel tiles, cell (col,row) spans x col*8..col*8+7 and y (1-row)*8..(1-row)*8+7; x 28
  // lies past the 24-pixel width of the map.
  expectPixel(image, 3, 12, 255, 0, 0);   // cell (0, 0): top left, red
  expectPixel(image, 11, 12, 0, 0, 0);    // cell (1, 0): empty
  expectPixel(image, 19, 12, 0, 0, 255);  // cell (2, 0): blue
  expectPixel(image, 12, 3, 0, 255, 0);   // cell (1, 1): green
  expectPixel(image, 20, 4, 255, 255, 0); // cell (2, 1): yellow
  expectPixel(image, 28, 4, 0, 0, 0);     // outside the map
}

TEST_F(TMXLayerDrawing, AutomaticVertexZDrawsWithTheAlphaTest) {
  // Tile 1: left half opaque red, right half fully transparent.
  writeImage("half.png", 8, 8, [](int x, int) { return x < 4 ? ccc4(255, 0, 0, 255) : ccc4(0, 0, 0, 0); });
  const std::string automatic = "<properties><property name=\"cc_vertexz\" value=\"automatic\"/></properties>";
  for (bool alphaTest : {true, false}) {
    SCOPED_TRACE(alphaTest ? "automatic vertex z" : "fixed vertex z");
    CCTMXTiledMap* map = load("orthogonal", 2, 2, 8, 8,
                              layerElement("a", 2, 2, {1, 1, 1, 1}, "", "", alphaTest ? automatic : ""),
                              tilesetElement("half.png", 1, 8, 8));
    ASSERT_NE(map, nullptr);
    CCTMXLayer* layer = map->layerNamed("a");
    // Writing colours straight through: only the alpha test keeps the transparent half off the background.
    layer->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    CCNode* root = CCNode::node();
    root->addChild(CCLayerColor::layerWithColor(ccc4(0, 255, 0, 255)));
    root->addChild(map);
    os::PixelImage image = draw(root);
    // The opaque left half of each tile is red in both modes.
    expectPixel(image, 1, 1, 255, 0, 0);
    expectPixel(image, 9, 9, 255, 0, 0);
    if (alphaTest) {
      // With automatic vertex z, the alpha test discards the transparent right half and leaves the
      // green background; without it, GL_ONE, GL_ZERO writes transparent black.
      expectPixel(image, 6, 1, 0, 255, 0);
      expectPixel(image, 14, 9, 0, 255, 0);
    } else {
      expectPixel(image, 6, 1, 0, 0, 0);
    }
    // The alpha test must be off again after the draw, so it does not carry into later drawing.
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  }
}

TEST_F(TMXLayerDrawing, LayerOfMoreThan16384TilesDrawsWhole) {
  // 160 x 110 one-pixel tiles: 17,600 quads. The surface shows the bottom left 32 x 32 cells, whose lowest eight
  // rows are the atlas's last quads (beyond the 16,384 that 16-bit indices reach in one call).
  writeImage("one.png", 2, 1, [](int x, int) { return x == 0 ? ccc4(0, 255, 0, 255) : ccc4(255, 0, 0, 255); });
  // 160 * 110 is 17,600 cells, each filled with tile 1, the green texel at x 0.
  const int w = 160, h = 110;
  CCTMXTiledMap* map = load("orthogonal", w, h, 1, 1, layerElement("a", w, h, std::vector<uint32_t>(w * h, 1), "zlib"),
                            tilesetElement("one.png", 1, 1, 1));
  ASSERT_NE(map, nullptr);
  // Every cell is filled, so the atlas holds one quad per cell.
  ASSERT_EQ(map->layerNamed("a")->textureAtlas()->totalQuads(), static_cast<uint64_t>(w * h));
  os::PixelImage image = draw(map);
  // Each sampled pixel must be green; low rows come from the atlas's last quads and higher rows
  // from earlier ones.
  for (int y : {0, 3, 7, 8, 31}) {
    for (int x : {0, 15, 31}) expectPixel(image, x, y, 0, 255, 0);
  }
}

}  // namespace
