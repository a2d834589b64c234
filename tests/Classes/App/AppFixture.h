#pragma once
// The whole application launched in-process over the game data fixture: an off-screen window of the chosen device,
// the headless runner's fake clock, and AppController as the delegate. Everything the launch made is ended and
// forgotten afterwards.

#include <functional>
#include <memory>
#include <string>

#include "Classes/App/AppController.h"
#include "os/app/App.h"
#include "os/app/HeadlessRunner.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Device.h"
#include "tests/Classes/Services/ServicesFixture.h"

namespace app_test {

class AppTest : public services_test::ServicesTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Prepares the documents for a second start of an installed game: the running version saved and the first start
  // done; `before` changes the stored data first.
  void prepareSecondStart(const std::function<void(AppGlobals*)>& before = nullptr);
  // Chooses the device before launch() (iphone by default).
  void useDevice(const std::string& name);
  // Opens the window and launches the application; AppController's services are replaced by the recording ones.
  void launch(const os::Value& options = os::Value());
  void steps(int64_t count) { runner_->steps(count); }
  // Steps until the menu scene runs (at most 3 s); answers whether it did.
  bool runUntilMenu();
  // Runs headless script commands (screenshot, frames, alert...); answers whether every one succeeded.
  bool runScript(const std::string& script);
  // Where the screenshot `name` of the current device goes: $VARDLE_SCREENSHOT_DIR when it is set (to look at
  // the pictures), else a temporary folder.
  static std::string screenshotPath(const std::string& name);

  os::App& app() { return os::App::shared(); }
  AppController* controller() { return controller_; }
  os::HeadlessRunner& runner() { return *runner_; }

 private:
  static void endEverything();

  os::AutoreleasePool pool_;
  os::DeviceProfile savedProfile_;
  std::unique_ptr<os::GLWindow> window_;
  std::unique_ptr<os::HeadlessRunner> runner_;
  AppController* controller_ = nullptr;
};

}  // namespace app_test
