// The statistics page on the in-process application with its fake clock: its list and reset rows by device class
// and language, the share buttons, the resets and their race with a statistics load, leaving it, and its taps.

#include "tests/Classes/Menu/Settings/SettingsScreensFixture.h"

#include "os/foundation/FileWriter.h"

namespace app_test {
namespace {

// ---- Statistics

class StatisticsScreen : public SettingsScreens {
 protected:
  // Returns null when the statistics layer is not a StatisticMenu, and also when that page
  // currently holds no view controller, as it does after being left.
  StatisticViewController* controller() {
    auto* page = dynamic_cast<StatisticMenu*>(multiplex()->menuAtIndex(MenuLayer::kStatisticMenu));
    return page ? page->statViewController() : nullptr;
  }
  // Looks up section 0 only; the result is null when that row has no laid-out cell, for example
  // when it is off screen. It dereferences controller() without a check, so a statistics page must
  // be open.
  StatisticTableCell* row(int64_t r) {
    return dynamic_cast<StatisticTableCell*>(controller()->tableView()->cellForRowAtIndexPath(NSIndexPath{0, r}));
  }
  // Each row scrolled into view in turn (short screens do not show all four).
  std::vector<bool> shareShown() {
    std::vector<bool> out;
    UITableView* table = controller()->tableView();
    for (int64_t r = 0; r < 4; ++r) {
      // Scrolling without animation and then laying out makes the row's cell exist before it is
      // read. A row with no cell counts as "not shown".
      table->scrollToRowAtIndexPath(NSIndexPath{0, r}, UITableViewScrollPosition::Top, false);
      table->layoutSubviews();
      StatisticTableCell* cell = row(r);
      out.push_back(cell && !cell->shareButton()->isHidden());
    }
    // The list goes back to the top, so later checks see it as it opened.
    table->setContentOffset(CGPointZero);
    return out;
  }
};

// On the 568-point-tall class the page loads its own interface file and places its list under the
// bar. A fresh state shows no share buttons. After the first relax puzzle is solved and the list
// reloaded, rows 0 and 1 show theirs.
TEST_F(StatisticsScreen, ShareButtonsFollowTheSolvedCounts) {
  launchToMenu("iphone5");
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  ASSERT_NE(controller(), nullptr);
  EXPECT_EQ(StatisticViewController::interfaceFileName(), "StatisticView-568h");
  EXPECT_EQ(controller()->view()->superview(), glView());
  EXPECT_EQ(controller()->tableView()->frame().origin.y, 44);
  EXPECT_EQ(controller()->tableView()->frame().size.height, 424);
  EXPECT_EQ(shareShown(), (std::vector<bool>{false, false, false, false}));
  solveRelax(globals(), 0);
  controller()->reloadData();
  EXPECT_EQ(shareShown(), (std::vector<bool>{true, true, false, false}));
  // Row 1's summary must equal the mode-1 text that the globals produce, not merely contain it.
  EXPECT_EQ(row(1)->summary(), globals()->getStatisticsMode(1));
}

// A label's text at its font: the lines it is drawn in within its width and their height, in points.
struct DrawnText {
  // The widest drawn line and the total height, in points, plus the count of lines.
  double widest = 0, height = 0;
  size_t lines = 0;
};
// Measures at scale 1 and returns all zeros when the label's font has none at that scale.
DrawnText drawn(UILabel* label) {
  // The pool releases, on each call, the temporaries that measuring creates.
  os::AutoreleasePool pool;
  DrawnText out;
  os::Font* font = label->font().fontAtScale(1);
  if (!font) return out;
  // One-line labels get a wrap width of 0, while multi-line ones wrap at their own bounds' width.
  double width = label->numberOfLines() == 1 ? 0 : label->bounds().size.width;
  for (const std::string& line : font->linesOfString(label->text(), width, os::LineBreakModeWordWrap)) {
    out.widest = std::max(out.widest, font->sizeWithString(line).width);
    ++out.lines;
  }
  // The height of a one-line label is its unwrapped text height. A multi-line label's height is
  // the wrapped height at its width, with no height limit (0).
  out.height = label->numberOfLines() == 1 ? font->sizeWithString(label->text()).height
                                            : font->sizeWithString(label->text(), CGSizeMake(width, 0),
                                                                   os::LineBreakModeWordWrap).height;
  return out;
}

// The reset rows in the languages whose texts are longest: each button as wide as its title, each caption whole in
// the rest of its row; the summaries whole in their rows.
struct TextCase {
  // The device class name given to launchToMenu.
  const char* device;
  // The language index set in the globals before launch.
  int32_t language;
};
class StatisticTexts : public StatisticsScreen, public ::testing::WithParamInterface<TextCase> {};

TEST_P(StatisticTexts, ResetRowsAndSummariesShowTheirTextsWhole) {
  const TextCase c = GetParam();
  {
    // The language is set in the launch callback, so the page is built in it from the start.
    launchToMenu(c.device, [&](AppGlobals* g) { g->setCurrentLanguage(c.language); });
    open<StatisticMenu>(MenuLayer::kStatisticMenu);
    ASSERT_NE(controller(), nullptr);
    double w = controller()->view()->bounds().size.width;
    // Both reset rows, statistics and multiplayer, go through the same checks.
    for (auto [caption, button] : {std::pair{controller()->resetCaption(), controller()->resetButton()},
                                   std::pair{controller()->resetMultiplayerCaption(),
                                             controller()->resetMultiplayerButton()}}) {
      ASSERT_NE(caption, nullptr);
      // Tags every failure below with the caption's text, so a failure names the language's row.
      SCOPED_TRACE(caption->text());
      CGRect b = button->frame(), t = caption->frame();
      DrawnText title = drawn(button->titleLabel()), text = drawn(caption);
      EXPECT_EQ(title.lines, 1u);
      // The title needs 8 points of slack inside its button: a button 100 wide may hold a title at
      // most 92 wide.
      EXPECT_LE(title.widest, b.size.width - 8);
      EXPECT_LE(CGRectGetMaxX(b), w);
      // The caption must end before the button starts, so the two never overlap.
      EXPECT_LE(CGRectGetMaxX(t), b.origin.x);
      EXPECT_LE(text.widest, t.size.width);
      EXPECT_LE(text.height, t.size.height);
    }
    UITableView* table = controller()->tableView();
    // Each summary row is scrolled into view in turn, as in shareShown, because short screens do
    // not show all four.
    for (int64_t r = 0; r < 4; ++r) {
      table->scrollToRowAtIndexPath(NSIndexPath{0, r}, UITableViewScrollPosition::Top, false);
      table->layoutSubviews();
      StatisticTableCell* cell = row(r);
      ASSERT_NE(cell, nullptr);
      for (UILabel* label : {cell->statName(), cell->statDescription(), cell->statDescriptionMore()}) {
        // Hidden labels draw nothing and are skipped.
        if (label->isHidden()) continue;
        DrawnText text = drawn(label);
        EXPECT_LE(text.widest, label->bounds().size.width) << label->text();
        EXPECT_LE(text.height, label->bounds().size.height) << label->text();
      }
    }
  }
}

// The page opens with its four rows whole within the list, the daily row last, each text whole in its row (the
// modes' six packs in two columns where one does not fit), on every device class.
class StatisticRows : public StatisticsScreen, public ::testing::WithParamInterface<const char*> {};

TEST_P(StatisticRows, TheListOpensWithItsFourRowsWhole) {
  // The first relax puzzle is solved before launch, so the rows open with content in them.
  launchToMenu(GetParam(), [](AppGlobals* g) { solveRelax(g, 0); });
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  ASSERT_NE(controller(), nullptr);
  UITableView* table = controller()->tableView();
  // A forced layout makes the cells exist without any scrolling. The offset check then proves the
  // list opened at its top.
  table->layoutSubviews();
  ASSERT_EQ(table->contentOffset().y, 0);
  for (int64_t r = 0; r < StatisticTableCell::kRows; ++r) {
    StatisticTableCell* cell = row(r);
    ASSERT_NE(cell, nullptr) << r;
    // Each cell's bottom must lie within the list's height, so every row is visible without
    // scrolling.
    EXPECT_LE(CGRectGetMaxY(cell->frame()), table->bounds().size.height) << r;
    for (UILabel* label : {cell->statName(), cell->statDescription(), cell->statDescriptionMore()}) {
      if (label->isHidden()) continue;
      DrawnText text = drawn(label);
      EXPECT_LE(text.widest, label->bounds().size.width) << label->text();
      EXPECT_LE(text.height, label->bounds().size.height) << label->text();
      // Each shown label must also end within its cell's height.
      EXPECT_LE(CGRectGetMaxY(label->frame()), cell->bounds().size.height) << label->text();
    }
  }
  // Row 3's summary only has to contain the mode-3 text, unlike row 1's exact match above.
  EXPECT_NE(row(3)->summary().find(globals()->getStatisticsMode(3)), std::string::npos);
}

// One run per device class, from the smallest phone to the tablet.
INSTANTIATE_TEST_SUITE_P(Devices, StatisticRows, ::testing::Values("iphone", "iphone5", "iphonex", "ipad"));

// German, Russian, Filipino and Japanese have the longest texts here.
INSTANTIATE_TEST_SUITE_P(Languages, StatisticTexts,
                         ::testing::Values(TextCase{"iphone", 6}, TextCase{"iphone", 8}, TextCase{"iphone", 11},
                                           TextCase{"iphone", 10}, TextCase{"ipad", 6}, TextCase{"ipad", 9}),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           // Names each case "device_language", for example "iphone_6".
                           return std::string(info.param.device) + "_" + std::to_string(info.param.language);
                         });

// The expected record of a shown alert, "title|message|button" in localized strings, for example
// resetAlert("dlg_reset_multiplayer_data_failed").
std::string resetAlert(const std::string& message) {
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  return g->getLocalizeString("reset_multiplayer_data") + "|" + g->getLocalizeString(message) + "|" +
         g->getLocalizeString("dlg_ok");
}

TEST_F(StatisticsScreen, ResetsWithBothAnswers) {
  launchToMenu("iphone", [](AppGlobals* g) { solveRelax(g, 0); });
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  controller()->resetStatsDidPressed(nullptr);
  ASSERT_EQ(shownAlert()->tag(), StatisticViewController::kResetStatsAlertTag);
  // Button 1 declines, so the solved count stays 1. Button 0 below confirms, and the count drops
  // to 0.
  shownAlert()->pressButton(1);
  EXPECT_EQ(globals()->countSolvedPuzzleInMode(0), 1u);
  controller()->resetStatsDidPressed(nullptr);
  shownAlert()->pressButton(0);
  EXPECT_EQ(globals()->countSolvedPuzzleInMode(0), 0u);
  // The hidden share buttons show that the reset also reloaded the list.
  EXPECT_EQ(shareShown(), (std::vector<bool>{false, false, false, false})) << "the list reloads";

  // The multiplayer records: "No" does nothing; with nothing to delete the failure is reported.
  controller()->resetMultiplayerDidPressed(nullptr);
  ASSERT_EQ(shownAlert()->tag(), StatisticViewController::kResetMultiplayerAlertTag);
  shownAlert()->pressButton(1);
  // Pending storage work is run and the recorded alerts are cleared, so the next alert found is
  // the one this press produces.
  settleStorage();
  services_.alerts.clear();
  controller()->resetMultiplayerDidPressed(nullptr);
  shownAlert()->pressButton(0);
  // The outcome is reported asynchronously, so the test steps until an alert is recorded.
  ASSERT_TRUE(stepUntil([&] { return !services_.alerts.empty(); }));
  EXPECT_EQ(services_.alerts.back(), resetAlert("dlg_reset_multiplayer_data_failed"));

  // A stored record of the signed-in player: replaced by a fresh one, and success reported.
  struct Record : MultiplayerRecord {
    Bytes toData() override { return Bytes(52, 0); }
    void initWithData(const Bytes&) override {}
    Bytes mergeWithCurrentData(const Bytes& current, const Bytes&) override { return current; }
    void saveDataToFile() override {}
  } record;
  // The original record is kept and put back at the end of the test.
  MultiplayerRecord* keeper = StorageController::multiplayerRecord();
  StorageController::setMultiplayerRecord(&record);
  // Signing in as player "ann" makes vdms_multiplayer_ann.dat that player's stored record.
  MatchManager::sharedManager()->gameServiceAvailabilityChanged(true, "ann", false, "", "");
  settleStorage();  // the sign-in's own load of the record is done before a stored one is put in place
  const std::string stored = os::documentsPath("vdms_multiplayer_ann.dat");
  const std::vector<uint8_t> old = StorageSecure::encodeWithData(std::vector<uint8_t>(52, 1));
  os::writeFileAtomically(stored, old);
  services_.alerts.clear();
  controller()->resetMultiplayerDidPressed(nullptr);
  shownAlert()->pressButton(0);
  ASSERT_TRUE(stepUntil([&] { return !services_.alerts.empty(); }));
  EXPECT_EQ(services_.alerts.back(), resetAlert("dlg_reset_multiplayer_data_success"));
  std::vector<uint8_t> now;
  os::readFile(stored, now);
  EXPECT_NE(now, old) << "the stored record was deleted and written afresh";
  settleStorage();
  StorageController::setMultiplayerRecord(keeper);
}

TEST_F(StatisticsScreen, AResetDuringTheEntryLoadStaysAndTheStoredCopyGoes) {
  // Sets up the cloud directory (cloud_) used below for the stored statistics copy.
  useCloud();
  // The real services are installed only after launch, so the save below writes an actual stored
  // copy. The fake services return at 235, before the checks.
  AppControllerServices real;
  launchToMenu("iphone", [](AppGlobals* g) {
    solveRelax(g, 0);
    solveRelax(g, 1);
    g->config()->setState(15, 1);
  });
  AppGlobals::setServices(&real);
  bool saved = false;
  // Waits for the save's completion block to report success.
  StorageController::sharedStorageController()->saveStatisticsWithBlock([&](bool ok) { saved = ok; });
  ASSERT_TRUE(stepUntil([&] { return saved; }));
  const std::string stored = cloud_ + "/Documents/vdms_statistics.dat";
  ASSERT_TRUE(std::filesystem::exists(stored));

  // Entering starts a load of the stored copy; the reset comes before it completes.
  multiplex()->switchTo(MenuLayer::kStatisticMenu);
  // The reset is driven straight through the alert delegate, with a built alert tagged as the
  // statistics reset and index 0 ("Yes"). No alert is shown.
  controller()->clickedButtonAtIndex(
      [] {
        UIAlertView* a = UIAlertView::alertWithTitle("", "", nullptr, {"Yes"});
        a->setTag(StatisticViewController::kResetStatsAlertTag);
        return a;
      }(),
      0);
  // The load finishes after the reset; the checks require that it does not bring back the cleared
  // counts.
  settleStorage();
  AppGlobals::setServices(&services_);
  EXPECT_EQ(globals()->countSolvedPuzzleInMode(0), 0u);
  EXPECT_EQ(globals()->movesForPuzzle(0, 0, 0), 0u);
  std::vector<uint8_t> file;
  // Flushes pending file writes before the best-move file is read.
  os::FileWriter::settle();
  ASSERT_TRUE(os::readFile(os::documentsPath("relax00.mvs"), file));
  EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](uint8_t b) { return b == 0; })) << "best-move file zeroed";
  EXPECT_FALSE(std::filesystem::exists(stored)) << "the stored copy is deleted";
}

