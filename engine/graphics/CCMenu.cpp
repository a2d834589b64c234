/*
 * Turns touches into item presses and lays items out. The dispatcher calls the four ccTouch
 * methods, which share state_ and selectedItem_. Began claims a touch only while the menu is
 * waiting and an item lies under it; moved shifts the selection; ended activates the item and
 * cancelled drops it, and both return to waiting. The alignment methods set child positions around
 * the menu's origin; the grid methods make one pass to total sizes and a second to place.
 */
#include "engine/graphics/CCMenu.h"

#include <cmath>

#include "engine/CCDirector.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/foundation/Assert.h"

namespace {

// The height of the status bar over the window (its width in landscape). This platform shows none.
double statusBarExtent() { return 0; }

// Grows an unsigned running maximum by a size compared in single precision, truncated.
uint32_t grownMaximum(uint32_t current, double size) {
  // Compared in float, then truncated: a maximum of 40 and a size of 52.7 give 52; a NaN size
  // leaves the maximum unchanged.
  float value = static_cast<float>(size);
  if (std::isnan(value) || static_cast<float>(current) >= value) return current;
  return static_cast<uint32_t>(value);
}

}  // namespace

CCMenu* CCMenu::menuWithItems(std::initializer_list<CCMenuItem*> items) {
  std::vector<CCMenuItem*> list(items);
  return os::create<CCMenu>([&](CCMenu* m) { return m->initWithItems(list); });
}

bool CCMenu::init() {
  CCAssert(false, "CCMenu: Init not supported.");
  return false;
}

bool CCMenu::initWithItems(const std::vector<CCMenuItem*>& items) {
  if (!CCLayer::init()) return false;
  setIsTouchEnabled(true);

  CGSize s = CCDirector::sharedDirector()->winSize();
  setIsRelativeAnchorPoint(false);
  setAnchorPoint(CGPointMake(0.5, 0.5));
  setContentSize(s);
  // With the anchor not relative, this puts the menu's origin at the window's centre, less half
  // the status bar (0 here), which is where the alignments centre.
  setPosition(CGPointMake(s.width / 2, (s.height - statusBarExtent()) / 2));

  int64_t z = 0;
  for (CCMenuItem* item : items) {
    // A null ends the list; later items are not added.
    if (!item) break;
    addChild(item, z++);
  }
  selectedItem_ = nullptr;
  state_ = kCCMenuStateWaiting;
  return true;
}

void CCMenu::addChild(CCNode* child, int64_t z, int64_t tag) {
  CCAssert(os::isKind<CCMenuItem>(child), "Menu only supports MenuItem objects as children");
  CCLayer::addChild(child, z, tag);
}

void CCMenu::onExit() {
  // Without this, an item pressed as the menu leaves would stay selected and the menu would never
  // return to waiting.
  if (state_ == kCCMenuStateTrackingTouch) {
    if (selectedItem_) selectedItem_->unselected();
    state_ = kCCMenuStateWaiting;
    selectedItem_ = nullptr;
  }
  CCLayer::onExit();
}

void CCMenu::registerWithTouchDispatcher() {
  CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, kCCMenuTouchPriority, true);
}

CCMenuItem* CCMenu::itemForTouch(UITouch* touch) {
  // The GL point is taken into each item's own space, where its rectangle starts at (0, 0), so the
  // origin is zeroed.
  CGPoint location = CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
  if (!children_) return nullptr;
  for (os::Object* object : *children_) {
    auto* item = static_cast<CCMenuItem*>(object);
    if (!item->visible() || !item->isEnabled()) continue;
    CGPoint local = item->convertToNodeSpace(location);
    CGRect r = item->rect();
    r.origin = CGPointZero;
    if (CGRectContainsPoint(r, local)) return item;
  }
  return nullptr;
}

bool CCMenu::ccTouchBegan(UITouch* touch, UIEvent*) {
  if (state_ != kCCMenuStateWaiting || !visible_) return false;
  // A menu under any hidden ancestor refuses the touch.
  for (CCNode* ancestor = parent_; ancestor; ancestor = ancestor->parent()) {
    if (!ancestor->visible()) return false;
  }
  selectedItem_ = itemForTouch(touch);
  if (!selectedItem_) return false;
  selectedItem_->selected();
  state_ = kCCMenuStateTrackingTouch;
  return true;
}

