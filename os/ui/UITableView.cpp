/*
 * Builds the list's cells and the table that places them. The table keeps a map from row to cell
 * for only the rows its bounds cover: layoutContent asks the data source for missing rows, and
 * recycle hands cells that leave view to pools by identifier, from which
 * dequeueReusableCellWithIdentifier gives them back. A plain cell lays out its labels, image and
 * chevron in layoutSubviews and draws its own separator. A fast cell paints drawContentView into a
 * pixel buffer only when dirty or resized, uploads it to a texture (reusing the old texture's
 * memory when it can), and reports the texture's opaque part. Selection and highlight are kept by
 * the table as row numbers and set again on each cell as it is placed, and touch hooks turn a
 * press into a highlight and a tap into a selection.
 */
#include "os/ui/UITableView.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/Device.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIPageControl.h"

namespace {

// The most pixels of a text whose memory a thread keeps for the next text of a fast cell (a row's line of text
// is a few thousand).
constexpr size_t kKeptTextPixels = 256 * 1024;

// The disclosure indicator: a grey chevron, drawn by the view itself.
class DisclosureIndicatorView : public UIView {
 public:
  // The chevron is exactly the accessory's size and is made with user interaction off, so it takes
  // no touches itself.
  static DisclosureIndicatorView* make() {
    auto* v = os::create<DisclosureIndicatorView>([](DisclosureIndicatorView* d) {
      return d->initWithFrame(CGRectMake(0, 0, UITableViewCell::kAccessoryWidth, UITableViewCell::kAccessoryHeight));
    });
    v->setUserInteractionEnabled(false);
    return v;
  }
  void drawContent(UIDrawContext& context) override {
    const UIColor grey = UIColor::colorWithWhite(0.78, 1);
    const double w = UITableViewCell::kAccessoryWidth, h = UITableViewCell::kAccessoryHeight, t = 2;
    // Two quadrilaterals of thickness t = 2: the upper arm runs from the top left corner to the
    // tip at (w, h/2) = (8, 6.5), the lower arm from the tip back to the bottom left corner (0,
    // 13).
    context.fillPolygon({CGPointMake(0, t / 2), CGPointMake(t, 0), CGPointMake(w, h / 2), CGPointMake(w - t, h / 2 + t / 2)},
                        grey);
    context.fillPolygon({CGPointMake(w - t, h / 2 - t / 2), CGPointMake(w, h / 2), CGPointMake(t, h), CGPointMake(0, h - t / 2)},
                        grey);
  }
  const char* className() const override { return "UIDisclosureIndicator"; }
};

// layoutSubviews finds the chevron among the cell's subviews by this tag, so repeated layouts add
// it once and remove it when the accessory type changes.
constexpr int64_t kAccessoryTag = -2;

}  // namespace

// The fast cell's content: one texture painted by the cell.
class FastContentView : public UIView {
 public:
  // Set by UIFastTableViewCell::initWithStyle; while it is null the view draws nothing.
  UIFastTableViewCell* cell = nullptr;  // its superview
  void drawContent(UIDrawContext& context) override {
    if (cell) cell->drawPainted(context);
  }
  const char* className() const override { return "UIFastTableViewCellContent"; }
};

// ---- Cell

UITableViewCell* UITableViewCell::cellWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  return os::create<UITableViewCell>([&](UITableViewCell* c) { return c->initWithStyle(style, reuseIdentifier); });
}

bool UITableViewCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  // The cell starts 320 by 44 with a content view of the same bounds; labels and the image view
  // are made later, inside the content view.
  if (!UIView::initWithFrame(CGRectMake(0, 0, 320, 44))) return false;
  style_ = style;
  reuseIdentifier_ = reuseIdentifier;
  setBackgroundColor(UIColor::whiteColor());
  contentView_ = UIView::viewWithFrame(bounds());
  addSubview(contentView_);
  return true;
}

void UITableViewCell::setContentView(UIView* view) {
  if (!view || view == contentView_) return;
  // The new view takes the old content view's place in the subview order, so backgrounds stay
  // below it; if the old one is not found, index stays 0.
  int64_t index = 0;
  for (size_t i = 0; i < subviews().size(); ++i)
    if (subviews()[i] == contentView_) index = static_cast<int64_t>(i);
  contentView_->removeFromSuperview();
  contentView_ = view;
  insertSubview(view, index);
}