TEST_F(StatisticsScreen, LeavingDuringTheLoadEndsWithoutEffect) {
  useCloud();
  launchToMenu("iphone", [](AppGlobals* g) { g->config()->setState(15, 1); });
  multiplex()->switchTo(MenuLayer::kStatisticMenu);
  auto* page = dynamic_cast<StatisticMenu*>(multiplex()->menuAtIndex(MenuLayer::kStatisticMenu));
  ASSERT_NE(page->statViewController(), nullptr);
  os::Ref<UIView> view = page->statViewController()->view();
  // Leaving before the load ends drops the controller and detaches its view at once.
  multiplex()->switchTo(MenuLayer::kOptionsMenu);
  EXPECT_EQ(page->statViewController(), nullptr);
  EXPECT_EQ(view->superview(), nullptr);
  // After the load ends, the controller is still null: its completion does not rebuild the page.
  settleStorage();
  EXPECT_EQ(page->statViewController(), nullptr);
}

TEST_F(StatisticsScreen, BackSlidesTheScreenOutThenTheOptionsIn) {
  launchToMenu("iphonex");
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  // The notched class has its own interface file and an 88-point bar.
  EXPECT_EQ(StatisticViewController::interfaceFileName(), "StatisticView-iphonex");
  EXPECT_EQ(controller()->navigationBar()->frame().size.height, 88);
  // The reference keeps the view alive after the controller lets it go, so its superview can still
  // be checked.
  os::Ref<UIView> view = controller()->view();
  controller()->backButtonPressed();
  // A tenth of a second in, the slide is still running and the statistics layer is still enabled.
  // A further second later the view is gone and the options layer is enabled.
  steps(kSecond / 10);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kStatisticMenu);
  steps(kSecond);
  EXPECT_EQ(view->superview(), nullptr);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kOptionsMenu);
}

