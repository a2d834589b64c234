#pragma once
// The menu widgets and dialogs on a headless director: the game state started over the game-data fixture bundle,
// the game's dialog and button art linked in (or none), texts for the dialogs in English and French, a scene
// holding a recording play layer, and a finger that taps through the touch dispatcher.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Widgets/DialogParent.h"
#include "engine/CCScene.h"
#include "os/display/GLContext.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Touch.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/support/TestEnvironment.h"

class CCMenuItem;

namespace menu_test {

// A play layer that records the dialogs' messages; `onMessage` runs after each is recorded (a test makes the
// layer take the dialog, or itself, away there).
struct RecordingParent : GameBase, DialogParent {
  static RecordingParent* make();
  void puzzleReady(bool ready) override { note(ready ? "puzzleReady:1" : "puzzleReady:0"); }
  void startPuzzle() override { note("startPuzzle"); }
  void previousPuzzleMoveOut() override { note("previousPuzzleMoveOut"); }
  void setIsShowMenuDialog(bool shown) override { note(shown ? "setIsShowMenuDialog:1" : "setIsShowMenuDialog:0"); }
  void resetButtonDidPress(os::Object*) override { note("resetButtonDidPress"); }
  void exitTutorial() override { note("exitTutorial"); }
  void note(const std::string& message);

  std::vector<std::string> calls;
  std::function<void(RecordingParent*, const std::string&)> onMessage;
};

class MenuTest : public gamedata_test::GameDataTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Before start(): the device, and whether the game's art is linked into the bundle.
  void useDevice(const std::string& name) { device_ = name; }
  void withoutArt() { art_ = false; }
  // Starts the game state and runs a scene holding a new recording parent; the device's window, its GL surface
  // in pixels, and the content scale.
  void startScene();

  // Frames of 1/60 s.
  void frame(int count = 1);
  void wait(double seconds) { frame(static_cast<int>(seconds * 60 + 0.5)); }

  // Draws the current frame and writes it as "vardle-<device>-<name>.png" to the test's temporary folder (or
  // $VARDLE_SHOT_DIR) for a look by eye; answers the frame.
  os::PixelImage shoot(const std::string& device, const std::string& name);
  // A finger in engine coordinates (points, origin bottom left).
  void touchDown(CGPoint at);
  void touchMove(CGPoint at);
  void touchUp();
  void tap(CGPoint at) {
    touchDown(at);
    touchUp();
  }
  // A tap on the centre of a menu item.
  void tapItem(CCMenuItem* item);
  static CGPoint centreOf(CCNode* node);

  // The priority of the delegate's targeted handler, or nothing when it has none.
  static std::optional<int32_t> handlerPriority(os::Object* delegate);

  // Leaves the scene graph as the only owner of what the test made, so that a node taken out of it goes at once.
  void settle() { pool.drain(); }
  // Whether a log line names the image.
  bool logged(const std::string& image) const;

  // The first child of that class, or nullptr.
  template <class T>
  static T* childOfClass(CCNode* node) {
    if (!node || !node->children()) return nullptr;
    for (os::Object* child : *node->children()) {
      if (auto* found = dynamic_cast<T*>(child)) return found;
    }
    return nullptr;
  }

  // The log lines written while the test runs.
  vardle::test::LogCapture log;

  gamedata_test::RecordingServices services;
  std::unique_ptr<os::GLContext> gl;
  os::FakeClock clock{100};
  os::AutoreleasePool pool;
  CCScene* scene = nullptr;
  RecordingParent* parent = nullptr;
  CGSize win = CGSizeZero;
  UITouch* touch = nullptr;
  UIEvent* event = nullptr;

 private:
  void linkArt();
  void addTexts();

  std::string device_ = "iphone";
  bool art_ = true;
};

}  // namespace menu_test
