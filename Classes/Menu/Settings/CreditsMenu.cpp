/*
 * Builds a rolling credits page. init makes the list layer, fills it with lines in order, then
 * wraps it in an AutoScrolling layer sized from the last line. Each line is tagged with its
 * position, and those tags are how the last line is found. initMenus adds the title bar once and
 * records where the list starts: just below the bar. onEnter moves the list back to that start
 * each time. The roll begins once the entering transition finishes.
 */
#include "Classes/Menu/Settings/CreditsMenu.h"

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/AutoScrolling.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/MenuButton.h"
#include "Classes/Widgets/ShadowText.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Device.h"
#include "os/media/Text.h"
#include "os/services/desktop/URLOpener.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

CCSprite* sprite(const std::string& name) { return SpriteManager::sharedSpriteManager()->getSpriteFromName(name); }

// One entry of the credit list: a font factor (below 1000), a spacing (1000 and up), a text or a node.
using Entry = std::variant<double, std::string, CCNode*>;

}  // namespace

CreditsMenu* CreditsMenu::node() { return os::create<CreditsMenu>(); }

// The order matters: the container measures the lines, so the content has to exist first, and the
// content needs the layer.
bool CreditsMenu::init() {
  if (!MenuLayer::init()) return false;
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  createScrollingItemLayer();
  initAutoScrollingContent();
  createScrollingContainer();
  return true;
}

void CreditsMenu::initMenus() {
  if (!isInit_) {
    CGSize size = CCDirector::sharedDirector()->winSize();
    NavigationBar* bar = NavigationBar::barWithTitle(globals()->getMainBundleString("Credits"));
    double barHeight = 0;
    if (bar) {
      bar->setLocalizeTextId("menu_credits");
      barHeight = bar->contentSize().height;
      bar->setPosition(CGPointMake(size.width / 2, size.height - barHeight / 2));
      bar->setDelegate(this);
      addChild(bar, 5);
    }
    // The list's top edge is the window height less the bar height (the full height when there is
    // no bar).
    mBeginScroll_ = static_cast<float>(size.height - barHeight);
  }
  MenuLayer::initMenus();
}

void CreditsMenu::createScrollingItemLayer() {
  // Repeated calls keep the existing layer.
  if (info_) return;
  info_ = CCLayer::node();
  info_->setPosition(CGPointMake(0, 0));
}

int32_t CreditsMenu::lastLineBottom() const {
  if (!info_ || !info_->children() || info_->children()->count() == 0) return 0;
  // This relies on the lines carrying tags 1, 2, 3 ... in the order they were added, as
  // addCreditLineWith assigns them; the highest tag is the child count.
  CCNode* last = info_->getChildByTag(static_cast<int64_t>(info_->children()->count()));
  if (!last) return 0;
  // The bottom is y less the height times the y scale, truncated to an integer.
  return static_cast<int32_t>(last->position().y - last->contentSize().height * last->scaleY());
}

CCNode* CreditsMenu::addCreditLineWith(CCNode* line, int32_t spaceFromTop) {
  // A null line, or a missing layer, returns the line without placing it.
  if (!line || !info_) return line;
  int64_t count = info_->children() ? static_cast<int64_t>(info_->children()->count()) : 0;
  // The first line sits spaceFromTop below the layer's origin. Each later line sits that far below
  // the last line's bottom; for example a bottom of -120 with a space of 5 gives y = -125.
  double y = count == 0 ? 0 - spaceFromTop : static_cast<int32_t>(lastLineBottom() - spaceFromTop);
  line->setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width / 2, y));
  // The tag is the new child count, which keeps lastLineBottom's lookup valid.
  info_->addChild(line, 0, count + 1);
  return line;
}

CCNode* CreditsMenu::createCreditLineWithText(const std::string& text, const std::string& fontName, int32_t fontSize,
                                              uint32_t fontColor, uint32_t, int32_t spaceFromTop) {
  double width = menu_art::isPad() ? 768 : 320;
  // fontColor is read as 0xRRGGBB; 0xFFFFFF gives white.
  ccColor3B color = ccc3((fontColor >> 16) & 0xFF, (fontColor >> 8) & 0xFF, fontColor & 0xFF);
  // The text box is 320 wide (768 on tablets) and 1.2 font sizes high.
  ShadowText* line = ShadowText::textWithString(text, CGSizeMake(width, fontSize * 1.2), os::TextAlignmentCenter,
                                                fontName, fontSize, color, CGPointZero);
  if (!line) return nullptr;
  // The labels are centred on the node's position, which stands for the line's centre.
  line->setAnchorPoint(CGPointMake(0.5, 0.5));
  return addCreditLineWith(line, spaceFromTop);
}