UILabel* UITableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = UILabel::labelWithFrame(CGRectZero);
    textLabel_->setFont(UIFont::systemFontOfSize(17));
    contentView_->addSubview(textLabel_);
    // Laying out at once gives the new label its frame, since layoutSubviews sizes only the views
    // that exist.
    layoutSubviews();
  }
  return textLabel_;
}

UILabel* UITableViewCell::detailTextLabel() {
  // Only the Subtitle style gets a detail label; for Default this answers nullptr every time.
  if (!detailTextLabel_ && style_ == UITableViewCellStyle::Subtitle) {
    detailTextLabel_ = UILabel::labelWithFrame(CGRectZero);
    detailTextLabel_->setFont(UIFont::systemFontOfSize(12));
    detailTextLabel_->setTextColor(UIColor::grayColor());
    contentView_->addSubview(detailTextLabel_);
    layoutSubviews();
  }
  return detailTextLabel_;
}

UIImageView* UITableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = UIImageView::imageViewWithFrame(CGRectZero);
    contentView_->addSubview(imageView_);
    layoutSubviews();
  }
  return imageView_;
}

void UITableViewCell::setBackgroundView(UIView* view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = view;
  // Index 0 puts the background below everything, including the content view and the selected
  // background.
  if (view) insertSubview(view, 0);
  updateBackgrounds();
  layoutSubviews();
}

void UITableViewCell::setSelectedBackgroundView(UIView* view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = view;
  // Just above the background view when there is one, so it covers it while staying under the
  // content.
  if (view) insertSubview(view, backgroundView_ ? 1 : 0);
  updateBackgrounds();
  layoutSubviews();
}

void UITableViewCell::setSelected(bool selected) {
  selected_ = selected;
  updateBackgrounds();
}

void UITableViewCell::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  updateBackgrounds();
}

void UITableViewCell::updateBackgrounds() {
  bool pressed = selected_ || highlighted_;
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!pressed);
  // The plain background hides only when the cell is pressed and a selected background exists to
  // take its place; a selected cell without one keeps its background showing.
  if (backgroundView_) backgroundView_->setHidden(pressed && selectedBackgroundView_);
}

void UITableViewCell::prepareForReuse() {
  // A reused cell shows no press left over from its previous row.
  setSelected(false);
  setHighlighted(false);
}

void UITableViewCell::layoutSubviews() {
  CGRect b = bounds();
  double w = b.size.width, h = b.size.height;
  if (backgroundView_) backgroundView_->setFrame(CGRectMake(0, 0, w, h));
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(CGRectMake(0, 0, w, h));
  UIView* accessory = nullptr;
  for (const os::Ref<UIView>& v : subviews())
    if (v->tag() == kAccessoryTag) accessory = v.get();
  // The chevron is added or removed here to match accessoryType_, since setAccessoryType only
  // stores the type.
  bool disclosure = accessoryType_ == UITableViewCellAccessoryType::DisclosureIndicator;
  if (disclosure && !accessory) {
    accessory = DisclosureIndicatorView::make();
    accessory->setTag(kAccessoryTag);
    addSubview(accessory);
  } else if (!disclosure && accessory) {
    accessory->removeFromSuperview();
    accessory = nullptr;
  }
  double contentWidth = w;
  if (accessory) {
    accessory->setFrame(CGRectMake(w - kAccessoryMargin - kAccessoryWidth, std::round((h - kAccessoryHeight) / 2),
                                   kAccessoryWidth, kAccessoryHeight));
    // With w = 320 the chevron sits at x = 320 - 15 - 8 = 297 and the content is 320 - 30 - 8 =
    // 282 wide, a 15-point margin either side of the chevron; for h = 44 its y is round(15.5) =
    // 16.
    contentWidth = w - kAccessoryMargin * 2 - kAccessoryWidth;
  }
  contentView_->setFrame(CGRectMake(0, 0, contentWidth, h));
  double x = 15;
  if (imageView_) {
    CGSize size = imageView_->image() ? imageView_->image()->size() : CGSizeZero;
    // An image view with no image gets a zero frame and the text keeps its 15-point indent; an
    // image 30 wide moves the text to 15 + 30 + 15 = 60.
    imageView_->setFrame(CGRectMake(size.width > 0 ? 15 : 0, std::round((h - size.height) / 2), size.width, size.height));
    if (size.width > 0) x = 15 + size.width + 15;
  }
  // Text stops 5 points short of the content's right edge, and its width never goes negative.
  double textWidth = std::max(0.0, contentWidth - x - 5);
  if (style_ == UITableViewCellStyle::Subtitle && detailTextLabel_) {
    // For h = 44, top = round(22 - 21) = 1: the 22-point title spans 1 to 23 and the 16-point
    // subtitle 25 to 41, the pair near the middle.
    double top = std::round(h / 2 - 21);
    if (textLabel_) textLabel_->setFrame(CGRectMake(x, top, textWidth, 22));
    detailTextLabel_->setFrame(CGRectMake(x, top + 24, textWidth, 16));
  } else if (textLabel_) {
    // Without a subtitle the title takes the full height and is centred by the label.
    textLabel_->setFrame(CGRectMake(x, 0, textWidth, h));
  }
}

