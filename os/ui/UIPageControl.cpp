/*
 * Holds a page count and a current page, clamping the page whenever either one changes. A tap that
 * begins and ends on the control becomes a step of one page and runs the actions. Dots are drawn
 * as 16-sided polygons, centred in the bounds.
 */
#include "os/ui/UIPageControl.h"

#include <algorithm>
#include <cmath>

#include "os/ui/UIDrawContext.h"

UIPageControl* UIPageControl::pageControlWithFrame(CGRect frame) {
  return os::create<UIPageControl>([&](UIPageControl* p) { return p->initWithFrame(frame); });
}

bool UIPageControl::initWithFrame(CGRect frame) { return UIView::initWithFrame(frame); }

void UIPageControl::setNumberOfPages(int64_t pages) {
  // Re-clamping here pulls the current page back when the count shrinks below it.
  numberOfPages_ = std::max<int64_t>(0, pages);
  setCurrentPage(currentPage_);
}

void UIPageControl::setCurrentPage(int64_t page) {
  // With 5 pages, page 9 becomes 4 and page −2 becomes 0; with 0 pages the page is 0.
  currentPage_ = std::clamp<int64_t>(page, 0, std::max<int64_t>(0, numberOfPages_ - 1));
}

int64_t UIPageControl::pagesForRows(int64_t rows, int64_t rowsPerPage) {
  if (rows <= 0 || rowsPerPage <= 0) return 0;
  // Rounds up: 120 rows of 50 gives (120+49)/50 = 3.
  return (rows + rowsPerPage - 1) / rowsPerPage;
}

// An end acts only after a begin; a cancel clears the flag so the end is ignored.
void UIPageControl::touchesBegan(const UITouchSet& touches, UIEvent*) { tracking_ = !touches.empty(); }

void UIPageControl::touchesCancelled(const UITouchSet&, UIEvent*) { tracking_ = false; }

void UIPageControl::touchesEnded(const UITouchSet& touches, UIEvent*) {
  if (!tracking_ || touches.empty()) return;
  tracking_ = false;
  CGPoint p = locationOfTouch(touches.front());
  CGRect b = bounds();
  if (!CGRectContainsPoint(b, p)) return;
  // With width 100 and a tap at x 30, the page goes back one; a tap at x 50 or beyond goes on one.
  int64_t page = currentPage_ + (p.x < b.origin.x + b.size.width / 2 ? -1 : 1);
  // At the first or last page a tap past it changes nothing and runs no action.
  if (page < 0 || page >= numberOfPages_) return;
  currentPage_ = page;
  // Holds the control alive and copies the actions, so an action that releases the control or adds
  // actions does not disturb the loop.
  os::Ref<UIPageControl> keep(this);
  std::vector<std::function<void(UIPageControl*)>> actions = actions_;
  for (auto& action : actions) action(this);
}

void UIPageControl::drawContent(UIDrawContext& context) {
  if (numberOfPages_ <= 0) return;
  CGRect b = bounds();
  // No more dots than fit the width.
  int64_t fit = static_cast<int64_t>((b.size.width + kDotSpacing) / (kDotSize + kDotSpacing));
  int64_t count = std::min(numberOfPages_, std::max<int64_t>(fit, 1));
  double width = static_cast<double>(count) * kDotSize + static_cast<double>(count - 1) * kDotSpacing;
  double x = b.origin.x + (b.size.width - width) / 2, y = b.origin.y + (b.size.height - kDotSize) / 2;
  // When the current page is past the last shown dot, the last dot is marked.
  int64_t current = std::min(currentPage_, count - 1);
  for (int64_t i = 0; i < count; ++i) {
    UIColor color = tint_;
    // Dots other than the current one take 30% of the tint's alpha.
    if (i != current) color.alpha *= 0.3;
    double cx = x + static_cast<double>(i) * (kDotSize + kDotSpacing) + kDotSize / 2, cy = y + kDotSize / 2;
    std::vector<CGPoint> circle;
    for (int k = 0; k < 16; ++k) {
      // Sixteen points, spaced π/8 apart around the dot's centre.
      double a = k * M_PI / 8;
      circle.push_back(CGPointMake(cx + std::cos(a) * kDotSize / 2, cy + std::sin(a) * kDotSize / 2));
    }
    context.fillPolygon(circle, color);
  }
}

void UIPageControl::appendJSONFields(std::string& out) const {
  out += ",\"numberOfPages\":" + std::to_string(numberOfPages_) + ",\"currentPage\":" + std::to_string(currentPage_);
}
