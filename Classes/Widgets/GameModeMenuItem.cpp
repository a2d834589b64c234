/*
 * Builds one mode-list row. initWithType takes the background by row type, then adds the icon, the
 * separator and two shadowed texts, and ends with layoutTexts, which fits all four texts into
 * their rooms. setBadge runs layoutTexts again once the badge is set, and visit runs it whenever
 * the badge's visibility differs from the last layout. setLocalizeTextId gives each id to a label
 * and its shadow together, so the pair always shows the same text.
 */
#include "Classes/Widgets/GameModeMenuItem.h"

#include <algorithm>

#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/graphics/CCSprite.h"

namespace {

// The per-device measures of a row, in points: fonts, text boxes, and each text's top measured
// down from the row's top edge.
struct RowSizes {
  double titleFont, subtitleFont;
  CGSize titleBox, subtitleBox;
  double titleOffset, subtitleOffset;
  const char* separator;
};

// Both tables are built once; each call chooses one by the device, so every caller on a device
// sees the same sizes.
const RowSizes& rowSizes() {
  static const RowSizes tablet = {40, 22, CGSizeMake(600, 60), CGSizeMake(400, 120), 20, 70,
                                  "table_separator70-hd.png"};
  static const RowSizes phone = {22, 12, CGSizeMake(300, 30), CGSizeMake(200, 60), 10, 35, "table_separator70.png"};
  return menu_art::isPad() ? tablet : phone;
}

// A left-aligned boxed text with its grey shadow one point right and one point down, anchored at its top left.
void addText(CCNode* row, const std::string& text, CGSize box, double font, CGPoint at, int64_t tag,
             int64_t shadowTag) {
  // The shadow goes in first at z 0 and the label at z 1 over it; the tags let layoutTexts and
  // setLocalizeTextId find each of them again.
  LocalizeLabelTTF* shadow = LocalizeLabelTTF::labelWithString(text, box, 0, "Helvetica-Bold", font);
  shadow->setColor(ccc3(128, 128, 128));
  shadow->setAnchorPoint(CGPointMake(0, 1));
  shadow->setPosition(CGPointMake(at.x + 1, at.y - 1));
  row->addChild(shadow, 0, shadowTag);
  LocalizeLabelTTF* label = LocalizeLabelTTF::labelWithString(text, box, 0, "Helvetica-Bold", font);
  label->setAnchorPoint(CGPointMake(0, 1));
  label->setPosition(at);
  row->addChild(label, 1, tag);
}

}  // namespace

GameModeMenuItem* GameModeMenuItem::itemWithType(int32_t type, const std::string& title, const std::string& subTitle,
                                                 const std::string& iconImage, os::Object* target,
                                                 os::Selector selector) {
  return os::create<GameModeMenuItem>([&](GameModeMenuItem* item) {
    return item->initWithType(type, title, subTitle, iconImage, target, selector);
  });
}

std::string GameModeMenuItem::backgroundImageName(int32_t type) {
  // Type 0 is the top cell, 2 the bottom, and any other value the middle; type 1 on a tablet gives
  // "table_midcell70-hd.png".
  const char* base = type == 0 ? "table_topcell70" : type == 2 ? "table_bottomcell70" : "table_midcell70";
  return menu_art::hdName(base);
}

bool GameModeMenuItem::initWithType(int32_t type, const std::string& title, const std::string& subTitle,
                                    const std::string& iconImage, os::Object* target, os::Selector selector) {
  const RowSizes& sizes = rowSizes();
  std::string background = backgroundImageName(type);
  // Normal and pressed states load the same file, so a pressed row looks unchanged; a missing file
  // gives nullptr (logged), and a failed init returns false.
  if (!initFromNormalSprite(menu_art::fileSprite(background), menu_art::fileSprite(background), nullptr, target,
                            selector)) {
    return false;
  }
  // The row's size is the background image's size.
  double w = contentSize().width;
  double h = contentSize().height;

  // Without an icon iw stays 0, so both texts start 20 points from the row's left edge.
  double iw = 0;
  if (CCSprite* icon = SpriteManager::sharedSpriteManager()->getSpriteFromName(iconImage)) {
    iw = icon->contentSize().width;
    // The icon's left edge sits 10 points in from the row's left, centred vertically.
    icon->setPosition(CGPointMake(iw / 2 + 10, h / 2));
    addChild(icon, 0);
  }
  // Only the bottom row (type 2) goes without a separator line.
  if (type != 2) {
    if (CCSprite* separator = SpriteManager::sharedSpriteManager()->getSpriteFromName(sizes.separator)) {
      separator->setAnchorPoint(CGPointMake(0.5, 0));
      separator->setPosition(CGPointMake(w / 2, 0));
      addChild(separator, 0);
    }
  }
  // On a phone the title's top lies 10 points below the row's top and the subtitle's 35, both at
  // iw + 20.
  addText(this, title, sizes.titleBox, sizes.titleFont, CGPointMake(iw + 20, h - sizes.titleOffset),
          kGameModeTitleTag, kGameModeTitleShadowTag);
  addText(this, subTitle, sizes.subtitleBox, sizes.subtitleFont, CGPointMake(iw + 20, h - sizes.subtitleOffset),
          kGameModeSubtitleTag, kGameModeSubtitleShadowTag);
  // Stored before layoutTexts, which reads it for every room.
  textLeft_ = iw + 20;
  layoutTexts();
  return true;
}

