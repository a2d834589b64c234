#pragma once
// The application's delegate for a start refused before its window opened (os::App::setRefusedStartDelegate): the
// device's launch image with the game's own alert over it, telling the player why (start_refusal::toldOfRefusal),
// wrapped within the screen in the player's language; its button ends the start with the refusal's status. It
// starts none of the game: nothing of the data folder or the cloud folder is opened, locked or written.

#include "os/app/App.h"
#include "os/app/AppDelegate.h"
#include "os/foundation/Object.h"
#include "os/ui/UIWindow.h"

class RefusedStart : public os::Object, public os::AppDelegate {
 public:
  explicit RefusedStart(os::FolderRefusal refusal) : refusal_(std::move(refusal)) {}

  void applicationDidFinishLaunching(os::App* app) override;
  void applicationWillTerminate(os::App* app) override;
  void applicationDidEnterBackground(os::App* app) override;
  void applicationWillEnterForeground(os::App* app) override;

 protected:
  ~RefusedStart() override = default;

 private:
  os::FolderRefusal refusal_;
  os::Ref<UIWindow> window_;
};
