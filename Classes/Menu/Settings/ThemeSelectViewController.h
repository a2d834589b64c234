#pragma once
// The theme screen over the GL view: the navigation bar titled with the localised "menu_themes" and the list of the
// 14 block themes (theme n is row n). A choice is stored at once and swaps the block sprite sheets; the list stays
// open. The list lies from under the bar to the bottom (the tall phone keeps 34 points free at the bottom).

#include <cstdint>
#include <optional>
#include <string>

#include "Classes/Menu/Lists/ArrowTVViewController.h"

class ThemesMenu;

class ThemeSelectViewController : public ArrowTVViewController, public UITableViewDataSource {
 public:
  static constexpr int64_t kThemes = 14;

  static std::string interfaceFileName();
  // The localised name and description of a theme; nothing beyond the list.
  static std::optional<std::string> getThemeName(int64_t theme);
  static std::optional<std::string> getThemeDescription(int64_t theme);

  static ThemeSelectViewController* controllerWithParent(ThemesMenu* parent);
  void loadView() override;
  void viewDidLoad() override;

  // Reloads, scrolls (never animated) so that the theme's row stands in the middle and takes the arrow strips
  // away; themes outside the list are ignored.
  void slideTableToTheme(int64_t theme, bool animate);
  // The check marks of the rows on screen: full on the current theme, 0.3 on the others.
  void updateThemeCheckImage();
  void backButtonPressed();

  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

  ThemesMenu* parentMenu() const { return parentMenu_; }
  UINavigationBar* navigationBar() const { return navigationBar_; }
  UITableView* tableView() const { return tableView_; }

 protected:
  ~ThemeSelectViewController() override;

 private:
  os::Ref<ThemesMenu> parentMenu_;
  UINavigationBar* navigationBar_ = nullptr;  // subviews of the view
  UITableView* tableView_ = nullptr;
};