void UITableViewCell::drawContent(UIDrawContext& context) {
  // The separator: the last line of the row, under the content.
  if (separatorColor_.alpha > 0) {
    // One device pixel thick: at scale 2 it is 0.5 points, its bottom on the cell's bottom edge,
    // starting separatorInset_ from the left; a clear colour (alpha 0) draws nothing, which is how
    // the table turns separators off.
    double line = 1 / context.scale();
    CGRect b = bounds();
    context.fillRect(CGRectMake(separatorInset_, b.size.height - line, b.size.width - separatorInset_, line),
                     separatorColor_);
  }
}

void UITableViewCell::appendJSONFields(std::string& out) const {
  // Each field begins with a comma as it follows the base's fields; row is -1 for a pooled cell,
  // and selected and highlighted appear only when true.
  out += ",\"reuseIdentifier\":" + os::jsonString(reuseIdentifier_) + ",\"row\":" + std::to_string(row_);
  if (selected_) out += ",\"selected\":true";
  if (highlighted_) out += ",\"highlighted\":true";
}

// ---- Fast cell

bool UIFastTableViewCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  if (!UITableViewCell::initWithStyle(style, reuseIdentifier)) return false;
  // Everything the cell shows then comes from drawPainted through this view; views added to
  // contentView() go into it too.
  auto* content = os::create<FastContentView>([](FastContentView* v) { return v->initWithFrame(CGRectZero); });
  content->cell = this;
  setContentView(content);
  return true;
}

// Only marks the cell; painting happens at the next prepareTexture, through paintIfNeeded.
void UIFastTableViewCell::setNeedsDisplay() { dirty_ = true; }

void UIFastTableViewCell::setSelected(bool selected) {
  // Only a real change dirties the pixels, so the table setting the same state again at every
  // placement causes no repaint.
  if (selected != isSelected()) dirty_ = true;
  UITableViewCell::setSelected(selected);
}

void UIFastTableViewCell::setHighlighted(bool highlighted) {
  if (highlighted != isHighlighted()) dirty_ = true;
  UITableViewCell::setHighlighted(highlighted);
}

void UIFastTableViewCell::paintIfNeeded(double scale) {
  // One point less tall than the cell: the separator shows under it.
  CGSize size = CGSizeMake(bounds().size.width, std::max(0.0, bounds().size.height - 1));
  // Repaints when marked, when the cell's size changed, or when the screen scale changed;
  // otherwise the pixels painted before stand.
  if (!dirty_ && size == paintedSize_ && scale == paintedScale_) return;
  dirty_ = false;
  paintedSize_ = size;
  paintedScale_ = scale;
  // The texture of the pixels before is kept for the new ones.
  if (texture_) spareTexture_ = std::move(texture_);
  os::Canvas canvas(size, scale);
  // Sizes are zeroed first so a canvas that fails leaves no old dimensions; with pixels_ cleared,
  // prepareTexture then draws nothing.
  pixelsWide_ = pixelsHigh_ = 0;
  if (!canvas.isValid()) {
    pixels_.clear();
    return;
  }
  ++paintCount_;
  drawContentView(canvas, CGRectMake(0, 0, size.width, size.height));
  // Into the memory of the row painted before, when the cell had one of this size (a recycled cell).
  canvas.rgbaPixels(pixels_, true);
  pixelsWide_ = canvas.pixelsWide();
  pixelsHigh_ = canvas.pixelsHigh();
}