TEST_F(StatisticsScreen, TapsReachTheShareDialogOverTheFadedScreen) {
  launchToMenu("iphone", [](AppGlobals* g) { solveRelax(g, 0); });
  auto* page = open<StatisticMenu>(MenuLayer::kStatisticMenu);
  UIButton* share = row(1)->shareButton();
  ASSERT_FALSE(share->isHidden());
  // Hit testing at (10, 10) inside the share button, in window coordinates, must reach the button
  // itself.
  ASSERT_EQ(window()->touchTarget(share->convertPointToView(CGPointMake(10, 10), nullptr)), share);
  window()->tap(share->convertPointToView(CGPointMake(10, 10), nullptr));
  steps(kSecond);
  // The tap fades the list's view to alpha 0 and adds the dialog as a child of the page node.
  EXPECT_EQ(controller()->view()->alpha(), 0);
  // Picks the first SocialShareDialog among the page's children.
  auto* dialog = dynamic_cast<SocialShareDialog*>([&]() -> CCNode* {
    for (os::Object* child : *page->children())
      if (dynamic_cast<SocialShareDialog*>(child)) return static_cast<CCNode*>(child);
    return nullptr;
  }());
  ASSERT_NE(dialog, nullptr);
  // Mode 1 matches the row that was tapped.
  EXPECT_EQ(dialog->shareMode(), 1);
  // The cancel button, found in the dialog's menu, is reached through the window as a finger would.
  CCNode* cancel = static_cast<CCNode*>(dialog->buttonMenu()->children()->objectAtIndex(0));
  // The button's centre in GL world space. Window y is flipped: with a 480-point-tall window, a GL
  // y of 100 is tapped at 380.
  CGPoint gl = cancel->convertToWorldSpace(CGPointMake(cancel->contentSize().width / 2, cancel->contentSize().height / 2));
  CGSize win = CCDirector::sharedDirector()->winSize();
  // With the list faded, the tap falls through to the GL view rather than the table.
  EXPECT_EQ(window()->touchTarget(CGPointMake(gl.x, win.height - gl.y)), glView());
  window()->tap(CGPointMake(gl.x, win.height - gl.y));
  steps(kSecond);
  // Cancel removes the dialog and fades the list back to full opacity.
  EXPECT_EQ(dialog->parent(), nullptr);
  EXPECT_EQ(controller()->view()->alpha(), 1);
}

}  // namespace
}  // namespace app_test
