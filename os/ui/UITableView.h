#pragma once
// Lists: a table view (one scroll view of rows of a fixed height, one section) that asks its data source for a
// cell only for the rows in view and reuses the cells that scroll out by their identifier, and its cells.
//
// Styles. Plain: rows the table's width, the section footer kept at the bottom of the visible list while the
// section shows. Grouped: the same rows inset 10 points at the sides (45 on tablets) below a 10-point top margin,
// the footer after the rows.
//
// Touches. A touch on a row highlights it (its selected background shows) until it ends or becomes a scroll; one
// that ends as a tap selects the row and tells the delegate. Buttons in a row take their own taps and select
// nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/media/Canvas.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIScrollView.h"

struct NSIndexPath {
  int64_t section = 0;
  int64_t row = 0;
  static NSIndexPath indexPathForRow(int64_t row, int64_t section) { return NSIndexPath{section, row}; }
  bool operator==(const NSIndexPath&) const = default;
};

enum class UITableViewStyle : int32_t { Plain = 0, Grouped = 1 };
enum class UITableViewCellStyle : int32_t { Default = 0, Subtitle = 3 };
enum class UITableViewCellAccessoryType : int32_t { None = 0, DisclosureIndicator = 1 };
enum class UITableViewCellSeparatorStyle : int32_t { None = 0, SingleLine = 1 };
enum class UITableViewScrollPosition : int32_t { None = 0, Top = 1, Middle = 2, Bottom = 3 };

class UITableView;

class UITableViewCell : public UIView {
 public:
  static UITableViewCell* cellWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier);
  virtual bool initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier);

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  UITableViewCellStyle style() const { return style_; }
  // Made on first use: the content view's labels and image view.
  UILabel* textLabel();
  UILabel* detailTextLabel();
  UIImageView* imageView();
  // The cell's subviews go here; found by tag as any view.
  UIView* contentView() const { return contentView_; }
  UIView* backgroundView() const { return backgroundView_; }
  void setBackgroundView(UIView* view);
  UIView* selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(UIView* view);
  UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(UITableViewCellAccessoryType type) { accessoryType_ = type; }

  // The selected background shows while the cell is highlighted (pressed) or selected.
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  // Before the cell is handed out again by dequeueReusableCellWithIdentifier.
  virtual void prepareForReuse();

  // The row it shows now (-1 while in the reuse pool).
  int64_t row() const { return row_; }

  void layoutSubviews() override;
  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UITableViewCell"; }
  void appendJSONFields(std::string& out) const override;

  // The disclosure indicator's size and its distance from the right edge.
  static constexpr double kAccessoryWidth = 8, kAccessoryHeight = 13, kAccessoryMargin = 15;

 protected:
  void updateBackgrounds();
  // Replaces the content view (cells that draw their content themselves).
  void setContentView(UIView* view);

 private:
  friend class UITableView;
  std::string reuseIdentifier_;
  UITableViewCellStyle style_ = UITableViewCellStyle::Default;
  os::Ref<UIView> contentView_;
  os::Ref<UILabel> textLabel_;
  os::Ref<UILabel> detailTextLabel_;
  os::Ref<UIImageView> imageView_;
  os::Ref<UIView> backgroundView_;
  os::Ref<UIView> selectedBackgroundView_;
  UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
  bool selected_ = false;
  bool highlighted_ = false;
  int64_t row_ = -1;
  bool adopted_ = false;  // has been in a table
  UIColor separatorColor_ = UIColor::clearColor();
  double separatorInset_ = 0;
};

// A cell whose whole content is painted by drawContentView into one bitmap, one point less tall than the cell,
// once per change (setNeedsDisplay), and drawn as one texture.
class UIFastTableViewCell : public UITableViewCell {
 public:
  bool initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) override;
  // Paints the content; the canvas is the content's size in points at the screen's scale.
  virtual void drawContentView(os::Canvas& canvas, CGRect rect) = 0;
  // The content is painted again before it is next drawn.
  void setNeedsDisplay();
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  // How many times the content has been painted.
  uint64_t paintCount() const { return paintCount_; }
  // Whether the painted content is in a texture now (made at the next draw from the kept pixels otherwise).
  bool hasTexture() const { return texture_; }

  void drawContent(UIDrawContext& context) override;
  bool opaqueCover(UIDrawContext& context, CGRect& rect) override;
  // Paints the content at that scale when it changed since it was last painted; answers the canvas's image.
  void paintIfNeeded(double scale);
  const char* className() const override { return "UIFastTableViewCell"; }

 protected:
  // A cell whose list is covered by the next screen gives up its texture; the painted pixels stay, so the same
  // texture is made again when it is next drawn. A recycled cell keeps its texture for the next row it shows.
  void didMoveToWindow() override;

 public:
  // Helpers for drawContentView: text in a font and colour with its top left at the point, on one line.
  static void drawText(os::Canvas& canvas, const std::string& text, CGPoint point, const UIFont& font,
                       const UIColor& color);
  // The same in a font made beforehand at the canvas's scale (pixels per point), for cells that keep theirs.
  static void drawText(os::Canvas& canvas, const std::string& text, CGPoint point, os::Font* font,
                       const UIColor& color);

 private:
  friend class FastContentView;
  void drawPainted(UIDrawContext& context);
  // The painted content in the texture, painted and uploaded first as needed; false when there is nothing to draw.
  bool prepareTexture(UIDrawContext& context);
  std::vector<uint8_t> pixels_;
  int32_t pixelsWide_ = 0, pixelsHigh_ = 0;
  os::Ref<UITexture> texture_;
  os::Ref<UITexture> spareTexture_;  // the texture of pixels painted over, for the new ones
  CGSize paintedSize_ = CGSizeZero;
  double paintedScale_ = 0;
  bool dirty_ = true;
  uint64_t paintCount_ = 0;
};

