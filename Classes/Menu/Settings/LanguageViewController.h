#pragma once
// The language screen over the GL view: the navigation bar (titled with the localised "language", except on the
// 812-point phone, whose bar keeps an empty title) and the list of the 19 interface languages with their flags.
// A choice takes effect at once: the texts of the new language load, the check mark moves and the bar's title and
// back button speak the new language. The list lies from under the bar to the bottom (the tall phone keeps 34
// points free at the bottom).

#include <cstdint>
#include <string>

#include "Classes/Menu/Lists/ArrowTVViewController.h"

class LanguageMenu;
class LanguageTableCell;

class LanguageViewController : public ArrowTVViewController, public UITableViewDataSource {
 public:
  struct Language {
    const char* name;  // as shown
    const char* flag;
    int32_t index;         // the language's code
    const char* english;   // the analytics parameter
  };
  static constexpr int64_t kRows = 19;
  static const Language kLanguages[kRows];

  static std::string interfaceFileName();
  // The first row of that language code; 0 when none has it.
  static int64_t convertLanguageIndexToRow(int32_t language);

  static LanguageViewController* controllerWithParent(LanguageMenu* parent);
  void loadView() override;
  void viewDidLoad() override;

  // Reloads and scrolls so that the row stands in the middle (rows outside the list are ignored).
  void slideToLanguage(int64_t row);
  void backButtonPressed();

  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

  LanguageMenu* parentMenu() const { return parentMenu_; }
  UINavigationBar* navigationBar() const { return navigationBar_; }
  UITableView* tableView() const { return tableView_; }
  UIButton* backButton() const { return backButton_; }

 protected:
  ~LanguageViewController() override;

 private:
  void setTitles();

  os::Ref<LanguageMenu> parentMenu_;
  UINavigationBar* navigationBar_ = nullptr;  // subviews of the view
  UITableView* tableView_ = nullptr;
  UIButton* backButton_ = nullptr;
};
