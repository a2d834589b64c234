// The mask layer's cover (the window cut by its holes and merged) and the table rows' geometry.

#include <gtest/gtest.h>

#include "Classes/Widgets/CCMaskLayer.h"
#include "Classes/Widgets/TableDialogMenuItem.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCSprite.h"
#include "tests/Classes/Menu/MenuFixture.h"

namespace menu_test {
namespace {

using Rects = std::vector<CGRect>;

// Copies each listed CCRect's plain rect out so the results can be compared and printed.
Rects piecesOf(const CCMaskLayer::RectList& list) {
  Rects out;
  for (const auto& r : list) out.push_back(r->rect());
  return out;
}

// The comparison is exact and ordered, so the same cover returned in another piece order fails.
bool same(const Rects& a, const Rects& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].origin.x != b[i].origin.x || a[i].origin.y != b[i].origin.y || a[i].size.width != b[i].size.width ||
        a[i].size.height != b[i].size.height) {
      return false;
    }
  }
  return true;
}

// Formats each rect as (x,y,width,height) for the failure message.
std::string show(const Rects& rects) {
  std::string s;
  for (const CGRect& r : rects) {
    s += "(" + std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + "," + std::to_string(r.size.width) +
         "," + std::to_string(r.size.height) + ") ";
  }
  return s;
}

// The interior hole x 100..150, y 200..240 leaves a full-height column of width 100 to its left, a
// strip 200 high below it, a column of 320 - 150 = 170 to its right and a strip 480 - 240 = 240
// high above it. Two touching holes of one height merge, so those strips span 100..180, width 80.
// A hole on the left edge leaves no zero-width column, and a hole outside the window cuts nothing.
TEST(MaskSplit, TheWindowCutByItsHoles) {
  os::AutoreleasePool pool;
  const CGRect window = CGRectMake(0, 0, 320, 480);
  struct Case {
    const char* name;
    Rects holes;
    Rects pieces;  // bottom to top, left to right
  };
  const Case cases[] = {
      {"no hole", {}, {CGRectMake(0, 0, 320, 480)}},
      {"one hole inside",
       {CGRectMake(100, 200, 50, 40)},
       {CGRectMake(0, 0, 100, 480), CGRectMake(100, 0, 50, 200), CGRectMake(150, 0, 170, 480),
        CGRectMake(100, 240, 50, 240)}},
      {"touching the left edge",
       {CGRectMake(0, 200, 50, 40)},
       {CGRectMake(0, 0, 50, 200), CGRectMake(50, 0, 270, 480), CGRectMake(0, 240, 50, 240)}},
      {"outside the window", {CGRectMake(400, 600, 50, 40)}, {CGRectMake(0, 0, 320, 480)}},
      {"two touching holes of one height",
       {CGRectMake(100, 200, 50, 40), CGRectMake(150, 200, 30, 40)},
       {CGRectMake(0, 0, 100, 480), CGRectMake(100, 0, 80, 200), CGRectMake(180, 0, 140, 480),
        CGRectMake(100, 240, 80, 240)}},
      {"covering everything", {CGRectMake(0, 0, 160, 480), CGRectMake(160, 0, 160, 480)}, {}},
  };
  for (const Case& c : cases) {
    CCMaskLayer::RectList holes;
    for (const CGRect& h : c.holes) holes.emplace_back(CCRect::create(h));
    Rects got = piecesOf(CCMaskLayer::split(window, holes));
    EXPECT_TRUE(same(got, c.pieces)) << c.name << ": " << show(got);
  }
}

// With a hole at 0.1, pieces get sizes such as 0.1 that a double holds differently from a float.
// Every piece size must equal its own round trip through float.
TEST(MaskSplit, PieceSizesAreSinglePrecision) {
  os::AutoreleasePool pool;
  CCMaskLayer::RectList holes;
  holes.emplace_back(CCRect::create(CGRectMake(0.1, 0.1, 100, 100)));
  Rects got = piecesOf(CCMaskLayer::split(CGRectMake(0, 0, 320, 480), holes));
  // Without at least one piece, the loop below would pass with nothing checked.
  ASSERT_FALSE(got.empty());
  for (const CGRect& r : got) {
    EXPECT_EQ(r.size.width, static_cast<double>(static_cast<float>(r.size.width)));
    EXPECT_EQ(r.size.height, static_cast<double>(static_cast<float>(r.size.height)));
  }
}