CCNode* CreditsMenu::createCreditLineWithText(const std::string& text, const std::string& fontName, int32_t fontSize,
                                              int32_t spaceFromTop) {
  // White text.
  return createCreditLineWithText(text, fontName, fontSize, 0xFFFFFF, 0, spaceFromTop);
}

void CreditsMenu::initAutoScrollingContent() {
  bool pad = menu_art::isPad();
  // s scales every phone size up for tablets.
  double s = pad ? 2.1333333333333333 : 1;
  double baseFont = pad ? 33.6 : 14;
  // k stretches the title's top gap: 1.5 on tablets, 1.8 when the screen height is 568, and 1.1
  // otherwise. A phone therefore gets 1.1 × 60 = 66 points, or 1.8 × 60 = 108 on a 568-high
  // screen.
  double k = 1.1;
  if (pad)
    k = 1.5;
  else if (std::fabs(os::currentDeviceProfile().screenHeight - 568) < std::numeric_limits<double>::epsilon())
    k = 1.8;
  if (CCSprite* title = sprite(pad ? "title-hd.png" : "title.png"))
    addCreditLineWith(title, static_cast<int32_t>(k * static_cast<float>(60 * s)));

  AppGlobals* g = globals();
  // "Vardle %@ %@" of an empty text and the version.
  std::string versionLine = "Vardle  " + g->getAppStringVersion();

  // gap is the distance between the two buttons, and the menu's height is twice that.
  double gap = pad ? 80 : 40;
  const char* normal = pad ? "btn_lightwood-hd.png" : "btn_lightwood.png";
  const char* selected = pad ? "btn_lightwood_selected-hd.png" : "btn_lightwood_selected.png";
  MenuButton* eula = MenuButton::buttonWithNormalImage(normal, selected, g->getMainBundleString("EULA"), this,
                                                       os::Selector(&CreditsMenu::eulaButtonDidPress, "eulaButtonDidPress"));
  MenuButton* policy =
      MenuButton::buttonWithNormalImage(normal, selected, g->getMainBundleString("Privacy Policy"), this,
                                        os::Selector(&CreditsMenu::policyButtonDidPress, "policyButtonDidPress"));
  eula->setPosition(CGPointMake(0, 0));
  policy->setPosition(CGPointMake(0, -gap));
  // Both buttons form a single menu, which goes into the list as one line.
  CCMenu* links = CCMenu::menuWithItems({eula, policy});
  links->setContentSize(CGSizeMake(320, 2 * gap));
  linkMenu_ = links;

  // A spacing is stored as 1000 plus the scaled points, truncated, so the loop can tell it apart
  // from a font factor. For example, on a tablet spacing(30) becomes 1064 and then a space of 64,
  // and spacing(0) gives a space of 0.
  auto spacing = [s](double x) { return static_cast<double>(static_cast<int32_t>(1000 + x * s)); };
  const std::vector<Entry> list = {
      spacing(0), 1.2, versionLine,
      spacing(30), 1.0, std::string("A game developed and published by"), spacing(0), std::string("Tessaly"),
      spacing(5), std::string("© Tessaly."), std::string("All rights reserved."), Deployment::makerWebAddress(),
      spacing(40), static_cast<CCNode*>(links),
      spacing(50), 1.0, std::string("- Executive Producer -"), spacing(5), 1.25, std::string("Tessaly"),
      spacing(40), 1.0, std::string("- Marketing Manager -"), spacing(5), 1.25, std::string("Tessaly"),
      spacing(40), 1.0, std::string("- Product Manager -"), spacing(5), 1.25, std::string("Tessaly"),
      spacing(40), 1.0, std::string("- Programmer -"), spacing(5), 1.25, std::string("Engine"), std::string("Game"),
      std::string("Puzzles"), std::string("Tools"),
      spacing(40), 1.0, std::string("- Graphic Designer -"), spacing(5), 1.25, std::string("Blocks"),
      std::string("Themes"), std::string("Screens"),
      spacing(40), 1.0, std::string("- Quality Assurance -"), spacing(5), 1.25, std::string("Solver"),
      std::string("Puzzles"), std::string("Screens"),
      spacing(40), 1.0, std::string("- Customer Supporter -"), spacing(5), 1.25, std::string("Tessaly"),
      spacing(40), 1.0, std::string("- Special Thanks -"), spacing(5), 1.25, std::string("The players (Worldwide)"),
      1.0, std::string("Everyone who sent a puzzle idea"), std::string("Italian translation: Tessaly"),
      std::string("Indonesian translation: Tessaly"),
      spacing(50), 1.0, std::string("Made with the Vardle 2D engine"), spacing(25),
      static_cast<CCNode*>(sprite(pad ? "engine_logo-hd.png" : "engine_logo.png")),
  };
  // Before the first entry the space is 60·s and the factor 1.
  int32_t space = static_cast<int32_t>(60 * s);
  double factor = 1.0;
  // A factor or a space stays in force until the next number, so consecutive texts such as the
  // programmer's list share both.
  for (const Entry& entry : list) {
    if (const double* number = std::get_if<double>(&entry)) {
      if (*number < 1000)
        factor = *number;
      else
        space = static_cast<int32_t>(*number - 1000);
    } else if (const std::string* text = std::get_if<std::string>(&entry)) {
      // The font size is baseFont times the factor, truncated; a phone at 1.25 gets 17 (from
      // 17.5), a tablet at 1.2 gets 40.
      createCreditLineWithText(*text, "Helvetica-Bold", static_cast<int32_t>(baseFont * factor), space);
    } else if (CCNode* const* node = std::get_if<CCNode*>(&entry)) {
      // A sprite that failed to load is null, and addCreditLineWith passes it back without placing
      // it.
      addCreditLineWith(*node, space);
    }
  }
}