void CCMenu::ccTouchEnded(UITouch*, UIEvent*) {
  CCAssert(state_ == kCCMenuStateTrackingTouch, "[Menu ccTouchEnded] -- invalid state");
  if (selectedItem_) {
    os::Ref<CCMenuItem> item(selectedItem_);  // the action may take the item out of the menu
    item->unselected();
    item->activate();
  }
  state_ = kCCMenuStateWaiting;
}

void CCMenu::ccTouchCancelled(UITouch*, UIEvent*) {
  CCAssert(state_ == kCCMenuStateTrackingTouch, "[Menu ccTouchCancelled] -- invalid state");
  if (selectedItem_) selectedItem_->unselected();
  state_ = kCCMenuStateWaiting;
}

void CCMenu::ccTouchMoved(UITouch* touch, UIEvent*) {
  CCAssert(state_ == kCCMenuStateTrackingTouch, "[Menu ccTouchMoved] -- invalid state");
  CCMenuItem* current = itemForTouch(touch);
  // Dragging off every item leaves selectedItem_ null, so lifting there activates nothing;
  // dragging back reselects.
  if (current == selectedItem_) return;
  if (selectedItem_) selectedItem_->unselected();
  selectedItem_ = current;
  if (selectedItem_) selectedItem_->selected();
}

// ---- Layout

void CCMenu::alignItemsVertically() { alignItemsVerticallyWithPadding(5.0f); }

void CCMenu::alignItemsVerticallyWithPadding(float padding) {
  if (!children_) return;
  // Starting at -padding drops the gap after the last item: heights 20 and 30 with padding 5 total
  // 55, placing centres at 17.5 and -12.5.
  float height = -padding;
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    height += static_cast<float>(child->contentSize().height) * child->scaleY() + padding;
  }
  float y = height / 2.0f;
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    float h = static_cast<float>(child->contentSize().height) * child->scaleY();
    child->setPosition(CGPointMake(0, y - h / 2.0f));
    y -= h + padding;
  }
}

void CCMenu::alignItemsHorizontally() { alignItemsHorizontallyWithPadding(5.0f); }

void CCMenu::alignItemsHorizontallyWithPadding(float padding) {
  if (!children_) return;
  // Widths 40 and 60 with padding 5 total 105, placing centres at -32.5 and 22.5.
  float width = -padding;
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    width += static_cast<float>(child->contentSize().width) * child->scaleX() + padding;
  }
  float x = -width / 2.0f;
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    float w = static_cast<float>(child->contentSize().width) * child->scaleX();
    child->setPosition(CGPointMake(x + w / 2.0f, 0));
    x += w + padding;
  }
}

void CCMenu::alignItemsInColumns(std::initializer_list<uint64_t> columns) {
  alignItemsInColumns(std::vector<uint64_t>(columns));
}

void CCMenu::alignItemsInColumns(const std::vector<uint64_t>& rows) {
  if (!children_) return;
  // Each full row adds its tallest item plus 5 to a total starting at -5; the unsigned sum cast
  // back gives the signed value for these sizes.
  int32_t height = -5;
  size_t row = 0;
  uint32_t rowHeight = 0;
  uint64_t columnsOccupied = 0;
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    CCAssert(row < rows.size(), "Too many menu items for the amount of rows/columns.");
    uint64_t rowColumns = rows[row];
    CCAssert(rowColumns != 0, "Can't have zero columns on a row");
    rowHeight = grownMaximum(rowHeight, child->contentSize().height);
    ++columnsOccupied;
    if (columnsOccupied >= rowColumns) {
      height = static_cast<int32_t>(static_cast<uint32_t>(height) + rowHeight + 5);
      columnsOccupied = 0;
      rowHeight = 0;
      ++row;
    }
  }
  CCAssert(columnsOccupied == 0, "Too many rows/columns for available menu items.");

  CGSize winSize = CCDirector::sharedDirector()->winSize();
  const auto winWidth = static_cast<float>(winSize.width);
  row = 0;
  rowHeight = 0;
  uint64_t rowColumns = 0;
  float w = 0;
  float x = 0;
  // Halved as an integer first: a total of 65 starts y at 32.
  auto y = static_cast<float>(height / 2);
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    // columnsOccupied ended the first pass at 0 when every row was filled, so it counts afresh.
    if (rowColumns == 0) {
      rowColumns = rows[row];
      // A row of n items splits the window's width into n + 1 parts: on 480 points, a row of 2
      // sits at -80 and 80 from the centre, and a row of 1 at 0.
      w = winWidth / static_cast<float>(rowColumns + 1);
      x = w;
    }
    rowHeight = grownMaximum(rowHeight, child->contentSize().height);
    child->setPosition(CGPointMake(x - winWidth / 2, y - static_cast<float>(child->contentSize().height) / 2));
    x += w;
    ++columnsOccupied;
    if (columnsOccupied >= rowColumns) {
      y -= static_cast<float>(rowHeight + 5);
      columnsOccupied = 0;
      rowColumns = 0;
      rowHeight = 0;
      ++row;
    }
  }
}

