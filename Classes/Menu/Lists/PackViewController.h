#pragma once
// The pack list: the root of the pack browser's stack, one row per pack. A pack with two or more sub-packs opens
// its sub-pack list, any other the puzzle list of its sub-pack 0. Back slides the whole stack out and hands over to
// the page.

#include "Classes/Menu/Lists/ListBrowserMenu.h"
#include "Classes/Menu/Lists/PackListController.h"


class PackViewController : public PackListController {
 public:
  static PackViewController* controller();
  bool init() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  void backButtonPressed() override;

  ListBrowserMenu* parentMenu() const { return parentMenu_; }
  void setParentMenu(ListBrowserMenu* menu) { parentMenu_ = menu; }

 private:
  os::Ref<ListBrowserMenu> parentMenu_;
};
