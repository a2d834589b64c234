#include "Classes/Menu/Scene/MenuScene.h"

#include <cmath>
#include <limits>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Lists/DailyPuzzleMenu.h"
#include "Classes/Menu/Lists/PuzzlePackMenu.h"
#include "Classes/Menu/Match/MatchMenu.h"
#include "Classes/Menu/Match/MatchPreviewMenu.h"
#include "Classes/Menu/Match/TutorialMatchMenu.h"
#include "Classes/Menu/Match/TutorialMatchPreviewMenu.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Menu/Scene/MainMenu.h"
#include "Classes/Menu/Scene/PlayMenu.h"
#include "Classes/Menu/Scene/PuzzleModeMenu.h"
#include "Classes/Menu/Scene/TutorialModeMenu.h"
#include "Classes/Menu/Settings/CreditsMenu.h"
#include "Classes/Menu/Settings/LanguageMenu.h"
#include "Classes/Menu/Settings/OptionsMenu.h"
#include "Classes/Menu/Settings/StatisticMenu.h"
#include "Classes/Menu/Settings/ThemesMenu.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Device.h"

namespace {

bool screenIsTall(double height) {
  return std::fabs(os::currentDeviceProfile().screenHeight - height) < std::numeric_limits<double>::epsilon();
}

// The menus as the screens below them reach them.
class MenuSceneNavigator : public MenuNavigator {
 public:
  CCScene* newMenuScene(const PageLevels& levels) override {
    MenuScene* menus = MenuScene::node();
    if (!menus) return nullptr;
    if (auto* pages = dynamic_cast<MultiplexMenu*>(menus->getChildByTag(MenuScene::kMultiplexTag))) {
      for (const auto& [page, level] : levels) pages->setMenuLevelAt(page, level);
    }
    return menus;
  }

  std::optional<int64_t> runningPage() override {
    CCScene* running = CCDirector::sharedDirector()->runningScene();
    MultiplexMenu* pages = dynamic_cast<MenuScene*>(running) ? MenuScene::runningMultiplex() : nullptr;
    if (!pages) return std::nullopt;
    return pages->currentMenu() ? static_cast<int64_t>(pages->enabledLayer()) : -1;
  }

  void switchRunningTo(uint32_t page, const PageLevels& levels) override {
    MultiplexMenu* pages = MenuScene::runningMultiplex();
    if (!pages) return;
    for (const auto& [index, level] : levels) pages->setMenuLevelAt(index, level);
    pages->switchTo(page);
  }
};

// Registered as soon as the menus are part of the program.
const bool navigatorRegistered = [] {
  static MenuSceneNavigator navigator;
  MenuNavigator::setShared(&navigator);
  return true;
}();

template <class Page>
MenuLayer* makePage() {
  return Page::node();
}

// The title background's holder: it makes the background sprite, centred in the window, when it is first drawn.
// The scene is made a fade ahead of showing it (the launch's first frame makes it), and the launch need not wait
// for the image's upload meanwhile. The holder itself stands at the origin and changes no drawing.
class TitleBackground : public CCNode {
 public:
  static TitleBackground* node() { return os::create<TitleBackground>(); }

  void visit() override {
    if (!made_) {
      made_ = true;
      SpriteManager* sprites = SpriteManager::sharedSpriteManager();
      if (CCSprite* background = sprites->getSpriteFromName(MenuScene::titleBackgroundName())) {
        CGSize size = CCDirector::sharedDirector()->winSize();
        background->setPosition(CGPointMake(size.width / 2, size.height / 2));
        addChild(background, 0);
      }
    }
    CCNode::visit();
  }

 private:
  bool made_ = false;
};

}  // namespace

MenuScene* MenuScene::node() { return os::create<MenuScene>(); }

const char* MenuScene::titleBackgroundName() {
  if (os::currentDeviceProfile().isPad()) return "titlebg-ipad.png";
  if (screenIsTall(812)) return "titlebg-iphonex.png";
  if (screenIsTall(568)) return "titlebg-568h.png";
  return "titlebg.png";
}

MultiplexMenu* MenuScene::runningMultiplex() {
  CCScene* scene = CCDirector::sharedDirector()->runningScene();
  return scene ? dynamic_cast<MultiplexMenu*>(scene->getChildByTag(kMultiplexTag)) : nullptr;
}

bool MenuScene::init() {
  if (!CCScene::init()) return false;
  addChild(TitleBackground::node(), 0);

  // Each page is made when first needed; the two mode menus and the options read the game's state with the rest.
  MultiplexMenu* multiplex = MultiplexMenu::menuWithPages({
      {&makePage<MainMenu>},
      {&makePage<PlayMenu>, true},
      {&makePage<PuzzleModeMenu>, true},
      {&makePage<PuzzlePackMenu>},
      {&makePage<DailyPuzzleMenu>},
      {&makePage<OptionsMenu>, true},
      {&makePage<LanguageMenu>},
      {&makePage<ThemesMenu>},
      {&makePage<StatisticMenu>},
      {&makePage<TutorialModeMenu>},
      {&makePage<CreditsMenu>},
      {&makePage<MenuLayer>},
      {&makePage<MatchMenu>},
      {&makePage<MatchPreviewMenu>},
      {&makePage<TutorialMatchMenu>},
      {&makePage<TutorialMatchPreviewMenu>},
  });
  if (!multiplex) return false;

  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint32_t start = globals->startMenu();
  if (start != 0) {
    if (start == MenuLayer::kMatchMenu) {
      // The pages the player goes back through come in from the left.
      for (uint64_t page : {uint64_t{MenuLayer::kMainMenu}, uint64_t{globals->backFromMatchMenu()},
                            uint64_t{MenuLayer::kMatchMenu}})
        multiplex->setMenuLevelAt(page, 1);
    }
    multiplex->switchTo(start);
  }
  if (!globals->firstStart()) multiplex->initMenus();
  addChild(multiplex, 1, kMultiplexTag);
  return true;
}
