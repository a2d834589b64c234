/*
 * Builds and fills the player panels the match pages share. build places the photo, the texts and
 * the experience bar as children of a panel image, at phone-point positions times the art
 * multiplier, mirrored for the opponent. fill then writes a player's values into those nodes.
 * applyPhoto and resetPhoto switch the photo sprite between a loaded image and the placeholder.
 * Nodes only points at children held by the panel's sprite tree.
 */
#include "Classes/Menu/Match/MatchProfilePanel.h"

#include <algorithm>
#include <cmath>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/FittedName.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/ShadowText.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/media/Image.h"

namespace match_panel {
namespace {

constexpr const char* kFont = "Helvetica-Bold";

std::string localized(const char* id) { return AppGlobals::sharedAppGlobals()->getLocalizeString(id); }

// Font sizes on phones and tablets.
struct FontSize {
  double phone;
  double tablet;
};
constexpr FontSize kSmall{8, 16};
constexpr FontSize kLarge{16, 32};
constexpr FontSize kMedium{12, 22};

// The name stands under the photo, within its width less a margin (phone points).
constexpr double kNameWidth = 86;

double sizeOf(FontSize fontSize) { return match_panel::fontSize(fontSize.phone, fontSize.tablet); }

// The name's size: the small texts' size, or the least that reads on this screen.
double nameSize() { return fitted_name::drawnSize(sizeOf(kSmall), CC_CONTENT_SCALE_FACTOR()); }

// A text of the panel: empty, with the anchor, at phone points times m.
ShadowText* addText(CCNode* parent, double size, CGPoint at, CGPoint anchor) {
  double m = menu_art::multiplier();
  ShadowText* text = match_panel::text("", size, anchor);
  // A text with no parent is handed back without being placed or attached; a null text is passed
  // through.
  if (!text || !parent) return text;
  text->setPosition(CGPointMake(at.x * m, at.y * m));
  parent->addChild(text);
  return text;
}

}  // namespace

double fontSize(double phone, double tablet) { return menu_art::isPad() ? tablet : phone; }

ShadowText* text(const std::string& string, double fontSize, CGPoint anchor) {
  ShadowText* node = ShadowText::textWithString(string, kFont, fontSize);
  if (!node) return nullptr;
  node->setAnchorPoint(anchor);
  return node;
}

Nodes build(CCSprite* panel, bool opponent, CCTexture2D* placeholder) {
  Nodes nodes;
  if (!panel) return nodes;
  double m = menu_art::multiplier();
  auto at = [m](double x, double y) { return CGPointMake(x * m, y * m); };
  const CGPoint bottomCentre = CGPointMake(0.5, 0);
  // Without a placeholder no photo sprite is made, and applyPhoto later does nothing for that
  // panel.
  if (placeholder) {
    nodes.photo = CCSprite::spriteWithTexture(placeholder);
    if (nodes.photo) {
      nodes.photo->setAnchorPoint(CGPointZero);
      nodes.photo->setPosition(opponent ? at(107, 26) : at(12, 26));
      // The photo goes in at z 1, so it draws above the texts and the bar, which are added at the
      // default z.
      panel->addChild(nodes.photo, 1);
    }
  }
  // The mirroring is done by hand: the local name sits under a photo at x 12 (centre 57), the
  // opponent's under a photo at x 107 (centre 150).
  nodes.name = addText(panel, nameSize(), opponent ? CGPointMake(150, 10) : CGPointMake(57, 10), bottomCentre);
  nodes.level = addText(panel, sizeOf(kLarge), opponent ? CGPointMake(54, 95) : CGPointMake(152, 95), bottomCentre);
  nodes.winPerPlayed = addText(panel, sizeOf(kMedium), opponent ? CGPointMake(56, 62) : CGPointMake(150, 62), bottomCentre);
  nodes.hints = addText(panel, sizeOf(kMedium), opponent ? CGPointMake(56, 36) : CGPointMake(150, 36), bottomCentre);
  // Without the bar image there is no fill and no experience text; those nodes stay nullptr.
  if (CCSprite* bar = menu_art::fileSprite(menu_art::hdName("exp_bar"))) {
    bar->setAnchorPoint(CGPointZero);
    bar->setPosition(opponent ? at(12, 10) : at(111, 10));
    panel->addChild(bar);
    nodes.expProgress = menu_art::fileSprite(menu_art::hdName("exp_progress"));
    if (nodes.expProgress) {
      nodes.expProgress->setAnchorPoint(CGPointZero);
      // The fill sits at the bar's bottom-left corner, so narrowing its texture rect shortens it
      // from the right.
      nodes.expProgress->setPosition(CGPointZero);
      bar->addChild(nodes.expProgress);
    }
    nodes.exp = addText(bar, sizeOf(kSmall), opponent ? CGPointMake(6, 4) : CGPointMake(4, 4), CGPointZero);
  }
  return nodes;
}

std::string levelText(int32_t level) { return localized("level") + " " + std::to_string(level); }

std::string winsLossesText(int32_t win, int32_t played, int32_t draw) {
  // The sum is worked out in 64 bits, so played - win - draw cannot overflow. Played 8, win 4,
  // draw 1 gives 3 losses; played 4, win 4, draw 1 gives -1, which shows as 0.
  int64_t losses = std::max<int64_t>(0, int64_t{played} - win - draw);
  return localized("W") + ":" + std::to_string(win) + "  " + localized("L") + ":" + std::to_string(losses);
}

std::string expText(int32_t expOfLevel, int32_t expFullOfLevel) {
  return localized("exp") + " " + std::to_string(expOfLevel) + "/" + std::to_string(expFullOfLevel);
}

double expFillWidth(double w, int32_t expOfLevel, int32_t expFullOfLevel) {
  if (expFullOfLevel == 0) return w;
  double share = w * static_cast<double>(expOfLevel) / static_cast<double>(expFullOfLevel);
  // Example with w 200: e 100 and f 400 give 50; e 500 gives 250, which is held at 200; a negative
  // e or f gives a negative share, which becomes 0.
  if (!(share < w)) return w;
  return share > 0 ? share : 0;
}

double nameWidth() { return kNameWidth * menu_art::multiplier(); }

void fitName(ShadowText* name, const std::string& text) {
  fitted_name::fit(name, text, kFont, nameSize(), nameWidth(), CC_CONTENT_SCALE_FACTOR());
}

void fill(const Nodes& nodes, const PlayerValues& values, CGRect fullFill) {
  fitName(nodes.name, values.name);
  if (nodes.level) nodes.level->setString(levelText(values.level));
  if (nodes.winPerPlayed) nodes.winPerPlayed->setString(winsLossesText(values.win, values.played, values.draw));
  if (nodes.hints) nodes.hints->setString(values.hintsLine);
  if (nodes.exp) nodes.exp->setString(expText(values.expOfLevel, values.expFullOfLevel));
  if (nodes.expProgress) {
    CGRect rect = fullFill;
    // Only the width changes; the origin and height come from the full rectangle.
    rect.size.width = expFillWidth(fullFill.size.width, values.expOfLevel, values.expFullOfLevel);
    nodes.expProgress->setTextureRect(rect);
  }
}

void applyPhoto(CCSprite* photo, CCTexture2D* placeholder, os::Image* image) {
  if (!photo || !image) return;
  os::Ref<CCTexture2D> texture(os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithImage(image, 0); }));
  // A texture that failed or has no height leaves the sprite as it was, which also avoids dividing
  // by zero.
  if (!texture || texture->contentSize().height <= 0) return;
  // Example: a placeholder 64 high and an image 128 high give a scale of 0.5. Without a
  // placeholder the scale is 1.
  double holderHeight = placeholder ? placeholder->contentSize().height : texture->contentSize().height;
  photo->setScale(static_cast<float>(holderHeight / texture->contentSize().height));
  photo->setTexture(texture.get());
  CGSize size = texture->contentSize();
  // The rect is reset to the whole new texture, because the sprite still holds the placeholder's
  // rect.
  photo->setTextureRect(CGRectMake(0, 0, size.width, size.height));
}

void resetPhoto(CCSprite* photo, CCTexture2D* placeholder) {
  if (!photo || !placeholder) return;
  photo->setScale(1.0f);
  photo->setTexture(placeholder);
  CGSize size = placeholder->contentSize();
  photo->setTextureRect(CGRectMake(0, 0, size.width, size.height));
}

CCTexture2D* placeholderTexture() {
  std::string name = menu_art::hdName("profile_image_option");
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(name);
  // A missing image is logged and nullptr is returned; build then makes no photo sprites.
  if (!texture) SpriteManager::logMissingImage(name);
  return texture;
}

}  // namespace match_panel
