/*
 * Tests the TMX map reader on XML text and bundle files: tile-data decoding and the attributes and
 * properties of maps, layers, tile sets and object groups. It also covers external tile sets, tile
 * rectangles within a sheet, and refusal of malformed documents or paths that leave the folder.
 * Documents are built with mapDocument, tilesetElement and layerElement, then parsed by
 * formatWithXML with a resource folder or by formatWithTMXFile. LogCapture collects log lines so
 * each refusal can be matched to exactly one message, and gidsOf copies a layer's width × height
 * gids into a vector for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/effects/CCTMXMapInfo.h"
#include "tests/engine/effects/TileMapTestSupport.h"

namespace {

using namespace vardle::test;

class TMXMapInfoTest : public SpriteTest {
 protected:
  std::vector<uint32_t> gidsOf(const CCTMXLayerInfo* layer) {
    // The cell count is width × height, taken from the size's floating fields.
    const size_t cells = static_cast<size_t>(layer->layerSize().width * layer->layerSize().height);
    return std::vector<uint32_t>(layer->tiles(), layer->tiles() + cells);
  }
};

TEST_F(TMXMapInfoTest, LayerDataDecodesPlainZlibAndGzipAlike) {
  // 0x80000002 carries the high flag bit, which the reader keeps in the stored gid; the same four
  // gids must come back from plain, zlib and gzip data.
  const std::vector<uint32_t> gids = {1, 0, 0x80000002u, 3};
  for (const char* compression : {"", "zlib", "gzip"}) {
    SCOPED_TRACE(compression);
    std::string xml = mapDocument("orthogonal", 2, 2, 32, 32,
                                  tilesetElement("tiles.png", 1, 32, 32) +
                                      layerElement("a", 2, 2, gids, compression));
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(xml, "");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->layers().size(), 1u);
    EXPECT_EQ(gidsOf(info->layers()[0]), gids);
    EXPECT_EQ(info->layers()[0]->minGID(), 100000u);  // the reader leaves them
    EXPECT_EQ(info->layers()[0]->maxGID(), 0u);
  }
  // Two layers of one map, gzip then plain.
  std::string xml = mapDocument("orthogonal", 2, 2, 32, 32,
                                tilesetElement("tiles.png", 1, 32, 32) + layerElement("a", 2, 2, gids, "gzip") +
                                    layerElement("b", 2, 2, {4, 3, 2, 1}));
  // Mixing compressions within one map checks that each layer is decoded on its own.
  CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(xml, "");
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->layers().size(), 2u);
  EXPECT_EQ(gidsOf(info->layers()[0]), gids);
  EXPECT_EQ(gidsOf(info->layers()[1]), (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST_F(TMXMapInfoTest, ElementsAttributesAndProperties) {
  const std::string props = "<properties><property name=\"kind\" value=\"grass\"/></properties>";
  std::string inner =
      "<properties><property name=\"title\" value=\"Meadow\"/><property name=\"gone\" value=\"x\"/>"
      "<property name=\"gone\"/></properties>\n" +
      tilesetElement("tiles.png", 1, 32, 32, 0, 0,
                     "<tile id=\"3\"><properties><property name=\"solid\" value=\"yes\"/></properties></tile>") +
      layerElement("shown", 10, 10, std::vector<uint32_t>(100, 1), "", " opacity=\"0.5\"", props) +
      layerElement("hidden", 10, 10, std::vector<uint32_t>(100, 1), "zlib", " visible=\"0\" x=\"2\" y=\"3\"") +
      "<objectgroup name=\"things\"><properties><property name=\"layer\" value=\"top\"/></properties>"
      "<object name=\"door\" type=\"exit\" x=\"10\" y=\"20\" width=\"24\" height=\"16\">"
      "<properties><property name=\"to\" value=\"hall\"/></properties></object>"
      "<object name=\"door\" x=\"1\" y=\"1\"/></objectgroup>\n"
      "<objectgroup name=\"shifted\" x=\"1\" y=\"2\"><object x=\"3\" y=\"4\" height=\"8\"/></objectgroup>\n";
  CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(mapDocument("isometric", 10, 10, 32, 32, inner), "maps");
  ASSERT_NE(info, nullptr);

  EXPECT_EQ(info->orientation(), CCTMXOrientationIso);
  EXPECT_EQ(info->mapSize(), CGSizeMake(10, 10));
  EXPECT_EQ(info->tileSize(), CGSizeMake(32, 32));
  EXPECT_EQ(info->properties().get("title"), os::Value("Meadow"));
  EXPECT_FALSE(info->properties().contains("gone"));  // a property without value removes the name
  ASSERT_EQ(info->tilesets().size(), 1u);
  EXPECT_EQ(info->tilesets()[0]->sourceImage(), "maps/tiles.png");  // beside the resource folder
  ASSERT_EQ(info->tileProperties().count(4), 1u);                   // tile id 3 of a set starting at 1
  EXPECT_EQ(info->tileProperties().at(4).get("solid"), os::Value("yes"));

  ASSERT_EQ(info->layers().size(), 2u);
  const CCTMXLayerInfo* shown = info->layers()[0];
  EXPECT_EQ(shown->name(), "shown");
  EXPECT_TRUE(shown->visible());
  // Opacity 0.5 becomes 127, which is 255 × 0.5 truncated; the hidden layer without the attribute
  // reads 255.
  EXPECT_EQ(shown->opacity(), 127);
  EXPECT_EQ(shown->properties().get("kind"), os::Value("grass"));
  const CCTMXLayerInfo* hidden = info->layers()[1];
  EXPECT_FALSE(hidden->visible());
  EXPECT_EQ(hidden->opacity(), 255);
  // The layer's x and y attributes become the offset (2, 3).
  EXPECT_EQ(hidden->offset(), CGPointMake(2, 3));

  ASSERT_EQ(info->objectGroups().size(), 2u);
  const CCTMXObjectGroup* things = info->objectGroups()[0];
  EXPECT_EQ(things->propertyNamed("layer"), os::Value("top"));
  ASSERT_EQ(things->objects().size(), 2u);
  const os::ValueDictionary* door = things->objectNamed("door");
  ASSERT_EQ(door, &things->objects()[0]);  // the first of that name
  EXPECT_EQ(door->get("type"), os::Value("exit"));
  // x and y come back as numbers, with y flipped against the 320-pixel map height, while width
  // stays the attribute text.
  EXPECT_EQ(door->get("x"), os::Value(10));
  EXPECT_EQ(door->get("y"), os::Value(284));  // 10 × 32 − 20 − 16
  EXPECT_EQ(door->get("width"), os::Value("24"));
  EXPECT_EQ(door->get("to"), os::Value("hall"));
  EXPECT_EQ(things->objectNamed("window"), nullptr);
  const os::ValueDictionary& shifted = info->objectGroups()[1]->objects()[0];
  // The group's x and y of 1 and 2 are scaled by the 32-pixel tile to (32, 64); the object at (3,
  // 4), 8 high, lands at x = 3 + 32 and y = 320 − (4 + 64) − 8.
  EXPECT_EQ(info->objectGroups()[1]->positionOffset(), CGPointMake(32, 64));
  EXPECT_EQ(shifted.get("x"), os::Value(35));
  EXPECT_EQ(shifted.get("y"), os::Value(320 - 68 - 8));
}

TEST_F(TMXMapInfoTest, UnknownOrientationLeavesTheMapOrthogonal) {
  // staggered is not one of the recognised orientations.
  CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(
      mapDocument("staggered", 1, 1, 8, 8, tilesetElement("t.png", 1, 8, 8) + layerElement("a", 1, 1, {1})), "");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->orientation(), CCTMXOrientationOrtho);
}

TEST_F(TMXMapInfoTest, ExternalTilesetTakesTheReferringFirstGidAndTheMapsFolder) {
  writeFile(bundle->path() / "maps/set.tsx",
            std::string("<?xml version=\"1.0\"?><tileset name=\"ext\" firstgid=\"99\" tilewidth=\"16\" "
                        "tileheight=\"16\"><image source=\"ext.png\"/><tile id=\"2\"><properties>"
                        "<property name=\"hot\" value=\"1\"/></properties></tile></tileset>"));
  writeFile(bundle->path() / "maps/world.tmx",
            mapDocument("orthogonal", 1, 1, 16, 16,
                        "<tileset firstgid=\"5\" source=\"set.tsx\"/>\n" + layerElement("a", 1, 1, {5})));
  // The .tsx names firstgid 99, but the referring map's 5 is kept; its tile id 2 becomes gid 7,
  // and its image resolves beside the map in maps/.
  CCTMXMapInfo* info = CCTMXMapInfo::formatWithTMXFile("maps/world.tmx");
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->tilesets().size(), 1u);
  EXPECT_EQ(info->tilesets()[0]->name(), "ext");
  EXPECT_EQ(info->tilesets()[0]->firstGid(), 5u);
  EXPECT_EQ(info->tilesets()[0]->tileSize(), CGSizeMake(16, 16));
  EXPECT_EQ(info->tilesets()[0]->sourceImage(), "maps/ext.png");
  ASSERT_EQ(info->tileProperties().count(7), 1u);
  EXPECT_EQ(info->tileProperties().at(7).get("hot"), os::Value("1"));
}

TEST_F(TMXMapInfoTest, RectForGIDHonoursSpacingMarginAndIgnoresFlipBits) {
  CCTMXTilesetInfo* set = CCTMXTilesetInfo::tilesetInfo();
  set->setFirstGid(1);
  set->setTileSize(CGSizeMake(32, 32));
  set->setSpacing(2);
  set->setMargin(1);
  set->setImageSize(CGSizeMake(136, 136));
  // Margin 1 and spacing 2 on a 136-pixel sheet give four 32-pixel tiles a row at a 34-pixel
  // pitch; gid 5 (flag masked) is tile 4, row 1, column 0, at (1, 1 + 34), and gid 4 is tile 3 at
  // x = 1 + 3 × 34.
  EXPECT_EQ(set->tilesPerRow(), 4u);
  EXPECT_EQ(set->rectForGID(5 | kCCTMXTileHorizontalFlag), CGRectMake(1, 35, 32, 32));
  EXPECT_EQ(set->rectForGID(4), CGRectMake(103, 1, 32, 32));
  // No whole tile per row: an empty rectangle, not a division by zero.
  set->setImageSize(CGSizeMake(20, 136));
  EXPECT_EQ(set->rectForGID(5), CGRectZero);
  // Tile size and spacing of 0 make the pitch zero, and the rectangle is empty again.
  set->setTileSize(CGSizeZero);
  set->setSpacing(0);
  EXPECT_EQ(set->rectForGID(5), CGRectZero);
}

TEST_F(TMXMapInfoTest, SkipsTilesImagesAndObjectsOutsideTheirParents) {
  LogCapture log;
  // A tile, an image and an object sit directly under the map, before any tile set or object group
  // opens.
  std::string inner = "<tile id=\"1\"><properties><property name=\"p\" value=\"v\"/></properties></tile>"
                      "<image source=\"x.png\"/><object name=\"o\" x=\"1\" y=\"1\"><properties>"
                      "<property name=\"q\" value=\"w\"/></properties></object>" +
                      tilesetElement("t.png", 1, 8, 8) + layerElement("a", 1, 1, {1});
  CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(mapDocument("orthogonal", 1, 1, 8, 8, inner), "");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(log.contains("a tile outside any tile set is skipped"));
  EXPECT_TRUE(log.contains("an image outside any tile set is skipped"));
  EXPECT_TRUE(log.contains("an object outside any object group is skipped"));
  EXPECT_TRUE(info->tileProperties().empty());
  EXPECT_FALSE(info->properties().contains("p"));  // the skipped elements' properties go nowhere
  EXPECT_FALSE(info->properties().contains("q"));
  // The stray image did not replace the tile set's source, and with an empty folder the path stays
  // bare.
  EXPECT_EQ(info->tilesets()[0]->sourceImage(), "t.png");
}

TEST_F(TMXMapInfoTest, MissingFileReadsAsAMapWithoutTilesets) {
  LogCapture log;
  // Unlike the refusals below, a missing file logs a line and still yields a reader, just an empty
  // one.
  CCTMXMapInfo* info = CCTMXMapInfo::formatWithTMXFile("maps/none.tmx");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->tilesets().empty());
  EXPECT_TRUE(log.contains("TMX: cannot read maps/none.tmx"));
}

// Each malformed map is refused (no reader) with one log line naming why.
TEST_F(TMXMapInfoTest, MalformedMapsAreRefusedWithTheirLine) {
  writeFile(bundle->path() / "maps/nested.tsx", std::string("<tileset firstgid=\"1\" source=\"other.tsx\"/>"));
  writeFile(bundle->path() / "maps/broken.tsx", std::string("<tileset name=\"x\"><image source=\"a.png\"></tileset>"));
  const std::string set = tilesetElement("t.png", 1, 8, 8);
  const std::vector<uint32_t> four = {1, 1, 1, 1};
  // Three gids deflated make 12 bytes where a 2 × 2 layer needs 16.
  const std::string zlibShort = "<layer name=\"a\" width=\"2\" height=\"2\"><data encoding=\"base64\" "
                                "compression=\"zlib\">" + base64(deflated(littleEndian({1, 1, 1}), false)) +
                                "</data></layer>";
  struct Case {
    const char* what;
    std::string inner;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"xml error", set + "<layer name=\"a\" width=\"1\" height=\"1\">", "Error parsing TMX data: "},
      {"compression", set + "<layer name=\"a\" width=\"1\" height=\"1\"><data encoding=\"base64\" "
                            "compression=\"bzip2\">AQAAAA==</data></layer>",
       "TMX: unsupported compression method"},
      {"csv", set + "<layer name=\"a\" width=\"1\" height=\"1\"><data encoding=\"csv\">1</data></layer>",
       "TMX tile map: Only base64 and/or gzip/zlib maps are supported"},
      {"xml tiles", set + "<layer name=\"a\" width=\"1\" height=\"1\"><data><tile gid=\"1\"/></data></layer>",
       "TMX tile map: Only base64 and/or gzip/zlib maps are supported"},
      {"not base64", set + "<layer name=\"a\" width=\"1\" height=\"1\"><data encoding=\"base64\">AQAAA=</data>"
                           "</layer>",
       "TMX: layer data of \"a\" is not base64"},
      {"short plain", set + layerElement("a", 2, 2, {1, 1}), "TMX: layer data of \"a\" decodes to 8 bytes, 16 expected"},
      {"long plain", set + layerElement("a", 1, 1, {1, 1}), "decodes to 8 bytes, 4 expected"},
      {"short zlib", set + zlibShort, "CCTMXXMLParser: Hint failed! Layer \"a\" inflates to 12 bytes, 16 expected"},
      {"garbage zlib", set + "<layer name=\"a\" width=\"1\" height=\"1\"><data encoding=\"base64\" "
                             "compression=\"gzip\">AQAAAA==</data></layer>",
       "CCTMXXMLParser: Hint failed!"},
      {"no cells", set + layerElement("a", 0, 2, {}), "TMX: layer \"a\" is 0 x 2 cells: at least 1 x 1 expected"},
      {"negative", set + layerElement("a", -2, -2, four), "at least 1 x 1 expected"},
      {"huge", set + layerElement("a", 100000, 100000, four, "zlib"), "TMX: layer \"a\" of 10000000000 cells is too large"},
      {"no data", set + "<layer name=\"a\" width=\"1\" height=\"1\"/>", "TMX: layer \"a\" has no tile data"},
      {"absolute set", "<tileset firstgid=\"1\" source=\"/etc/passwd\"/>", "TMX: source \"/etc/passwd\" is refused"},
      {"parent set", "<tileset firstgid=\"1\" source=\"../secret.tsx\"/>", "TMX: source \"../secret.tsx\" is refused"},
      {"parent image", tilesetElement("a/../../x.png", 1, 8, 8), "TMX: source \"a/../../x.png\" is refused"},
      {"nested set", "<tileset firstgid=\"1\" source=\"nested.tsx\"/>",
       "TMX: the external tile set names another (\"other.tsx\"): refused"},
      {"missing set", "<tileset firstgid=\"1\" source=\"none.tsx\"/>", "TMX: cannot read the tile set maps/none.tsx"},
      {"broken set", "<tileset firstgid=\"1\" source=\"broken.tsx\"/>", "Error parsing TMX data: mismatched tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the folder "maps", so the external sets are looked up among the files
    // written above.
    const std::string xml = mapDocument("orthogonal", 2, 2, 8, 8, c.inner);
    LogCapture log;
    EXPECT_EQ(CCTMXMapInfo::formatWithXML(xml, "maps"), nullptr);
    // Exactly one line must be logged, and the first line is printed on failure to show what came
    // instead.
    ASSERT_EQ(log.lines().size(), 1u) << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_NE(log.lines()[0].find(c.line), std::string::npos) << log.lines()[0];
    // The parser's message and line, never the document.
    EXPECT_EQ(log.lines()[0].find("<map"), std::string::npos);
  }
}

}  // namespace