// One image under tag 77 cuts one hole, so the cover is the four pieces of the interior-hole case,
// each a colour layer. The image is also copied once as a sprite with the mask colour and opacity.
TEST_F(MenuTest, MaskCoverTakesTheMaskColourAndIsRebuiltWhole) {
  startScene();
  CCMaskLayer* mask = CCMaskLayer::addMaskLayer(parent, 77, ccc4(0, 0, 0, 180), "btn_navback", CGPointMake(100, 200));
  ASSERT_EQ(parent->getChildByTag(77), mask);
  EXPECT_EQ(mask->zOrder(), 5);
  ASSERT_EQ(mask->holes().size(), 1u);
  EXPECT_EQ(mask->colorLayers().size(), 4u);
  ASSERT_EQ(mask->spriteCopies().size(), 1u);
  for (const auto& layer : mask->colorLayers()) {
    EXPECT_EQ(layer->color().r, 0);
    EXPECT_EQ(layer->opacity(), 180);
  }
  EXPECT_EQ(mask->spriteCopies()[0]->opacity(), 180);
  EXPECT_EQ(mask->spriteCopies()[0]->color().g, 0);

  // Opacity set on the mask reaches every colour layer and the sprite copy.
  mask->setOpacity(0);
  for (const auto& layer : mask->colorLayers()) EXPECT_EQ(layer->opacity(), 0);
  EXPECT_EQ(mask->spriteCopies()[0]->opacity(), 0);

  // A tint scales the mask colour.
  CCMaskLayer* tinted = CCMaskLayer::create(ccc4(200, 100, 50, 255));
  tinted->setColor(ccc3(127, 255, 0));
  tinted->setOpacity(51);
  // Each channel is scaled by tint / 255 and truncated: red 200 * 127 / 255 = 99.6 gives 99, green
  // 100 * 255 / 255 stays 100, and blue 50 * 0 gives 0. The opacity of 51 is taken as set.
  EXPECT_EQ(tinted->getModifiedColor().r, 99);
  EXPECT_EQ(tinted->getModifiedColor().g, 100);
  EXPECT_EQ(tinted->getModifiedColor().b, 0);
  EXPECT_EQ(tinted->getModifiedOpacity(), 51);

  // A second build replaces the first; a new spotlight of the same tag replaces the mask.
  mask->begin();
  mask->scratchOff(CGRectMake(0, 0, 320, 240));
  mask->end();
  // Scratching off the bottom half leaves the single piece (0, 240, 320, 240). The earlier layers
  // and the sprite copy are gone, leaving exactly one child.
  EXPECT_EQ(mask->colorLayers().size(), 1u);
  EXPECT_EQ(mask->spriteCopies().size(), 0u);
  EXPECT_EQ(mask->children()->count(), 1u);
  // The same tag on the same parent puts the new mask in the old one's place. The name is looked
  // for with ".png" appended, which is what the log shows.
  CCMaskLayer* next = CCMaskLayer::addMaskLayer(parent, 77, ccc4(0, 0, 0, 180), "nothing", CGPointMake(1, 1));
  EXPECT_EQ(parent->getChildByTag(77), next);
  EXPECT_EQ(next->colorLayers().size(), 1u);  // no image: the whole window covered
  EXPECT_TRUE(logged("nothing.png"));
}

// Both kinds are built through one initWithType call; theme only picks the
// ThemeTableDialogMenuItem subclass.
TEST_F(MenuTest, TableRowsStackTheirCellsAndReachOverThem) {
  startScene();
  auto make = [](bool theme, int32_t type, int32_t middle, const std::vector<std::string>& subtitles) {
    auto init = [&](TableDialogMenuItem* item) {
      return item->initWithType(type, "Title", "btn_navback.png", nullptr, os::Selector(), middle, subtitles);
    };
    return theme ? static_cast<TableDialogMenuItem*>(os::create<ThemeTableDialogMenuItem>(init))
                 : os::create<TableDialogMenuItem>(init);
  };

  TableDialogMenuItem* top = make(false, 0, 2, {"one", "two"});
  double h = top->contentSize().height;
  // Two middle cells add twice the row's own height, truncated to an integer.
  EXPECT_EQ(top->addedMiddleCellHeight(), static_cast<int32_t>(2 * h));
  CGRect r = top->rect();
  // The rect starts half a cell below the position and reaches 3h up, over the added cells; with h
  // = 44 it spans 132 points.
  EXPECT_DOUBLE_EQ(r.size.height, h + 2 * h);
  EXPECT_DOUBLE_EQ(r.origin.y, top->position().y - h / 2);
  auto* title = static_cast<CCLabelTTF*>(top->getChildByTag(kTableItemTitleTag));
  ASSERT_NE(title, nullptr);
  // The title sits 10 points below the top of the three stacked cells.
  EXPECT_DOUBLE_EQ(title->position().y, 3 * h - 10);
  double iconWidth = CCSprite::spriteWithFile("btn_navback.png")->contentSize().width;
  // A 10-point margin lies before and after the icon.
  EXPECT_DOUBLE_EQ(title->position().x, 2 * 10 + iconWidth);
  top->setTitle("Other");
  EXPECT_EQ(title->string(), "Other");
  EXPECT_EQ(static_cast<CCLabelTTF*>(top->getChildByTag(kTableItemTitleShadowTag))->string(), "Other");

  // A themed type-3 row with no middle cells still reports one added cell height.
  TableDialogMenuItem* single = make(true, 3, 0, {});
  EXPECT_EQ(single->addedMiddleCellHeight(), static_cast<int32_t>(single->contentSize().height));
  EXPECT_EQ(single->getSeparatorScale(), 0.9f);
  EXPECT_EQ(single->getTableDialogImageName(0), "theme_topcell96.png");
  EXPECT_EQ(top->getTableDialogImageName(2), "table_bottomcell70.png");
}

}  // namespace
}  // namespace menu_test