void UIFastTableViewCell::didMoveToWindow() {
  UITableViewCell::didMoveToWindow();
  // A cell taken out of its list waits to show another row, whose pixels go into its texture; one whose list is
  // covered gives the texture up.
  if (!window() && superview()) texture_ = spareTexture_ = nullptr;
}

void UIFastTableViewCell::drawContent(UIDrawContext& context) {
  // Layout first, so the separator the base draws uses the current bounds; the painted content is
  // drawn by the content view.
  layoutSubviews();
  UITableViewCell::drawContent(context);
}

bool UIFastTableViewCell::prepareTexture(UIDrawContext& context) {
  // The order matters: paint first, which may move texture_ to the spare, then drop a texture from
  // a lost context, then rebuild from the pixels, into the spare when replacePixels succeeds or
  // into a new texture.
  paintIfNeeded(context.scale());
  if (texture_ && !texture_->isUsable(context)) texture_ = nullptr;  // made in a context since lost
  if (!texture_ && !pixels_.empty()) {
    if (spareTexture_ && spareTexture_->replacePixels(pixelsWide_, pixelsHigh_, GL_RGBA, pixels_.data()))
      texture_ = std::move(spareTexture_);
    else
      texture_ = os::create<UITexture>(
          [&](UITexture* t) { return t->initWithPixels(pixelsWide_, pixelsHigh_, GL_RGBA, pixels_.data()); });
  }
  // The spare goes whether or not it was used, so after each call the cell holds no texture but
  // texture_.
  spareTexture_ = nullptr;
  // Kept, it was found usable above; new, it was made in this context.
  return texture_ != nullptr;
}

bool UIFastTableViewCell::opaqueCover(UIDrawContext& context, CGRect& rect) {
  // Answers the part of the cell's bounds that the drawn texture covers with opaque rows; anything
  // that could make it translucent (the context's alpha, a hidden or faded content view, no
  // texture) answers false.
  layoutSubviews();
  UIView* content = contentView();
  if (context.state().alpha != 1 || !content || content->isHidden() || content->presentationAlpha() != 1 ||
      !prepareTexture(context))
    return false;
  int32_t top = 0, bottom = 0;
  if (!texture_->opaqueRows(top, bottom) || paintedSize_.width <= 0) return false;
  // Where the texture is drawn in the cell's space, and the opaque rows in it: a row's linear filtering reaches
  // half a texel into the rows beside it, so the row on either side of the run is left out (above the picture's
  // first row the texture repeats its edge, which leaves that side whole).
  CGRect f = content->presentationFrame(), b = content->presentationBounds();
  CGRect bounds = presentationBounds();
  // Where the content's point (0, 0) lands in the cell's bounds space: its frame origin, less its
  // own and the cell's bounds origins.
  double x = f.origin.x - b.origin.x - bounds.origin.x, y = f.origin.y - b.origin.y - bounds.origin.y;
  double texelHeight = paintedSize_.height / pixelsHigh_;
  // With 43 points over 86 texel rows (0.5 each), top 0 and bottom 86 give first 0 and last 85, a
  // rect 42.5 points tall from y; top 4 would start it at row 5.
  int32_t first = top == 0 ? 0 : top + 1, last = bottom - 1;
  // A run of one or two rows leaves nothing once trimmed, and the cell reports no cover.
  if (last <= first) return false;
  rect = CGRectMake(x, y + first * texelHeight, paintedSize_.width, (last - first) * texelHeight);
  // Across, the run covers whole rows: only the last column borders on clear texels.
  rect.size.width -= paintedSize_.width / pixelsWide_;
  // Cut where the content view or the cell clips it.
  if (content->clipsToBounds())
    rect = CGRectIntersection(rect, CGRectMake(f.origin.x - bounds.origin.x, f.origin.y - bounds.origin.y,
                                               f.size.width, f.size.height));
  if (clipsToBounds()) {
    CGRect frame = presentationFrame();
    rect = CGRectIntersection(rect, CGRectMake(0, 0, frame.size.width, frame.size.height));
  }
  // Clipping can leave an empty rectangle, which counts as no cover.
  return rect.size.width > 0 && rect.size.height > 0;
}

