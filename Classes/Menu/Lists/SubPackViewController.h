#pragma once
// The sub-pack list of one pack: a row per sub-pack, badged while it carries the new-puzzles mark; a row opens the
// puzzle list of that sub-pack and clears its mark.

#include "Classes/Menu/Lists/PackListController.h"

class SubPackViewController : public PackListController {
 public:
  static SubPackViewController* controller();
  bool init() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  void backButtonPressed() override;

  int32_t packNumber() const { return packNumber_; }
  void setPackNumber(int32_t pack) { packNumber_ = pack; }

 private:
  class SubPack* subPack(int64_t row) const;
  int32_t packNumber_ = 0;
};
