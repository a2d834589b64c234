// Every resource file named by a string literal in the game's and engine's sources resolves in the built bundle,
// as a file or as a frame of one of its sprite sheets. The menu widgets and dialogs build most of their image names
// at run time (device suffixes, "_selected" forms, the mask holes' "-ipad"): they are built on every device over
// the bundle and must not miss an image.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Menu/Lists/PackListController.h"
#include "Classes/Play/TutorialMenuDialog.h"
#include "Classes/Widgets/AlertView.h"
#include "Classes/Widgets/BaseDialog.h"
#include "Classes/Widgets/CCMaskLayer.h"
#include "Classes/Widgets/GameModeMenuItem.h"
#include "Classes/Widgets/MenuButton.h"
#include "Classes/Widgets/MenuDialog.h"
#include "Classes/Widgets/MessageBox.h"
#include "Classes/Widgets/NavigationBar.h"
#include "Classes/Widgets/SpriteManager.h"
#include "Classes/Widgets/TableDialogMenuItem.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/display/GLContext.h"
#include "os/foundation/Device.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> bundleNames() {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(VARDLE_BUNDLE_DIR)) {
    if (!entry.is_regular_file()) continue;
    names.insert(entry.path().filename().string());
    if (entry.path().extension() == ".plist") {
      os::Value sheet = os::dictionaryWithContentsOfFile(entry.path().string());
      const os::Value& frames = sheet["frames"];
      if (frames.isDictionary())
        for (const auto& key : frames.dict().keys()) names.insert(key);
    }
  }
  return names;
}

TEST(Manifest, EveryResourceNamedInTheSourcesIsInTheBundle) {
  const std::set<std::string> names = bundleNames();
  // Files the game writes into its documents folder at run time, never shipped.
  const std::set<std::string> documents = {"version.dat",        "statistics.dat", "multiplayer_0.dat",
                                           "multiplayer.dat",    "gameservice.db", "UserDefaults.plist",
                                           "reminders.plist"};
  // Group 1 is the quoted name without its quotes: letters, digits and _@~.- before one of the
  // resource extensions, such as "btn_navback.png".
  const std::regex literal(R"re("([A-Za-z0-9_@~.\-]+\.(png|jpg|wav|caf|mp3|plist|fnt|dat|db|strings))")re");
  std::vector<std::string> missing;
  for (const char* folder : {"Classes", "engine", "audio"}) {
    fs::path root = fs::path(VARDLE_SOURCE_DIR) / folder;
    // A missing source folder is skipped rather than failed.
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
        std::string name = (*it)[1];
        // Each miss keeps the name of the source file it came from, so one name missing in two
        // files is listed twice.
        if (!names.count(name) && !documents.count(name)) missing.push_back(name + " (" + entry.path().filename().string() + ")");
      }
    }
  }
  EXPECT_TRUE(missing.empty()) << "not in the bundle: " << ::testing::PrintToString(missing);
}

TEST(Manifest, EveryImageTheMenusBuildAtRunTimeIsInTheBundle) {
  const std::set<std::string> names = bundleNames();
  std::unique_ptr<os::GLContext> gl = os::GLContext::createHeadless(32, 32);
  // Without a headless GL context the widgets cannot be built, so the test is skipped.
  if (!gl) GTEST_SKIP() << "no headless GL";
  os::setBundleDirectory(VARDLE_BUNDLE_DIR);
  for (const char* device : {"iphone", "iphonex", "ipad"}) {
    SCOPED_TRACE(device);
    os::AutoreleasePool pool;
    // Engine state, textures and sprites from the last device are dropped, so each device resolves
    // its names anew.
    vardle::test::purgeEngine();
    CCTextureCache::purgeSharedTextureCache();
    SpriteManager::purgeSharedSpriteManager();
    ASSERT_TRUE(os::setCurrentDeviceProfile(device));
    const os::DeviceProfile& profile = os::currentDeviceProfile();
    // The director takes the profile's screen size and scale before any widget is built.
    CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(profile.screenWidth, profile.screenHeight));
    CCDirector::sharedDirector()->setContentScaleFactor(profile.screenScale);

    // Made per device, so each pass sees only its own log lines.
    vardle::test::LogCapture log;
    CCNode* host = CCNode::node();
    NavigationBar::barWithTitle("Title");
    MenuDialog::node();
    TutorialMenuDialog::node()->removeDialog();
    for (int32_t type = 0; type < 3; ++type) {
      GameModeMenuItem::itemWithType(type, "Title", "Subtitle", "btn_navback.png", nullptr, os::Selector());
    }
    for (int32_t type = 0; type < 4; ++type) {
      os::create<TableDialogMenuItem>([&](TableDialogMenuItem* item) {
        return item->initWithType(type, "Title", "btn_navback.png", nullptr, os::Selector(), 1, {"Subtitle"});
      });
      os::create<ThemeTableDialogMenuItem>([&](TableDialogMenuItem* item) {
        return item->initWithType(type, "Title", "btn_navback.png", nullptr, os::Selector(), 1, {"Subtitle"});
      });
    }
    os::create<BaseDialog>([](BaseDialog* d) { return d->initSimpleWithTitle("Plain"); });
    os::create<BaseDialog>([](BaseDialog* d) { return d->initResultDialogWithTitle("Result"); });
    os::create<AlertView>([](AlertView* a) {
      return a->init(nullptr, 1, "Alert", std::string("Text"), "OK", std::string("No"), std::nullopt);
    });
    MessageBox::messageBox(host, nullptr, "Box", "Text", kMessageBoxTypeYesNo);
    // Holes are given by base name with no extension; the layer builds the full image name itself.
    for (const char* hole : {"mask_profile", "mask_hpr", "mask_opponent", "mask_time_btn"}) {
      CCMaskLayer::addMaskLayer(host, 1, ccc4(0, 0, 0, 170), hole, CGPointMake(100, 100));
    }
    std::vector<std::string> missing;
    // The browsers' rows, by position, mode and device.
    std::vector<std::string> rows = {PackListController::iconImageName(0), PackListController::iconImageName(1),
                                     list_screens::deviceImage("table_puzzlecell"),
                                     list_screens::deviceImage("table_puzzlecell_selected")};
    // Row backgrounds for rows 0 to 5 of a 6-row list.
    for (int64_t row = 0; row < 6; ++row) rows.push_back(PackListController::backgroundImageName(row, 6));
    // These names are only computed, not loaded, so they are checked against the bundle set
    // directly.
    for (const std::string& name : rows)
      if (!names.count(name)) missing.push_back("list row image " + name);
    for (const std::string& line : log.lines()) {
      // A missing image surfaces as a log line from the sprite manager, matched by its prefix at
      // the start of the line.
      if (line.rfind("SpriteManager: no image", 0) == 0) missing.push_back(line);
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  }
  // Shared state is cleared and the default profile and bundle folder restored, so later tests in
  // the program start from defaults.
  AppGlobals::purgeSharedAppGlobals();
  SpriteManager::purgeSharedSpriteManager();
  CCTextureCache::purgeSharedTextureCache();
  vardle::test::purgeEngine();
  os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
  os::setBundleDirectory("");
}

}  // namespace