void UIFastTableViewCell::drawPainted(UIDrawContext& context) {
  // Nothing is drawn when no texture could be made; the texture spans the painted size, one point
  // short of the cell's height.
  if (prepareTexture(context))
    context.drawTexture(*texture_, CGRectMake(0, 0, paintedSize_.width, paintedSize_.height), UIColor::whiteColor());
}

void UIFastTableViewCell::drawText(os::Canvas& canvas, const std::string& text, CGPoint point, const UIFont& font,
                                   const UIColor& color) {
  // Empty text returns before a font is made at the canvas's scale.
  if (text.empty()) return;
  drawText(canvas, text, point, font.fontAtScale(canvas.scale()), color);
}

void UIFastTableViewCell::drawText(os::Canvas& canvas, const std::string& text, CGPoint point, os::Font* f,
                                   const UIColor& color) {
  if (text.empty() || !f) return;
  double scale = canvas.scale();
  CGSize size = f->sizeWithString(text);
  int32_t w = static_cast<int32_t>(size.width), h = static_cast<int32_t>(size.height);
  // A text with an empty side or one over 8192 in the font's measure draws nothing; a 9000-wide
  // line is skipped.
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
  // The text's coverage and its colours, in memory this thread keeps for the next text.
  thread_local std::vector<uint8_t> coverage, rgba;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  // assign zeroes the kept buffer, which still holds the previous text's bytes.
  coverage.assign(count, 0);
  os::TextBitmap bitmap{coverage.data(), w, h, static_cast<size_t>(w)};
  f->drawString(text, CGRectMake(0, 0, w, h), os::LineBreakModeClip, os::TextAlignmentLeft, bitmap);
  rgba.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    // Channels are premultiplied by coverage times alpha: coverage 128 in opaque red gives a =
    // 0.502 and the pixel (128, 0, 0, 128).
    double a = coverage[i] / 255.0 * color.alpha;
    rgba[i * 4 + 0] = static_cast<uint8_t>(std::lround(color.red * a * 255));
    rgba[i * 4 + 1] = static_cast<uint8_t>(std::lround(color.green * a * 255));
    rgba[i * 4 + 2] = static_cast<uint8_t>(std::lround(color.blue * a * 255));
    rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255));
  }
  canvas.drawPixels(rgba.data(), w, h, true, scale, point);
  // A long text's memory is not kept.
  if (count > kKeptTextPixels) {
    std::vector<uint8_t>().swap(coverage);
    std::vector<uint8_t>().swap(rgba);
  }
}

// ---- Table view

UITableView* UITableView::tableViewWithStyle(CGRect frame, UITableViewStyle style) {
  return os::create<UITableView>([&](UITableView* t) { return t->initWithFrame(frame, style); });
}

bool UITableView::initWithFrame(CGRect frame, UITableViewStyle style) {
  if (!UIScrollView::initWithFrame(frame)) return false;
  style_ = style;
  // Lists bounce even when their rows fit; grouped lists get a light grey-blue background, plain
  // ones white.
  setAlwaysBounceVertical(true);
  setBackgroundColor(style == UITableViewStyle::Grouped ? UIColor::colorWithRed(0.94, 0.94, 0.96, 1)
                                                        : UIColor::whiteColor());
  return true;
}

UITableView::~UITableView() = default;

void UITableView::setDataSource(UITableViewDataSource* dataSource) {
  dataSource_ = dataSource;
  // Only marks the table unloaded; the next layoutContent calls reloadData.
  loaded_ = false;
}

void UITableView::setTableDelegate(UITableViewDelegate* delegate) {
  tableDelegate_ = delegate;
  // The same object also becomes the scroll delegate, so it hears the scroll events too.
  setDelegate(delegate);
  loaded_ = false;
}

void UITableView::setRowHeight(double height) {
  // A negative height becomes 0; every visible cell goes back to its pool since its frame no
  // longer fits, and rows get cells again at the next layoutContent.
  rowHeight_ = std::max(0.0, height);
  for (auto& [row, cell] : visible_) recycle(cell);
  visible_.clear();
  updateContentSize();
}