class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual int64_t numberOfSectionsInTableView(UITableView* tableView) {
    (void)tableView;
    return 1;
  }
  virtual int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) = 0;
  virtual UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) = 0;
};

class UITableViewDelegate : public UIScrollViewDelegate {
 public:
  virtual void willDisplayCell(UITableView* tableView, UITableViewCell* cell, const NSIndexPath& indexPath) {
    (void)tableView, (void)cell, (void)indexPath;
  }
  virtual void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
  // The section's footer, asked for at every reload; nullptr for none.
  virtual UIView* viewForFooterInSection(UITableView* tableView, int64_t section) {
    (void)tableView, (void)section;
    return nullptr;
  }
  virtual double heightForFooterInSection(UITableView* tableView, int64_t section) {
    (void)tableView, (void)section;
    return 0;
  }
};

class UITableView : public UIScrollView {
 public:
  static constexpr double kGroupedTopMargin = 10;
  static constexpr double kGroupedSideInset = 10;
  static constexpr double kGroupedSideInsetPad = 45;

  static UITableView* tableViewWithStyle(CGRect frame, UITableViewStyle style);
  bool initWithFrame(CGRect frame, UITableViewStyle style);
  bool initWithFrame(CGRect frame) override { return initWithFrame(frame, UITableViewStyle::Plain); }

  UITableViewStyle style() const { return style_; }
  // Neither is retained: the owner clears them before it goes.
  UITableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(UITableViewDataSource* dataSource);
  UITableViewDelegate* tableDelegate() const { return tableDelegate_; }
  void setTableDelegate(UITableViewDelegate* delegate);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(UITableViewCellSeparatorStyle style) { separatorStyle_ = style; }
  const UIColor& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const UIColor& color) { separatorColor_ = color; }
  // Behind the rows, the table's size; it stays put while the rows scroll.
  UIView* backgroundView() const { return backgroundView_; }
  void setBackgroundView(UIView* view);

  // Asks the data source again for the row count, the footer and every visible cell.
  void reloadData();
  // The row's cell again, without animation.
  void reloadRowAtIndexPath(const NSIndexPath& indexPath);
  int64_t numberOfRows() const { return rows_; }
  // A cell from the pool of that identifier, or nullptr.
  UITableViewCell* dequeueReusableCellWithIdentifier(const std::string& identifier);
  // The visible row's cell, or nullptr.
  UITableViewCell* cellForRowAtIndexPath(const NSIndexPath& indexPath) const;
  std::vector<UITableViewCell*> visibleCells() const;
  // The row's rectangle in the content.
  CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath) const;
  // The row under a point of the content, or -1.
  int64_t rowAtPoint(CGPoint point) const;
  // Scrolls (never animated here) so the row is at the top or in the middle of the visible list, clamped to the
  // content; rows that do not exist are ignored.
  void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated);
  void selectRowAtIndexPath(const NSIndexPath& indexPath);
  void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);
  // The selected row, or -1.
  int64_t indexPathForSelectedRow() const { return selectedRow_; }
  UIView* footerView() const { return footer_; }
  // Cells made so far (the rest came from the pools).
  uint64_t cellsMade() const { return cellsMade_; }

  const char* className() const override { return "UITableView"; }
  void drawContent(UIDrawContext& context) override;

 protected:
  ~UITableView() override;
  void layoutContent() override;
  void touchBeganAt(CGPoint point, UIView* owner) override;
  void touchEndedAsTap(CGPoint point, UIView* owner) override;
  void touchBecameScroll() override;
  void touchFinished() override;

 private:
  double rowsTop() const;
  double sideInset() const;
  void updateContentSize();
  void recycle(UITableViewCell* cell);
  bool ownerIsRow(UIView* owner) const;

  UITableViewStyle style_ = UITableViewStyle::Plain;
  UITableViewDataSource* dataSource_ = nullptr;
  UITableViewDelegate* tableDelegate_ = nullptr;
  double rowHeight_ = 44;
  UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
  UIColor separatorColor_ = UIColor::lightGrayColor();
  os::Ref<UIView> backgroundView_;
  os::Ref<UIView> footer_;
  double footerHeight_ = 0;
  int64_t rows_ = 0;
  bool loaded_ = false;
  std::map<int64_t, os::Ref<UITableViewCell>> visible_;
  std::map<std::string, std::vector<os::Ref<UITableViewCell>>> pools_;
  int64_t selectedRow_ = -1;
  int64_t highlightedRow_ = -1;
  uint64_t cellsMade_ = 0;
  CGRect laidOutBounds_ = CGRectZero;
  bool inLayout_ = false;
};
