#pragma once
// A row of dots, one a page, the current one solid. A tap on its left or right half moves one page back or on and
// sends the value-changed actions.

#include <cstdint>
#include <functional>
#include <vector>

#include "os/ui/UIButton.h"

class UIPageControl : public UIView {
 public:
  static UIPageControl* pageControlWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;

  int64_t numberOfPages() const { return numberOfPages_; }
  // Negative counts are 0; the current page is kept within the pages.
  void setNumberOfPages(int64_t pages);
  int64_t currentPage() const { return currentPage_; }
  // Clamped to the pages; sends no action.
  void setCurrentPage(int64_t page);
  const UIColor& pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(const UIColor& color) { tint_ = color; }
  // Value changed: called in the order added, with the control.
  void addAction(std::function<void(UIPageControl*)> action) { actions_.push_back(std::move(action)); }

  // The number of pages of a size that holds every row (120 rows of 50: 3 pages).
  static int64_t pagesForRows(int64_t rows, int64_t rowsPerPage);

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UIPageControl"; }
  void appendJSONFields(std::string& out) const override;

  static constexpr double kDotSize = 7, kDotSpacing = 9;

 private:
  int64_t numberOfPages_ = 0;
  int64_t currentPage_ = 0;
  UIColor tint_ = UIColor::whiteColor();
  std::vector<std::function<void(UIPageControl*)>> actions_;
  bool tracking_ = false;
};