void UITableView::setBackgroundView(UIView* view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = view;
  // Index 0 keeps it behind every row and the footer; layoutContent sizes it to the bounds, so it
  // stays put while rows scroll.
  if (view) insertSubview(view, 0);
  layoutContent();
}

double UITableView::rowsTop() const { return style_ == UITableViewStyle::Grouped ? kGroupedTopMargin : 0; }

double UITableView::sideInset() const {
  if (style_ != UITableViewStyle::Grouped) return 0;
  // Plain lists have no side inset; grouped ones use 10 points, or 45 on a tablet profile.
  return os::currentDeviceProfile().isPad() ? kGroupedSideInsetPad : kGroupedSideInset;
}

void UITableView::updateContentSize() {
  // Grouped, 20 rows of 44 and a 30-point footer: 10 + 880 + 30 = 920 points tall; the width
  // follows the bounds, so layoutContent updates it when the width changes.
  double height = rowsTop() + static_cast<double>(rows_) * rowHeight_ + footerHeight_;
  setContentSize(CGSizeMake(bounds().size.width, height));
}

void UITableView::recycle(UITableViewCell* cell) {
  // The local reference keeps the cell alive while it leaves its superview, whose reference may be
  // the last besides the pool's.
  os::Ref<UITableViewCell> keep(cell);
  cell->removeFromSuperview();
  cell->row_ = -1;
  cell->prepareForReuse();
  // A cell with an empty identifier goes into no pool and is released with the last reference to
  // it.
  if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].emplace_back(cell);
}

void UITableView::reloadData() {
  loaded_ = true;
  // The reference keeps the table alive through the data source's and delegate's calls.
  os::Ref<UITableView> keep(this);
  int64_t rows = dataSource_ ? dataSource_->numberOfRowsInSection(this, 0) : 0;
  // No data source means no rows, and a negative count becomes 0.
  rows_ = std::max<int64_t>(0, rows);
  for (auto& [row, cell] : visible_) recycle(cell);
  visible_.clear();
  // A selection past the new end is dropped; the highlight always goes, since its cell was just
  // recycled.
  if (selectedRow_ >= rows_) selectedRow_ = -1;
  highlightedRow_ = -1;
  // The footer is asked for again at each reload; the old one leaves even when the delegate
  // returns the same view, which is added back.
  if (footer_) footer_->removeFromSuperview();
  footer_ = nullptr;
  footerHeight_ = 0;
  if (tableDelegate_) {
    footerHeight_ = std::max(0.0, tableDelegate_->heightForFooterInSection(this, 0));
    UIView* footer = tableDelegate_->viewForFooterInSection(this, 0);
    if (footer) {
      footer_ = footer;
      addSubview(footer);
    }
  }
  // Size first, so layoutContent measures the visible rows against the new count.
  updateContentSize();
  layoutContent();
}

void UITableView::reloadRowAtIndexPath(const NSIndexPath& indexPath) {
  auto it = visible_.find(indexPath.row);
  if (it == visible_.end()) return;
  os::Ref<UITableViewCell> cell = it->second;
  // With the slot gone, layoutContent asks the data source for the row again, which may dequeue
  // this very cell.
  visible_.erase(it);
  recycle(cell);
  layoutContent();
}

UITableViewCell* UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pools_.find(identifier);
  if (it == pools_.end() || it->second.empty()) return nullptr;
  os::Ref<UITableViewCell> cell = it->second.back();
  it->second.pop_back();
  // After pop_back the pool no longer holds the cell and the local reference ends at return; the
  // retain balanced by autorelease keeps the cell alive until the caller takes its own reference.
  cell->retain();
  cell->autorelease();
  return cell.get();
}

