/*
 * Serves the theme list: the number of themes, each row's localised texts and picture, and what
 * happens on a choice. Texts and pictures are looked up by the theme's 1-based number. A choice is
 * stored in the config, then the check marks are refreshed, the list is scrolled to the row and an
 * analytics event is logged. The current theme is always read fresh from the config.
 */
#include "Classes/Menu/Settings/ThemeSelectViewController.h"

#include <cstdio>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/ThemeSelectTableCell.h"
#include "Classes/Menu/Settings/ThemesMenu.h"
#include "Classes/Services/AnalyticsManager.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

// -1 when there is no config, which matches no row, so every check mark shows dimmed.
int32_t currentTheme() {
  Config* config = globals()->config();
  return config ? config->theme() : -1;
}

// Formats into 48 characters, and snprintf cuts anything longer. "str_theme_%02d" with 3 gives
// "str_theme_03".
std::string numbered(const char* format, int64_t n) {
  char text[48];
  std::snprintf(text, sizeof text, format, static_cast<int>(n));
  return text;
}

}  // namespace

std::string ThemeSelectViewController::interfaceFileName() {
  return list_screen::interfaceFileName("ThemeSelectView", false);
}

// Theme 0 reads "str_theme_01"; anything outside 0 to 13 gives nullopt.
std::optional<std::string> ThemeSelectViewController::getThemeName(int64_t theme) {
  if (theme < 0 || theme >= kThemes) return std::nullopt;
  return globals()->getLocalizeString(numbered("str_theme_%02d", theme + 1));
}

std::optional<std::string> ThemeSelectViewController::getThemeDescription(int64_t theme) {
  if (theme < 0 || theme >= kThemes) return std::nullopt;
  return globals()->getLocalizeString(numbered("str_des_theme_%02d", theme + 1));
}

ThemeSelectViewController* ThemeSelectViewController::controllerWithParent(ThemesMenu* parent) {
  ThemeSelectViewController* controller = os::create<ThemeSelectViewController>();
  if (controller) controller->parentMenu_ = parent;
  return controller;
}

// Only the data source is cleared here, as it is the only link this class sets on the table.
ThemeSelectViewController::~ThemeSelectViewController() {
  if (tableView_) tableView_->setDataSource(nullptr);
}

void ThemeSelectViewController::loadView() {
  UIView* view = list_screen::makeScreenView(navigationBar_);
  tableView_ = list_screen::addTableBelowBar(view, ThemeSelectTableCell::rowHeight());
  tableView_->setDataSource(this);
  setView(view);
}

void ThemeSelectViewController::viewDidLoad() {
  // The base setup runs first; initArrowTV gets the table only after the list has been scrolled to
  // the current theme.
  ArrowTVViewController::viewDidLoad();
  // The button lives in this controller's view, so it never outlives the controller.
  list_screen::installBackButton(navigationBar_, [this] { backButtonPressed(); });
  if (UINavigationItem* item = navigationBar_->topItem()) item->setTitle(globals()->getLocalizeString("menu_themes"));
  slideTableToTheme(currentTheme(), false);
  initArrowTV(tableView_);
}

// The animate flag is not used: the list is reloaded, then scrolled without animation. Nothing
// happens for an out-of-range theme or before the table exists.
void ThemeSelectViewController::slideTableToTheme(int64_t theme, bool) {
  if (theme < 0 || theme >= kThemes || !tableView_) return;
  tableView_->reloadData();
  tableView_->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(theme, 0), UITableViewScrollPosition::Middle, false);
  showArrow(false);
}

// Only rows on screen change here; rows made later take their alpha from cellForRowAtIndexPath.
void ThemeSelectViewController::updateThemeCheckImage() {
  if (!tableView_) return;
  int32_t theme = currentTheme();
  for (UITableViewCell* cell : tableView_->visibleCells())
    if (auto* row = dynamic_cast<ThemeSelectTableCell*>(cell)) row->themeCheckIcon()->setAlpha(cell->row() == theme ? 1.0 : 0.3);
}

void ThemeSelectViewController::backButtonPressed() {
  ThemesMenu* page = parentMenu_;
  list_screen::slideOutAndGoBack(this, page, [page]() -> UIViewController* { return page->themeSelectViewController(); });
}

int64_t ThemeSelectViewController::numberOfRowsInSection(UITableView*, int64_t) { return kThemes; }

UITableViewCell* ThemeSelectViewController::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
  auto* cell =
      dynamic_cast<ThemeSelectTableCell*>(table->dequeueReusableCellWithIdentifier(ThemeSelectTableCell::kReuseIdentifier));
  if (!cell) cell = ThemeSelectTableCell::cellWithWidth(table->bounds().size.width);
  int64_t theme = indexPath.row;
  // An out-of-range row is returned unfilled.
  if (theme < 0 || theme >= kThemes) return cell;
  cell->setBackgroundColor(UIColor::clearColor());
  cell->themeName()->setText(getThemeName(theme).value_or(""));
  cell->themeDescription()->setText(getThemeDescription(theme).value_or(""));
  bool pad = list_screen::deviceClass() == list_screen::DeviceClass::Tablet;
  cell->themeIcon()->setImage(UIImage::imageNamed(numbered(pad ? "blocks%d1@2x.png" : "blocks%d1.png", theme + 1)));
  // Rows that are not the current theme are dimmed to 0.2 when they are made.
  cell->themeCheckIcon()->setAlpha(theme == currentTheme() ? 1.0 : 0.2);
  return cell;
}

// The theme is stored first, so that updateThemeCheckImage and the reload read the new choice.
// With no config, nothing is stored and the marks stay on the old theme.
void ThemeSelectViewController::didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
  int64_t theme = indexPath.row;
  if (theme < 0 || theme >= kThemes) return;
  AppGlobals* g = globals();
  g->playSound("click.wav");
  if (Config* config = g->config()) {
    config->setTheme(static_cast<int32_t>(theme));
    config->updateDatabase();
  }
  updateThemeCheckImage();
  slideTableToTheme(theme, false);
  // Logs the chosen theme's 0-based index.
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      "Theme Menu Theme Select", os::Value::dictionary({{"On Theme Select", os::Value(static_cast<int64_t>(theme))}}));
}