void CCMenu::alignItemsInRows(std::initializer_list<uint64_t> rows) {
  alignItemsInRows(std::vector<uint64_t>(rows));
}

void CCMenu::alignItemsInRows(const std::vector<uint64_t>& columns) {
  if (!children_) return;
  std::vector<uint32_t> columnWidths;
  std::vector<int32_t> columnHeights;
  // Width starts at -10 and grows by each full column's widest item plus 10; a column's height
  // starts at -5 and grows by each item's height plus 5.
  int32_t width = -10;
  int32_t columnHeight = -5;
  size_t column = 0;
  uint32_t columnWidth = 0;
  uint64_t rowsOccupied = 0;
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    CCAssert(column < columns.size(), "Too many menu items for the amount of rows/columns.");
    uint64_t columnRows = columns[column];
    CCAssert(columnRows != 0, "Can't have zero rows on a column");
    columnWidth = grownMaximum(columnWidth, child->contentSize().width);
    columnHeight = static_cast<int32_t>(child->contentSize().height + 5 + columnHeight);
    ++rowsOccupied;
    if (rowsOccupied >= columnRows) {
      columnWidths.push_back(columnWidth);
      columnHeights.push_back(columnHeight);
      width = static_cast<int32_t>(static_cast<uint32_t>(width) + columnWidth + 10);
      rowsOccupied = 0;
      columnWidth = 0;
      columnHeight = -5;
      ++column;
    }
  }
  CCAssert(rowsOccupied == 0, "Too many rows/columns for available menu items.");

  CGSize winSize = CCDirector::sharedDirector()->winSize();
  const auto winHeight = static_cast<float>(winSize.height);
  column = 0;
  columnWidth = 0;
  uint64_t columnRows = 0;
  // Columns {2, 1} with sizes 60 x 20, 80 x 30 and 50 x 40 give widths 80 and 50 and a total of
  // 140, so x starts at -70.
  auto x = static_cast<float>(-(width / 2));
  float y = 0;
  for (os::Object* object : *children_) {
    auto* child = static_cast<CCNode*>(object);
    if (columnRows == 0) {
      columnRows = columns[column];
      // A column starts at half of the window height plus its own height: with 320 points, the
      // 55-high column starts at 187.5, then shifts down by 160.
      y = (winHeight + static_cast<float>(columnHeights[column])) * 0.5f;
    }
    columnWidth = grownMaximum(columnWidth, child->contentSize().width);
    // Items are centred on their column's width, halved as an integer: the first column's items
    // sit at x = -30.
    child->setPosition(CGPointMake(x + static_cast<float>(columnWidths[column] / 2), y - winHeight / 2));
    y -= static_cast<float>(child->contentSize().height) + 10;
    ++rowsOccupied;
    if (rowsOccupied >= columnRows) {
      x += static_cast<float>(columnWidth + 5);
      rowsOccupied = 0;
      columnRows = 0;
      columnWidth = 0;
      ++column;
    }
  }
}

// ---- Colour

void CCMenu::setOpacity(uint8_t opacity) {
  // Only children that implement the RGBA protocol receive the value.
  opacity_ = opacity;
  if (!children_) return;
  for (os::Object* object : *children_) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(object)) rgba->setOpacity(opacity);
  }
}

void CCMenu::setColor(ccColor3B color) {
  color_ = color;
  if (!children_) return;
  for (os::Object* object : *children_) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(object)) rgba->setColor(color);
  }
}
