// The view layer's drawing shortcuts leave every pixel as drawing everything whole would: a texture drawn pixel for
// texel sampled at the nearest texel, a fast cell's fill left out under its opaque rows.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/display/GLContext.h"
#include "os/foundation/Object.h"
#include "os/media/Canvas.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UITableView.h"
#include "os/ui/UIWindow.h"

namespace {

size_t differingPixels(const os::PixelImage& a, const os::PixelImage& b) {
  if (a.rgba.size() != b.rgba.size()) return SIZE_MAX;
  size_t count = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    count += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
  return count;
}

class DrawShortcuts : public ::testing::Test {
 protected:
  void TearDown() override { UIDrawContext::setShortcuts(true); }
  // The frame drawn by `draw` over a red clear, with the shortcuts on and then off.
  std::pair<os::PixelImage, os::PixelImage> drawnBothWays(os::GLContext& gl, const std::function<void()>& draw) {
    std::pair<os::PixelImage, os::PixelImage> frames;
    for (bool on : {true, false}) {
      UIDrawContext::setShortcuts(on);
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      draw();
      (on ? frames.first : frames.second) = gl.readPixels();
    }
    return frames;
  }
  os::AutoreleasePool pool;
};

// A picture of noise, each texel unlike its neighbours, some of them see-through save in rows 5 to 14: a texel that
// bled into the next pixel would show, and so would one drawn over the red without blending.
TEST_F(DrawShortcuts, ATextureDrawnPixelForTexelShowsTheSameWhereverItIsDrawn) {
  auto gl = os::GLContext::createHeadless(96, 1200);
  ASSERT_NE(gl, nullptr);
  const int32_t w = 37, h = 23;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  uint32_t seed = 12345;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    seed = seed * 1664525u + 1013904223u;
    const size_t row = i / 4 / w;
    uint8_t a = (seed >> 24) % 3 == 0 && (row < 5 || row >= 15) ? static_cast<uint8_t>(seed >> 8) : 255;
    for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>(((seed >> (c * 7)) & 0xff) * a / 255);
    pixels[i + 3] = a;
  }
  os::Ref<UITexture> texture =
      os::create<UITexture>([&](UITexture* t) { return t->initWithPixels(w, h, GL_RGBA, pixels.data()); });
  ASSERT_NE(texture, nullptr);

  struct Case {
    double scale;   // pixels per point
    double x, y;    // points
    CGRect source;  // texels
    const char* what;
  };
  const Case cases[] = {
      {1, 3, 0, CGRectMake(0, 0, w, h), "at whole pixels"},
      {2, 1.5, 0.5, CGRectMake(0, 0, w, h), "at half points on a double-scale screen"},
      {1, 3.25, 7, CGRectMake(0, 0, w, h), "a quarter pixel across"},
      {2, 1.3, 0.2, CGRectMake(0, 0, w, h), "between pixels on a double-scale screen"},
      {1, 5, 2, CGRectMake(4, 3, 20, 11), "a part of the picture"},
      {1, 5, 2, CGRectMake(4.5, 3, 20, 11), "a part starting between texels"},
      {1, 5, 2, CGRectMake(2, 5, 30, 10), "the opaque rows alone"},
      {2, 2.5, 1, CGRectMake(0, 5, w, 10), "the opaque rows alone on a double-scale screen"},
      {1, 5.5, 2, CGRectMake(2, 5, 30, 10), "the opaque rows between pixels"},
  };
  for (const Case& c : cases) {
    double pointsWide = 96 / c.scale, pointsHigh = 1200 / c.scale;
    double width = c.source.size.width / c.scale, height = c.source.size.height / c.scale;
    auto frames = drawnBothWays(*gl, [&] {
      UIDrawContext context(pointsWide, pointsHigh, 96, 1200);
      // Down the whole height: the positions' rounding differs with their size.
      for (double y = c.y; y + height < pointsHigh; y += height + 3.5 / c.scale)
        context.drawTexture(*texture, CGRectMake(c.x, y, width, height), c.source, UIColor::whiteColor());
    });
    EXPECT_EQ(differingPixels(frames.first, frames.second), 0u) << c.what;
  }
}

