// Puzzle thumbnails drawn over the base image, normal and daily under their symmetry types.

#include "Classes/GameData/PreviewImage.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

constexpr uint32_t kBase = 0xFFFFFFFF;  // opaque white
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGrey = 0xFF999999;

class Thumbnails : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    PreviewImage base(44, 44, 1);
    cairo_t* cr = cairo_create(base.surface());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_TRUE(base.writePNG(bundleFile("basepreview.png")));
    globals = start();
  }
  std::shared_ptr<PreviewImage> draw(uint32_t puzzle, bool daily) {
    auto base = PreviewImage::imageNamed("basepreview.png", services_.scale);
    return globals->previewImageWithImage(*base, 0, puzzle, daily);
  }
  AppGlobals* globals = nullptr;
};

TEST_F(Thumbnails, ANormalPuzzle) {
  // Blocks: the key at (0, 2) of two, a horizontal three at (2, 3), a vertical two at (4, 0).
  auto image = draw(1, false);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 44);
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  for (Probe p : {Probe{4, 16, kRed}, Probe{14, 20, kRed}, Probe{15, 16, kBase}, Probe{16, 22, kGrey},
                  Probe{32, 26, kGrey}, Probe{33, 22, kBase}, Probe{16, 27, kBase}, Probe{28, 4, kGrey},
                  Probe{32, 14, kGrey}, Probe{28, 15, kBase}, Probe{3, 16, kBase}, Probe{0, 0, kBase}}) {
    EXPECT_EQ(image->pixelAt(p.x, p.y), p.colour) << p.x << "," << p.y;
  }
  // Written and read back as PNG.
  ASSERT_TRUE(image->writePNG(docs("th00000001.png")));
  auto back = PreviewImage::imageWithContentsOfFile(docs("th00000001.png"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelAt(18, 24), kGrey);
}

TEST_F(Thumbnails, DailyPuzzlesUnderTheirSymmetry) {
  // The stored board: the key at (0, 2), a vertical two at (4, 0), an obstacle at (3, 5).
  struct Probe {
    uint32_t puzzle;  // the fixture's puzzle n has type n % 8
    int x, y;
    uint32_t colour;
  };
  for (Probe p : {Probe{0, 8, 18, kRed}, Probe{0, 28, 8, kGrey}, Probe{0, 24, 36, kGrey},
                  Probe{5, 34, 18, kRed}, Probe{5, 8, 18, kBase}, Probe{5, 14, 8, kGrey},    // left to right
                  Probe{1, 8, 25, kRed}, Probe{1, 8, 18, kBase}, Probe{1, 30, 36, kGrey},    // top to bottom
                  Probe{4, 34, 25, kRed}, Probe{4, 8, 18, kBase}, Probe{4, 18, 6, kGrey},    // half a turn
                  Probe{2, 8, 18, kRed}}) {                                                  // drawn as stored
    auto image = draw(p.puzzle, true);
    EXPECT_EQ(image->pixelAt(p.x, p.y), p.colour) << "puzzle " << p.puzzle << " at " << p.x << "," << p.y;
  }
}

TEST_F(Thumbnails, AtScaleTwo) {
  services_.scale = 2;
  auto image = draw(1, false);
  EXPECT_EQ(image->pixelWidth(), 88);
  EXPECT_DOUBLE_EQ(image->width(), 44);
  EXPECT_EQ(image->pixelAt(9, 33), kRed);
  EXPECT_EQ(image->pixelAt(31, 33), kBase);
}

TEST_F(Thumbnails, AMissingPuzzleIsAnAssertion) {
  try {
    draw(50, false);
    FAIL();
  } catch (const os::AssertionError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Error: failed to load a puzzle #50 from pack #0 with message '", 0), 0u);
  }
  EXPECT_TRUE(draw(2, false));  // the statement was reset
}

TEST_F(Thumbnails, RenderedOnThePreviewQueueWhileTheMainThreadQueries) {
  auto base = PreviewImage::imageNamed("basepreview.png", 1);
  std::vector<std::string> rendered(20);
  for (uint32_t i = 0; i < rendered.size(); ++i) {
    globals->previewQueue().post([&, i] {
      rendered[i] = globals->previewImageWithImage(*base, 0, i % 10, i % 2 == 0)->pngData();
    });
  }
  uint32_t total = 0;
  for (int i = 0; i < 300; ++i) total += globals->minimumMovesDBForPuzzle(i % 10, i % 6);
  globals->previewQueue().waitUntilIdle();
  EXPECT_EQ(total, 300u * 10 + 300 * 9 / 2);  // 10 + index of each of the 300 queries
  for (uint32_t i = 0; i < rendered.size(); ++i) {
    EXPECT_EQ(rendered[i], draw(i % 10, i % 2 == 0)->pngData()) << i;
  }
}

}  // namespace
}  // namespace gamedata_test