void GameModeMenuItem::setBadge(CCNode* badge) {
  badge_ = badge;
  layoutTexts();
}

void GameModeMenuItem::layoutTexts() {
  const RowSizes& sizes = rowSizes();
  double w = contentSize().width;
  // The title may reach 5 points (10 on a tablet) short of the right edge, or stop short of the
  // badge while the badge is shown.
  double right = menu_art::rightOfTitleBesideBadge(badge_, w - 5.0 * menu_art::multiplier());
  // Recorded so that visit can tell when the badge has been shown or hidden since this layout.
  titleBesideBadge_ = badge_ && badge_->visible();
  // The title's line ends 2 points (tablet 4) into the subtitle's box, whose first line leaves at least that much
  // above its letters; the subtitle's lines end at the row's bottom edge.
  double titleWidth = std::min(sizes.titleBox.width, right - textLeft_);
  // Phone: 35 - 10 + 2 = 27 points; tablet: 70 - 20 + 4 = 54 points.
  double titleHeight = sizes.subtitleOffset - sizes.titleOffset + 2.0 * menu_art::multiplier();
  // The subtitle ignores the badge: it keeps the full width up to the right margin, capped at its
  // box.
  double subtitleWidth = std::min(sizes.subtitleBox.width, w - 5.0 * menu_art::multiplier() - textLeft_);
  // The subtitle's offset from the top equals the height left below its top, so its lines end at
  // the bottom edge.
  double subtitleHeight = sizes.subtitleOffset;
  // A child that is missing, or is not a LocalizeLabelTTF, is skipped.
  auto fit = [this](int64_t tag, double left, double width, double height) {
    if (auto* label = dynamic_cast<LocalizeLabelTTF*>(getChildByTag(tag))) label->fitInto(left, width, height);
  };
  fit(kGameModeTitleTag, textLeft_, titleWidth, titleHeight);
  // The shadow's room is shifted one point right, like its position, so it stays aligned with the
  // title.
  fit(kGameModeTitleShadowTag, textLeft_ + 1, titleWidth, titleHeight);
  fit(kGameModeSubtitleTag, textLeft_, subtitleWidth, subtitleHeight);
  fit(kGameModeSubtitleShadowTag, textLeft_ + 1, subtitleWidth, subtitleHeight);
}

void GameModeMenuItem::visit() {
  // This is checked at every draw, and only when there is a badge; without a visibility change no
  // layout runs.
  if (badge_ && badge_->visible() != titleBesideBadge_) layoutTexts();
  CCMenuItemImage::visit();
}

void GameModeMenuItem::setLocalizeTextId(const std::string& titleId, const std::string& descriptionId) {
  // Both children must exist, or neither is changed, so label and shadow never show different ids.
  auto idTo = [this](int64_t tag, int64_t shadowTag, const std::string& id) {
    auto* label = dynamic_cast<LocalizeLabelTTF*>(getChildByTag(tag));
    auto* shadow = dynamic_cast<LocalizeLabelTTF*>(getChildByTag(shadowTag));
    if (!label || !shadow) return;
    label->setLocalizeTextId(id);
    shadow->setLocalizeTextId(id);
  };
  idTo(kGameModeTitleTag, kGameModeTitleShadowTag, titleId);
  idTo(kGameModeSubtitleTag, kGameModeSubtitleShadowTag, descriptionId);
}
