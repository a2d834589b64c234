#pragma once
// The first scene: the device's launch image with the loading bar near the bottom. In its first frame it loads the
// two sprite sheets every later screen needs, then brings the game up (audio, game state, game service, random
// seed, best moves) and fades to the menu scene in one second. Everything runs on the main thread inside onEnter,
// so the bar is never seen partly filled.

#include <string>
#include <vector>

#include "engine/CCLayer.h"

class CCScene;
class LoadingBar;

class Splash : public CCLayer {
 public:
  static constexpr int64_t kLoadingBarTag = 1001;

  // A scene holding a new launch layer.
  static CCScene* scene();
  static Splash* node();
  // The sprite-sheet lists loaded at launch.
  static std::vector<std::string> textureNames();
  // The launch image for the current device and the bar's height above the bottom.
  static const char* launchImageName();
  // The same under another content scale factor (the one about to be set).
  static const char* launchImageName(double contentScaleFactor);
  static double loadingBarY();
  // Every file the launch shows on some device, by its name in the bundle: the launch images, the loading bars, the
  // common sheets and their images. A bundle without one of them is not the game's.
  static std::vector<std::string> launchResources();

  bool init() override;
  void onEnter() override;
  // The boot sequence, once both sheets are loaded: the audio, then the game state's start (AppGlobals::startUp,
  // every step of the game's data), which runs the game service, the match cut off and the next scene's naming in
  // its place; a start refused (the saved games in use) ends the application there.
  void imagesLoaded(LoadingBar* bar);
  // Names the menu scene (or the play scene, with --start-scene play) as the next scene, behind a one-second fade.
  void endSplash();
};