UITableViewCell* UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) const {
  auto it = visible_.find(indexPath.row);
  return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<UITableViewCell*> UITableView::visibleCells() const {
  std::vector<UITableViewCell*> out;
  for (const auto& [row, cell] : visible_) out.push_back(cell.get());
  return out;
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& indexPath) const {
  double side = sideInset();
  // Rows stack from rowsTop and grouped rows lose the side inset at each edge: 320 wide, grouped
  // phone row 5 is at (10, 230), 300 by 44.
  return CGRectMake(side, rowsTop() + static_cast<double>(indexPath.row) * rowHeight_,
                    bounds().size.width - 2 * side, rowHeight_);
}

int64_t UITableView::rowAtPoint(CGPoint point) const {
  if (rowHeight_ <= 0 || point.y < rowsTop()) return -1;
  // Plain rows of 44 and y = 100 give floor(100 / 44) = 2; points above rowsTop or past the last
  // row answer -1.
  auto row = static_cast<int64_t>(std::floor((point.y - rowsTop()) / rowHeight_));
  return row < rows_ ? row : -1;
}

void UITableView::layoutContent() {
  // Guards against running again while cells are made, placed and announced to the delegate.
  if (inLayout_) return;
  if (!loaded_ && dataSource_) {
    // The first layout with a data source becomes reloadData, which lays out again with loaded_
    // set.
    reloadData();
    return;
  }
  inLayout_ = true;
  os::Ref<UITableView> keep(this);
  CGRect b = bounds();
  if (contentSize().width != b.size.width) updateContentSize();
  if (backgroundView_) backgroundView_->setFrame(b);

  // The rows in view: only they have cells.
  int64_t first = 0, last = -1;
  if (rows_ > 0 && rowHeight_ > 0) {
    // Offset 100 and height 480 with plain rows of 44: first = floor(100 / 44) = 2 and last =
    // ceil(580 / 44) - 1 = 13, then clamped to the rows; with no rows, first 0 and last -1 place
    // nothing and every cell is recycled.
    first = static_cast<int64_t>(std::floor((b.origin.y - rowsTop()) / rowHeight_));
    last = static_cast<int64_t>(std::ceil((b.origin.y + b.size.height - rowsTop()) / rowHeight_)) - 1;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, rows_ - 1);
  }
  // Cells out of range go back first, so their pools can supply the rows coming into view.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (it->first < first || it->first > last) {
      os::Ref<UITableViewCell> cell = it->second;
      it = visible_.erase(it);
      recycle(cell);
    } else {
      ++it;
    }
  }
  bool plain = style_ == UITableViewStyle::Plain;
  for (int64_t row = first; row <= last && dataSource_; ++row) {
    // operator[] makes an empty slot for a new row; a row with a cell only gets its frame again.
    os::Ref<UITableViewCell>& slot = visible_[row];
    if (slot) {
      slot->setFrame(rectForRowAtIndexPath(NSIndexPath{0, row}));
      continue;
    }
    NSIndexPath path{0, row};
    os::Ref<UITableViewCell> cell(dataSource_->cellForRowAtIndexPath(this, path));
    // The slot is removed when the data source gives no cell or was cleared during the call; the
    // row stays empty until the next layout.
    if (!cell || !dataSource_) {
      visible_.erase(row);
      continue;
    }
    // Counts only cells new to any table; a dequeued cell has been adopted before.
    if (!cell->adopted_) ++cellsMade_;
    cell->adopted_ = true;
    cell->row_ = row;
    cell->setFrame(rectForRowAtIndexPath(path));
    cell->separatorColor_ =
        separatorStyle_ == UITableViewCellSeparatorStyle::SingleLine ? separatorColor_ : UIColor::clearColor();
    cell->separatorInset_ = plain ? 15 : 0;
    cell->setSelected(row == selectedRow_);
    cell->setHighlighted(row == highlightedRow_);
    cell->layoutSubviews();
    // Cells go just below the footer so it stays the top subview.
    if (footer_ && footer_->superview() == this) insertSubview(cell, static_cast<int64_t>(subviews().size()) - 1);
    else addSubview(cell);
    visible_[row] = cell;
    if (tableDelegate_) tableDelegate_->willDisplayCell(this, cell, path);
  }

  if (footer_) {
    double rowsEnd = rowsTop() + static_cast<double>(rows_) * rowHeight_;
    double y = rowsEnd;
    // Plain lists keep the footer at the bottom of the visible list while the section shows.
    if (plain) y = std::max(0.0, std::min(rowsEnd, b.origin.y + b.size.height - contentInset().bottom - footerHeight_));
    footer_->setFrame(CGRectMake(0, y, b.size.width, footerHeight_));
    bringSubviewToFront(footer_);
  }
  laidOutBounds_ = b;
  inLayout_ = false;
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool) {
  if (indexPath.row < 0 || indexPath.row >= rows_) return;
  CGRect row = rectForRowAtIndexPath(indexPath);
  UIEdgeInsets inset = contentInset();
  double h = bounds().size.height;
  double visible = h - inset.top - inset.bottom;
  double y = contentOffset().y;
  switch (position) {
    case UITableViewScrollPosition::Top:
      // Middle example: row 10 at 440, 44 tall, 480 visible with no inset: 440 + 22 - 240 = 222;
      // None moves only when the row is partly out, to the nearer edge.
      y = row.origin.y - inset.top;
      break;
    case UITableViewScrollPosition::Middle:
      y = row.origin.y + row.size.height / 2 - inset.top - visible / 2;
      break;
    case UITableViewScrollPosition::Bottom:
      y = row.origin.y + row.size.height - inset.top - visible;
      break;
    case UITableViewScrollPosition::None:
      if (row.origin.y < y + inset.top) y = row.origin.y - inset.top;
      else if (row.origin.y + row.size.height > y + inset.top + visible) y = row.origin.y + row.size.height - inset.top - visible;
      break;
  }
  // Clamped to the resting range, so a row near the end cannot pull the content past it.
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset(CGPointMake(contentOffset().x, y));
  // Lays out at once so the row's cell exists right after the call.
  layoutContent();
}

