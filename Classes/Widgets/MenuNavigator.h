#pragma once
// How the screens below the menus (the play scenes, the matches, the dialogs) go to the menu scene without knowing
// its pages: the page indices, and one navigator that the menu scene registers. Without the menus in the program
// there is no navigator, and the menus are never reached.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class CCScene;

// Index of each page in the menu scene's multiplex.
enum MenuPage : uint32_t {
  kMainMenu = 0,
  kPlayMenu = 1,
  kPuzzleModeMenu = 2,
  kPuzzlePackMenu = 3,
  kDailyPuzzleMenu = 4,
  kOptionsMenu = 5,
  kLanguageMenu = 6,
  kThemesMenu = 7,
  kStatisticMenu = 8,
  kTutorialModeMenu = 9,
  kCreditsMenu = 10,
  kUnusedMenu = 11,
  kMatchMenu = 12,
  kMatchPreviewMenu = 13,
  kTutorialMatchMenu = 14,
  kTutorialMatchPreviewMenu = 15,
};

class MenuNavigator {
 public:
  // Pages and the menu level each is given (the side it comes back from), in order.
  using PageLevels = std::vector<std::pair<uint64_t, int32_t>>;

  virtual ~MenuNavigator() = default;

  // A new menu scene (autoreleased), opened on the game state's start menu, its pages at the given levels.
  virtual CCScene* newMenuScene(const PageLevels& levels) = 0;
  // When the running scene is the menu scene: the shown page (-1 when none shows). Nothing otherwise.
  virtual std::optional<int64_t> runningPage() = 0;
  // Gives the running menu scene's pages their levels, then switches it to `page`.
  virtual void switchRunningTo(uint32_t page, const PageLevels& levels) = 0;

  // The registered navigator, or nullptr.
  static MenuNavigator* shared();
  static void setShared(MenuNavigator* navigator);
};