// A cell painted by a callback.
class PaintedCell : public UIFastTableViewCell {
 public:
  std::function<void(os::Canvas&, CGRect)> paint;
  void drawContentView(os::Canvas& canvas, CGRect rect) override {
    if (paint) paint(canvas, rect);
  }
};

class Rows : public UITableViewDataSource {
 public:
  std::vector<std::function<void(os::Canvas&, CGRect)>> painters;
  int64_t numberOfRowsInSection(UITableView*, int64_t) override { return 40; }
  UITableViewCell* cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
    auto* cell = static_cast<PaintedCell*>(table->dequeueReusableCellWithIdentifier("Painted"));
    if (!cell)
      cell = os::create<PaintedCell>([](PaintedCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, "Painted"); });
    cell->paint = painters[static_cast<size_t>(path.row) % painters.size()];
    cell->setNeedsDisplay();
    return cell;
  }
};

// Rows whose pictures are opaque throughout, opaque between see-through bands, half see-through and opaque save
// one see-through pixel, in a list over a red screen at whole, half and odd offsets, on screens of one and two
// pixels a point: a white fill left out anywhere the picture does not cover it would show white or red.
TEST_F(DrawShortcuts, AFastCellsFillLeftOutUnderItsOpaqueRowsChangesNoPixel) {
  Rows rows;
  auto fill = [](double r, double g, double b, double a, CGRect rect) {
    return [=](os::Canvas& canvas, CGRect) {
      canvas.setFillColor(r, g, b, a);
      canvas.fillRect(rect);
    };
  };
  rows.painters = {
      fill(0.1, 0.2, 0.7, 1, CGRectMake(0, 0, 320, 60)),
      [](os::Canvas& canvas, CGRect rect) {
        canvas.setFillColor(0.2, 0.6, 0.1, 1);
        canvas.fillRect(CGRectMake(0, 3, rect.size.width, 20));
        canvas.setFillColor(0.2, 0.6, 0.1, 0.5);
        canvas.fillRect(CGRectMake(0, 23, rect.size.width, 1));
        canvas.setFillColor(0.5, 0.1, 0.6, 1);
        canvas.fillRect(CGRectMake(0, 24.5, rect.size.width, 28));
      },
      fill(0.3, 0.3, 0.9, 0.5, CGRectMake(0, 0, 320, 60)),
      [](os::Canvas& canvas, CGRect rect) {
        canvas.setFillColor(0.9, 0.7, 0.1, 1);
        canvas.fillRect(CGRectMake(0, 0, rect.size.width - 1, rect.size.height));
        canvas.fillRect(CGRectMake(rect.size.width - 1, 0, 1, rect.size.height - 1));
      },
  };
  for (double scale : {1.0, 2.0}) {
    auto gl = os::GLContext::createHeadless(static_cast<int32_t>(320 * scale), static_cast<int32_t>(480 * scale));
    ASSERT_NE(gl, nullptr);
    os::Ref<UIWindow> window = UIWindow::windowWithFrame(CGRectMake(0, 0, 320, 480));
    os::Ref<UITableView> table =
        UITableView::tableViewWithStyle(CGRectMake(0, 10.5, 320, 440), UITableViewStyle::Plain);
    table->setBackgroundColor(UIColor::clearColor());  // as the game's lists: the red shows between the rows
    table->setRowHeight(57);
    table->setDataSource(&rows);
    window->addSubview(table);
    table->reloadData();
    for (double offset : {0.0, 0.5, 57.0, 101.25, 230.7}) {
      table->setContentOffset(CGPointMake(0, offset));
      UIScrollView::layoutAll();
      auto frames = drawnBothWays(*gl, [&] {
        UIDrawContext context(320, 480, gl->width(), gl->height());
        window->drawTree(context);
      });
      EXPECT_EQ(differingPixels(frames.first, frames.second), 0u) << "scale " << scale << ", offset " << offset;
    }
    table->setDataSource(nullptr);
    table->removeFromSuperview();
  }
}

}  // namespace
