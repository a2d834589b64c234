#pragma once
// The window's root view controller: it holds the GL view, which is the application's root view, and never
// rotates.

#include <cstdint>

#include "os/foundation/Object.h"

class EAGLView;

class RootViewController : public os::Object {
 public:
  // Neither an interface file nor a bundle is used.
  bool initWithNibName(const char* nibName, const char* bundle);

  EAGLView* view() const { return view_.get(); }
  // Retains the view.
  void setView(EAGLView* view);
  bool wantsFullScreenLayout() const { return wantsFullScreenLayout_; }
  void setWantsFullScreenLayout(bool on) { wantsFullScreenLayout_ = on; }

  // The game stays in portrait.
  bool shouldAutorotateToInterfaceOrientation(int32_t orientation) const {
    (void)orientation;
    return false;
  }

 private:
  os::Ref<EAGLView> view_;
  bool wantsFullScreenLayout_ = false;
};