void CreditsMenu::createScrollingContainer() {
  CGSize size = CCDirector::sharedDirector()->winSize();
  int32_t b = lastLineBottom();
  // The lines hang below the origin, so the height is the window height plus the depth of the last
  // bottom; a 480 window with a bottom of -1500 gives 1980.
  info_->setContentSize(CGSizeMake(info_->contentSize().width, std::fabs(size.height - b)));
  autoScrolling_ = AutoScrolling::autoScrollingWithItems({info_});
  autoScrolling_->setIdleTime(1.5f);
  autoScrolling_->setSpeed(32);
  autoScrolling_->setOffsetY(0);
  // The last line is the one tagged with the child count, here the engine logo when it loaded.
  CCNode* last = info_->children() && info_->children()->count()
                     ? info_->getChildByTag(static_cast<int64_t>(info_->children()->count()))
                     : nullptr;
  // The gap after the list is half the last line's height, or 0 when there are no lines.
  autoScrolling_->setSpace(last ? last->contentSize().height / 2 : 0);
  autoScrolling_->setShouldQuickRescroll(true);
  addChild(autoScrolling_, 0);
}

void CreditsMenu::onEnter() {
  // The list returns to just below the bar on each visit, so the roll starts from the top.
  info_->setPosition(CGPointMake(0, mBeginScroll_));
  MenuLayer::onEnter();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Credit Menu", os::Value());
}

void CreditsMenu::onEnterTransitionDidFinish() {
  // The roll starts 3 s after the page has finished coming in.
  autoScrolling_->startWithInterval(3.0f);
  MenuLayer::onEnterTransitionDidFinish();
}

void CreditsMenu::eulaButtonDidPress(os::Object*) {
  globals()->playSound("click.wav");
  os::URLOpener::open(Deployment::eulaPageAddress());
}

void CreditsMenu::policyButtonDidPress(os::Object*) {
  globals()->playSound("click.wav");
  os::URLOpener::open(Deployment::privacyPolicyPageAddress());
}

void CreditsMenu::backButtonPressed(NavigationBar*) {
  // The page slides out to the right first, then the options page shows.
  moveOutToRightAndCall(os::Selector(&CreditsMenu::switchToOptionsMenu, "switchToOptionsMenu"));
}
