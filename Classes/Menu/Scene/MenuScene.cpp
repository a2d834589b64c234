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
      for (const auto& [page, level] : levels)
        if (MenuLayer* layer = pages->menuAtIndex(page)) layer->setMenuLevel(level);
    }
    return menus;
  }

  std::optional<int64_t> runningPage() override {
    CCScene* running = CCDirector::sharedDirector()->runningScene();
    MultiplexMenu* pages = dynamic_cast<MenuScene*>(running) ? MenuScene::runningMultiplex() : nullptr;
    if (!pages) return std::nullopt;
    MenuLayer* current = pages->currentMenu();
    for (uint64_t index = 0; current && pages->menuAtIndex(index); ++index)
      if (pages->menuAtIndex(index) == current) return static_cast<int64_t>(index);
    return -1;
  }

  void switchRunningTo(uint32_t page, const PageLevels& levels) override {
    MultiplexMenu* pages = MenuScene::runningMultiplex();
    if (!pages) return;
    for (const auto& [index, level] : levels)
      if (MenuLayer* layer = pages->menuAtIndex(index)) layer->setMenuLevel(level);
    pages->switchTo(page);
  }
};

// Registered as soon as the menus are part of the program.
const bool navigatorRegistered = [] {
  static MenuSceneNavigator navigator;
  MenuNavigator::setShared(&navigator);
  return true;
}();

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
  CGSize size = CCDirector::sharedDirector()->winSize();
  if (CCSprite* background = SpriteManager::sharedSpriteManager()->getSpriteFromName(titleBackgroundName())) {
    background->setPosition(CGPointMake(size.width / 2, size.height / 2));
    addChild(background, 0);
  }

  MultiplexMenu* multiplex = MultiplexMenu::layerWithLayers({
      MainMenu::node(), PlayMenu::node(), PuzzleModeMenu::node(), PuzzlePackMenu::node(), DailyPuzzleMenu::node(),
      OptionsMenu::node(), LanguageMenu::node(), ThemesMenu::node(), StatisticMenu::node(),
      TutorialModeMenu::node(), CreditsMenu::node(), MenuLayer::node(), MatchMenu::node(), MatchPreviewMenu::node(),
      TutorialMatchMenu::node(), TutorialMatchPreviewMenu::node(),
  });
  if (!multiplex) return false;

  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint32_t start = globals->startMenu();
  if (start != 0) {
    if (start == MenuLayer::kMatchMenu) {
      // The pages the player goes back through come in from the left.
      for (uint64_t page : {uint64_t{MenuLayer::kMainMenu}, uint64_t{globals->backFromMatchMenu()},
                            uint64_t{MenuLayer::kMatchMenu}})
        if (MenuLayer* layer = multiplex->menuAtIndex(page)) layer->setMenuLevel(1);
    }
    multiplex->switchTo(start);
  }
  if (!globals->firstStart()) multiplex->initMenus();
  addChild(multiplex, 1, kMultiplexTag);
  return true;
}