void UITableView::selectRowAtIndexPath(const NSIndexPath& indexPath) {
  // The old cell is cleared only when it is visible; one off screen is set again from selectedRow_
  // when placed.
  if (selectedRow_ >= 0)
    if (UITableViewCell* old = cellForRowAtIndexPath(NSIndexPath{0, selectedRow_})) old->setSelected(false);
  // A row out of range leaves nothing selected.
  selectedRow_ = (indexPath.row >= 0 && indexPath.row < rows_) ? indexPath.row : -1;
  if (UITableViewCell* cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(true);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& indexPath, bool) {
  // Only the selected row is cleared; any other row is ignored.
  if (indexPath.row != selectedRow_) return;
  if (UITableViewCell* cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false);
  selectedRow_ = -1;
}

bool UITableView::ownerIsRow(UIView* owner) const {
  // A touch on a row's own views; buttons and other controls in it take their own taps, and the footer is no row.
  if (owner == this) return true;
  bool inCell = false;
  for (UIView* v = owner; v && v != this; v = v->superview()) {
    if (dynamic_cast<UIButton*>(v) || dynamic_cast<UIPageControl*>(v)) return false;
    if (auto* cell = dynamic_cast<UITableViewCell*>(v); cell && cell->superview() == this) inCell = true;
  }
  return inCell;
}

void UITableView::touchBeganAt(CGPoint point, UIView* owner) {
  // highlightedRow_ is set even when the row has no cell, so the tap still selects it.
  if (!ownerIsRow(owner)) return;
  int64_t row = rowAtPoint(point);
  if (row < 0) return;
  highlightedRow_ = row;
  if (UITableViewCell* cell = cellForRowAtIndexPath(NSIndexPath{0, row})) cell->setHighlighted(true);
}

// A scroll ends the press just as lifting does, removing the highlight.
void UITableView::touchBecameScroll() { touchFinished(); }

void UITableView::touchFinished() {
  if (highlightedRow_ < 0) return;
  if (UITableViewCell* cell = cellForRowAtIndexPath(NSIndexPath{0, highlightedRow_})) cell->setHighlighted(false);
  highlightedRow_ = -1;
}

void UITableView::touchEndedAsTap(CGPoint, UIView*) {
  // The row comes from the highlight, not the point, so a tap that never highlighted (a button's)
  // selects nothing; the row is selected before the delegate hears of it.
  int64_t row = highlightedRow_;
  if (row < 0 || row >= rows_) return;
  selectRowAtIndexPath(NSIndexPath{0, row});
  if (tableDelegate_) tableDelegate_->didSelectRowAtIndexPath(this, NSIndexPath{0, row});
}

void UITableView::drawContent(UIDrawContext& context) { UIScrollView::drawContent(context); }
