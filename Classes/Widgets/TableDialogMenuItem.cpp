/*
 * Builds a table-row menu item. The base cell sprite is the item's own image, and extra cells are
 * stacked upward on it as children. The separator, icon, title and subtitles are then laid out
 * against the total height. The look comes only through four virtual getters, so the theme
 * subclass swaps just the names, the spacing and the separator scale. addedMiddleCellHieght
 * records the height above the base and also widens the touch rect.
 */
#include "Classes/Widgets/TableDialogMenuItem.h"

#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"

namespace {

CCSprite* cellSprite(const std::string& name) {
  CCSprite* sprite = SpriteManager::sharedSpriteManager()->getSpriteFromName(name);
  // Alias texture parameters give nearest-neighbour sampling of the cell texture.
  if (sprite && sprite->texture()) sprite->texture()->setAliasTexParameters();
  return sprite;
}

// "<look>_topcell<height>", "_midcell" or "_bottomcell", with "-hd" on tablets.
std::string cellName(const char* look, const char* height, int32_t type) {
  // type indexes this table directly, so it must be 0, 1 or 2; the callers here pass only base
  // types or 0 and 1.
  static const char* const kinds[] = {"_topcell", "_midcell", "_bottomcell"};
  return menu_art::hdName(std::string(look) + kinds[type] + height);
}

// A left-aligned boxed text anchored at its top left, over its grey shadow one point right and one point down.
void addText(CCNode* row, const std::string& text, CGSize box, double font, CGPoint at, int64_t tag,
             int64_t shadowTag) {
  CCLabelTTF* label = CCLabelTTF::labelWithString(text, box, 0, "Helvetica-Bold", font);
  label->setAnchorPoint(CGPointMake(0, 1));
  label->setPosition(at);
  row->addChild(label, 2, tag);
  CCLabelTTF* shadow = CCLabelTTF::labelWithString(text, box, 0, "Helvetica-Bold", font);
  shadow->setColor(ccc3(0x80, 0x80, 0x80));
  shadow->setAnchorPoint(CGPointMake(0, 1));
  shadow->setPosition(CGPointMake(at.x + 1, at.y - 1));
  row->addChild(shadow, 1, shadowTag);
}

}  // namespace

std::string TableDialogMenuItem::getTableDialogImageName(int32_t type) { return cellName("table", "70", type); }
std::string TableDialogMenuItem::getSeparatorImageName() { return menu_art::hdName("table_separator70"); }
float TableDialogMenuItem::getSeparatorScale() { return 1.0f; }
int32_t TableDialogMenuItem::getIconSpacing() { return 10; }

std::string ThemeTableDialogMenuItem::getTableDialogImageName(int32_t type) { return cellName("theme", "96", type); }

bool TableDialogMenuItem::initWithType(int32_t type, const std::string& title, const std::string& iconImage,
                                       os::Object* target, os::Selector selector, int32_t middleCellCount,
                                       const std::vector<std::string>& subTitles) {
  const bool pad = menu_art::isPad();
  int32_t extra = middleCellCount > 0 ? middleCellCount : 0;
  // A top row with extra cells sits on a middle cell, and its top cell goes on the stack instead.
  // Rows 2 and 3 sit on a bottom cell, a lone top row on a top cell, and any other type on a
  // middle cell.
  int32_t baseType = (type == 0 && extra > 0) ? 1 : (type == 2 || type == 3) ? 2 : type == 0 ? 0 : 1;
  std::string baseName = getTableDialogImageName(baseType);
  if (!initFromNormalSprite(cellSprite(baseName), cellSprite(baseName), nullptr, target, selector)) return false;
  double w = contentSize().width;
  double h = contentSize().height;

  // Cells stacked upwards, the first overlapping the base by one point; a top row ends in its top cell.
  auto stack = [&](int32_t index, int32_t cellType) {
    if (CCSprite* cell = cellSprite(getTableDialogImageName(cellType))) {
      cell->setAnchorPoint(CGPointMake(0.5, 0));
      // With h 70, the first stacked cell stands at y 69, overlapping the base by a point, and the
      // next at 139.
      cell->setPosition(CGPointMake(w / 2, h - 1 + index * h));
      addChild(cell);
    }
  };
  for (int32_t i = 0; i < extra; ++i) stack(i, (type == 0 && i == extra - 1) ? 0 : 1);
  // This is the height added above the base; a type 3 row adds one more cell for its top.
  addedMiddleCellHieght = static_cast<int32_t>(h * extra);
  if (type == 3) {
    stack(extra, 0);
    addedMiddleCellHieght += static_cast<int32_t>(h);
  }

  if (type == 0 || type == 1) {
    if (CCSprite* separator = SpriteManager::sharedSpriteManager()->getSpriteFromName(getSeparatorImageName())) {
      separator->setAnchorPoint(CGPointMake(0.5, 0));
      separator->setPosition(CGPointMake(w / 2, 0));
      separator->setScaleX(getSeparatorScale());
      addChild(separator);
    }
  }

  // Spacing doubles on tablets, so 10 becomes 20.
  double e = getIconSpacing() * (pad ? 2 : 1);
  double T = h + addedMiddleCellHieght;
  double iw = 0;
  if (CCSprite* icon = SpriteManager::sharedSpriteManager()->getSpriteFromName(iconImage)) {
    iw = icon->contentSize().width;
    // The icon's left edge sits at e. For rows 0 to 2 its y works out to h/2 + extra*h/2, the
    // middle of the whole stack.
    icon->setPosition(CGPointMake(e + iw / 2, (h - extra * h) / 2 + addedMiddleCellHieght));
    addChild(icon, 2);
  }
  // Text starts one spacing past the icon, or at 2e when there is no icon.
  double x = 2 * e + iw;
  addText(this, title, pad ? CGSizeMake(600, 60) : CGSizeMake(300, 30), pad ? 40 : 20,
          CGPointMake(x, T - (pad ? 20 : 10)), kTableItemTitleTag, kTableItemTitleShadowTag);
  for (size_t i = 0; i < subTitles.size(); ++i) {
    // Phone example with h 70 and no extra cells: the title sits at y 60 and the subtitles at 35,
    // 18 and 1.
    double y = pad ? T - 70 - 29.0 * i : T - 35 - 17.0 * i;
    addText(this, subTitles[i], pad ? CGSizeMake(400, 120) : CGSizeMake(200, 60), pad ? 22 : 12, CGPointMake(x, y),
            -1, -1);
  }
  return true;
}

void TableDialogMenuItem::setTitle(const std::string& title) {
  auto* label = dynamic_cast<CCLabelTTF*>(getChildByTag(kTableItemTitleTag));
  auto* shadow = dynamic_cast<CCLabelTTF*>(getChildByTag(kTableItemTitleShadowTag));
  // Nothing changes unless both tagged children are found and are labels.
  if (!label || !shadow) return;
  label->setString(title);
  shadow->setString(title);
}

CGRect TableDialogMenuItem::rect() const {
  CGSize size = contentSize();
  CGPoint anchor = anchorPoint();
  // The height grows by the stacked cells, which stand above the base, so the rect extends upward
  // from its anchored origin.
  return CGRectMake(position().x - size.width * anchor.x, position().y - size.height * anchor.y, size.width,
                    size.height + addedMiddleCellHieght);
}
