/*
 * The platform language list, laid over the language page. Row order differs from the game's
 * language indices, so kLanguages maps row to index and convertLanguageIndexToRow maps back.
 * loadView builds the screen and table. viewDidLoad adds the back button, sets the titles and
 * scrolls to the current language. A selection sets the language, logs it, redraws the rows and
 * titles, and scrolls again. parentMenu_ is the page that back returns to.
 */
#include "Classes/Menu/Settings/LanguageViewController.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/LanguageMenu.h"
#include "Classes/Menu/Settings/LanguageTableCell.h"
#include "Classes/Services/AnalyticsManager.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

}  // namespace

// Each entry holds the native name shown, the flag image, the game's language index and the
// English name used in analytics. The indices are not contiguous.
const LanguageViewController::Language LanguageViewController::kLanguages[kRows] = {
    {"English U.S.", "lang_us.png", 0, "English"},
    {"ภาษาไทย", "lang_th.png", 13, "Thai"},
    {"中国语文", "lang_ch.png", 2, "Chinese Simplified"},
    {"中國語文", "lang_ch2.png", 3, "Chinese Traditional"},
    {"Deutsch", "lang_gm.png", 6, "German"},
    {"Español", "lang_sp.png", 7, "Spanish"},
    {"日本語", "lang_jp.png", 10, "Japanese"},
    {"한국어", "lang_kr.png", 9, "Korean"},
    {"Melayu", "lang_ma.png", 12, "Malay"},
    {"Português", "lang_pt.png", 15, "Portuguese"},
    {"P\u0443\u0441\u0441\u043a\u0438\u0439 \u044f\u0437\u044b\u043a", "lang_ru.png", 8, "Russian"},
    {"Pilipino", "lang_ph.png", 11, "Filipino"},
    {"Français", "lang_fr.png", 4, "French"},
    {"Italiano", "lang_it.png", 5, "Italian"},
    {"Türk", "lang_tr.png", 17, "Turkish"},
    {"Indonesia", "lang_id.png", 18, "Indonesia"},
    {"English U.K.", "lang_uk.png", 19, "English U.K."},
    {"English Canada", "lang_ca.png", 20, "English C.A."},
    {"English Australia", "lang_au.png", 21, "English A.U."},
};

std::string LanguageViewController::interfaceFileName() {
  return list_screen::interfaceFileName("LanguageView", true);
}

int64_t LanguageViewController::convertLanguageIndexToRow(int32_t language) {
  // A linear search; an unknown index falls back to row 0.
  for (int64_t row = 0; row < kRows; ++row)
    if (kLanguages[row].index == language) return row;
  return 0;
}

LanguageViewController* LanguageViewController::controllerWithParent(LanguageMenu* parent) {
  LanguageViewController* controller = os::create<LanguageViewController>();
  // The parent is set only when creation succeeded.
  if (controller) controller->parentMenu_ = parent;
  return controller;
}

LanguageViewController::~LanguageViewController() {
  // The data source is cleared so the table cannot call back into a controller being destroyed.
  if (tableView_) tableView_->setDataSource(nullptr);
}

void LanguageViewController::loadView() {
  UIView* view = list_screen::makeScreenView(navigationBar_);
  // Rows take the cell's height: 44, or 64 on tablets.
  tableView_ = list_screen::addTableBelowBar(view, LanguageTableCell::rowHeight());
  tableView_->setDataSource(this);
  setView(view);
}

void LanguageViewController::viewDidLoad() {
  ArrowTVViewController::viewDidLoad();
  // The button lives in this controller's view, so it never outlives the controller.
  backButton_ = list_screen::installBackButton(navigationBar_, [this] { backButtonPressed(); });
  setTitles();
  // The list opens centred on the current language.
  slideToLanguage(convertLanguageIndexToRow(globals()->getCurrentLanguage()));
}

void LanguageViewController::setTitles() {
  // The title is skipped on tall phones; the back button's title is set on every device.
  if (list_screen::deviceClass() != list_screen::DeviceClass::TallPhone)
    if (UINavigationItem* item = navigationBar_->topItem()) item->setTitle(globals()->getLocalizeString("language"));
  list_screen::setBackTitle(backButton_);
}

void LanguageViewController::slideToLanguage(int64_t row) {
  // Rows out of range, or a missing table, are ignored. The reload comes before the scroll so the
  // target row exists, and initArrowTV runs after it.
  if (row < 0 || row >= kRows || !tableView_) return;
  tableView_->reloadData();
  tableView_->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), UITableViewScrollPosition::Middle, false);
  initArrowTV(tableView_);
}

void LanguageViewController::backButtonPressed() {
  LanguageMenu* page = parentMenu_;
  // The lambda asks the page for its current controller at the moment it runs, not when the button
  // was pressed.
  list_screen::slideOutAndGoBack(this, page, [page]() -> UIViewController* { return page->languageViewController(); });
}

int64_t LanguageViewController::numberOfRowsInSection(UITableView*, int64_t) { return kRows; }

UITableViewCell* LanguageViewController::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
  auto* cell = dynamic_cast<LanguageTableCell*>(table->dequeueReusableCellWithIdentifier(LanguageTableCell::kReuseIdentifier));
  if (!cell) cell = LanguageTableCell::cellWithWidth(table->bounds().size.width);
  // A row out of range gets a reused or new cell without filling it in.
  if (indexPath.row < 0 || indexPath.row >= kRows) return cell;
  const Language& language = kLanguages[indexPath.row];
  cell->languageName()->setText(language.name);
  cell->setLanguageIndex(language.index);
  cell->flagIcon()->setImage(UIImage::imageNamed(language.flag));
  // The check shows only on the row whose index equals the current language.
  cell->checkIcon()->setHidden(language.index != globals()->getCurrentLanguage());
  return cell;
}

void LanguageViewController::didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= kRows) return;
  const Language& language = kLanguages[indexPath.row];
  auto* cell = dynamic_cast<LanguageTableCell*>(table->cellForRowAtIndexPath(indexPath));
  AppGlobals* g = globals();
  // The index comes from the on-screen cell, or from the table entry when no such cell is
  // returned; cellForRowAtIndexPath sets both from the same entry.
  g->setCurrentLanguage(cell ? cell->languageIndex() : language.index);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      "Select Language", os::Value::dictionary({{"Langauge", os::Value(language.english)}}));
  g->playSound("click.wav");
  // The rows are redrawn so the check moves to the new row, and the titles are looked up again
  // under the new language.
  table->reloadData();
  setTitles();
  slideToLanguage(indexPath.row);
}
