// The demos' common start: the display-link director (timer as fallback) on a portrait GL view at 1/60 s, as the
// game's launch sets it up.
#pragma once

#include <string>

#include "engine/CCDirector.h"
#include "engine/platform/CCDirectorIOS.h"
#include "engine/platform/EAGLView.h"
#include "os/app/App.h"
#include "os/foundation/Log.h"

// Answers the GL view the director draws into, or nullptr (logged, application terminated) when none can be made.
inline EAGLView* startDemoDirector(os::App* app, const std::string& demoName) {
  if (!CCDirector::setDirectorType(kCCDirectorTypeDisplayLink)) CCDirector::setDirectorType(kCCDirectorTypeNSTimer);
  auto* director = static_cast<CCDirectorIOS*>(CCDirector::sharedDirector());
  EAGLView* view =
      EAGLView::viewWithFrame(app->mainScreenBounds(), kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
  if (!view) {
    os::log("%s: no GL view", demoName.c_str());
    app->terminate();
    return nullptr;
  }
  director->setOpenGLView(view);
  director->enableRetinaDisplay(true);
  director->setDeviceOrientation(kCCDeviceOrientationPortrait);
  director->setAnimationInterval(1.0 / 60);
  return view;
}
